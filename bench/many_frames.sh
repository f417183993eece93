#!/usr/bin/env bash
# Frames per second for converting 300 frames of 1920x1080 (ffmpeg's
# testsrc2, 4:2:0): as a folder of plane sets, by a plain serial loop and by
# the README's xargs recipe (one process per processor); as one Y4M file,
# by one run of planejoin (--frame=all) to PPM and to PNG, and by ffmpeg to
# PNG (-i clip.y4m f%04d.png).
# Usage: bench/many_frames.sh <planejoin> [frames, default 300]
# The frames (about 3 MB each, twice: plane sets and the Y4M file) and the
# images go to $BENCH_DIR (default /dev/shm/planejoin-frames), so the disk
# is not timed. Each way runs three rounds (ffmpeg two), the images removed
# before each.
set -euo pipefail
binary=$(realpath "$1")
count=${2:-300}
work=${BENCH_DIR:-/dev/shm/planejoin-frames}
mkdir -p "$work/frames" "$work/out"
cd "$work"
if [ ! -e clip.y4m ] || [ "$(cat count 2>/dev/null)" != "$count" ]; then
  rm -f frames/* clip.y4m
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 \
    -frames:v "$count" -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m
  # The same frames as plane sets: each frame's Y, U and V after its FRAME
  # line.
  /usr/bin/python3 - "$count" <<'PY'
import sys
count = int(sys.argv[1])
luma, chroma = 1920 * 1080, 960 * 540
with open("clip.y4m", "rb") as clip:
    clip.readline()
    for n in range(1, count + 1):
        assert clip.readline().startswith(b"FRAME")
        for suffix, size in ((".Y", luma), (".U", chroma), (".V", chroma)):
            with open(f"frames/f{n:04d}{suffix}", "wb") as plane:
                plane.write(clip.read(size))
PY
  echo "$count" > count
fi

seconds() {
  local start=$EPOCHREALTIME
  "$@"
  awk "BEGIN { print $EPOCHREALTIME - $start }"
}
serial() {
  for y in frames/*.Y; do
    "$binary" --matrix=bt709 "${y%.Y}" 1920 1080 -ccir601 \
      --output="out/${y#frames/}.ppm"
  done
}
# The README's recipe, with the binary under test for `planejoin`.
parallel() {
  find frames -name '*.Y' -print0 |
    PLANEJOIN=$binary xargs -0 -r -n 16 -P "$(nproc)" sh -c '
      for y; do
        base=${y%.Y}
        "$PLANEJOIN" --matrix=bt709 "$base" 1920 1080 -ccir601 --output="$base.ppm" ||
          { status=$?; echo "$base: status $status" >&2; failed=1; }
      done
      exit ${failed:-0}' sh
}
one_ppm() {
  "$binary" --matrix=bt709 --frame=all --output=out/f%04d.ppm clip.y4m -ccir601
}
one_png() {
  "$binary" --matrix=bt709 --frame=all --output=out/f%04d.png clip.y4m -ccir601
}
ffmpeg_png() {
  ffmpeg -nostdin -v error -y -i clip.y4m out/f%04d.png
}
clean() { rm -f out/* frames/*.ppm; }
clean
serial > /dev/null  # warm up: frames in the page cache
for way in serial parallel one_ppm one_png ffmpeg_png serial parallel one_ppm \
  one_png ffmpeg_png serial parallel one_ppm one_png; do
  clean
  s=$(seconds "$way")
  awk -v way="$way" -v n="$count" -v s="$s" \
    'BEGIN { printf "%-10s %4d frames in %7.3f s: %6.0f frames/s\n", way, n, s, n / s }'
done
clean
