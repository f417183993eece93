#!/usr/bin/env bash
# Runs the README's recipe for converting many frames, exactly as the README
# prints it, on a folder of plane sets where one frame has a missing plane
# and one a short plane: every good frame must come out as a run of its own
# gives it (the short one too, with status 2), each failed one must be
# named with its status, the one that could not be read must leave no
# image behind, and xargs must end with status 123.
# Usage: many_frames_recipe.sh <planejoin> <README.md>
set -euo pipefail
binary=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The recipe: the shell block after the marker line in the README.
recipe=$(awk '/<!-- recipe: many frames -->/ { found = 1; next }
              found && /^```sh$/ { inside = 1; next }
              inside && /^```$/ { exit }
              inside { print }' "$readme")
[ -n "$recipe" ] || { echo "no many-frames recipe in $readme"; exit 1; }

# Planes of 1920x1080 (the size the recipe names), each frame its own noise.
mkdir -p "frames" && mkdir -p bin && ln -s "$binary" bin/planejoin
for n in 1 2 3 4 5 6; do
  head -c $((1920 * 1080)) /dev/urandom > "frames/f000$n.Y"
  head -c $((960 * 540)) /dev/urandom > "frames/f000$n.U"
  head -c $((960 * 540)) /dev/urandom > "frames/f000$n.V"
done
mv "frames/f0006.Y" "frames/f 0006.Y" && mv "frames/f0006.U" "frames/f 0006.U" &&
  mv "frames/f0006.V" "frames/f 0006.V"  # a name with a blank
rm "frames/f0003.V"                          # fails: status 1
head -c 1000 "frames/f0005.Y" > y && mv y "frames/f0005.Y"  # short: status 2

status=0
PATH="$work/bin:$PATH" bash -c "$recipe" 2> errors || status=$?

failed=0
check() { "$@" || { echo "FAILED: $*"; failed=1; }; }
check test "$status" -eq 123
check grep -qx "frames/f0003: status 1" errors
check grep -qx "frames/f0005: status 2" errors
check grep -qx "planejoin: frames/f0003.V: No such file or directory" errors
check grep -q "planejoin: Warning: frames/f0005.Y: file ends early" errors
check test ! -e frames/f0003.ppm
check test -z "$(ls -A frames | grep '^\.planejoin-' || true)"
for base in frames/f0001 frames/f0002 frames/f0004 frames/f0005 "frames/f 0006"; do
  "$binary" --matrix=bt709 "$base" 1920 1080 -ccir601 > expected.ppm || true
  check cmp -s expected.ppm "$base.ppm"
done
if [ "$failed" -ne 0 ]; then
  cat errors
  exit 1
fi
echo "many-frames recipe: 5 frames converted, 2 failures named, status 123"
