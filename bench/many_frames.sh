#!/usr/bin/env bash
# Frames per second for converting a folder of 1920x1080 plane sets: a plain
# serial loop against the README's recipe (xargs -P with one process per
# processor). Usage: bench/many_frames.sh <planejoin> [frames, default 300]
# The plane sets (about 3 MB each) and the images (6 MB each) go to
# $BENCH_DIR (default /dev/shm/planejoin-frames), so the disk is not timed.
set -euo pipefail
binary=$(realpath "$1")
count=${2:-300}
work=${BENCH_DIR:-/dev/shm/planejoin-frames}
mkdir -p "$work/frames"
cd "$work"
for n in $(seq -w 1 "$count"); do
  [ -e "frames/f$n.V" ] && continue
  head -c $((1920 * 1080)) /dev/urandom > "frames/f$n.Y"
  head -c $((960 * 540)) /dev/urandom > "frames/f$n.U"
  head -c $((960 * 540)) /dev/urandom > "frames/f$n.V"
done

seconds() {
  local start=$EPOCHREALTIME
  "$@"
  awk "BEGIN { print $EPOCHREALTIME - $start }"
}
serial() {
  for y in frames/*.Y; do
    "$binary" --matrix=bt709 "${y%.Y}" 1920 1080 -ccir601 > "${y%.Y}.ppm"
  done
}
# The README's recipe, with the binary under test for `planejoin`.
parallel() {
  find frames -name '*.Y' -print0 |
    PLANEJOIN=$binary xargs -0 -r -n 16 -P "$(nproc)" sh -c '
      for y; do
        base=${y%.Y}
        "$PLANEJOIN" --matrix=bt709 "$base" 1920 1080 -ccir601 > "$base.ppm" ||
          { status=$?; rm -f "$base.ppm"; echo "$base: status $status" >&2
            failed=1; }
      done
      exit ${failed:-0}' sh
}
serial > /dev/null  # warm up: planes and images in the page cache
for way in serial parallel serial parallel serial parallel; do
  s=$(seconds "$way")
  awk -v way="$way" -v n="$count" -v s="$s" \
    'BEGIN { printf "%-8s %4d frames in %6.3f s: %6.0f frames/s\n", way, n, s, n / s }'
done
