#!/usr/bin/env bash
# Every frame of a clip to PNG in one run: planejoin, an earlier planejoin
# (say, one whose PNG came from libpng and zlib) and ffmpeg's own PNG
# frames, on two moving 1080p clips of 4:2:0 frames: "pattern" (ffmpeg's
# testsrc2) and "photo" (a slow zoom into ffmpeg's mandelbrot with film
# grain: fine detail and noise everywhere, which deflate finds as hard as a
# photo's).
# Usage: bench/png_frames.sh <planejoin> [earlier planejoin or -] [frames, default 60]
# The clips and images go to $BENCH_DIR (default /dev/shm/planejoin-pngs),
# so the disk is not timed. Each way runs five rounds, interleaved, the
# images removed before each; prints, for each clip and way, the median
# frames per second and the bytes of its images.
set -euo pipefail
binary=$(realpath "$1")
baseline=${2:--}
[ "$baseline" = - ] || baseline=$(realpath "$baseline")
count=${3:-60}
work=${BENCH_DIR:-/dev/shm/planejoin-pngs}
mkdir -p "$work/out"
cd "$work"

make_clip() {
  local name=$1 source=$2
  if [ ! -e "$name.y4m" ] || [ "$(cat "$name.count" 2>/dev/null)" != "$count" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "$source" -frames:v "$count" \
      -pix_fmt yuv420p -f yuv4mpegpipe "$name.y4m"
    echo "$count" > "$name.count"
  fi
}
make_clip pattern "testsrc2=size=1920x1080:rate=25"
make_clip photo "mandelbrot=size=1920x1080:rate=25:start_scale=2:end_scale=0.5:end_pts=200,noise=alls=12:allf=t+u"

seconds() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  awk "BEGIN { print $EPOCHREALTIME - $start }"
}
planejoin_png() { "$binary" --matrix=bt709 --frame=all --output=out/f%04d.png "$clip.y4m"; }
earlier_png() { "$baseline" --matrix=bt709 --frame=all --output=out/f%04d.png "$clip.y4m"; }
ffmpeg_png() { ffmpeg -nostdin -v error -y -i "$clip.y4m" out/f%04d.png; }

ways=(planejoin_png ffmpeg_png)
[ "$baseline" = - ] || ways+=(earlier_png)
for clip in pattern photo; do
  declare -A times=() bytes=()
  rm -f out/*
  planejoin_png  # warm up: the clip in the page cache
  for round in 1 2 3 4 5; do
    for way in "${ways[@]}"; do
      rm -f out/*
      times[$way]+="$(seconds "$way") "
      bytes[$way]=$(cat out/*.png | wc -c)
    done
  done
  for way in "${ways[@]}"; do
    median=$(printf '%s\n' ${times[$way]} | sort -g | sed -n 3p)
    awk -v clip="$clip" -v way="$way" -v n="$count" -v s="$median" \
      -v b="${bytes[$way]}" \
      'BEGIN { printf "%-8s %-14s %4d frames in %7.3f s: %6.1f frames/s, %d bytes\n", clip, way, n, s, n / s, b }'
  done
  unset times bytes
done
rm -f out/*
