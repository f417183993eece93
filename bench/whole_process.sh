#!/usr/bin/env bash
# Whole-process timing of planejoin against the floor (cat of a file the
# size of the output, from the page cache, to the same sink) and ffmpeg
# (when installed), interleaved, with warm-up; prints medians and ratios,
# then the peak resident memory for a short and a tall image.
#
# Usage: bench/whole_process.sh [planejoin binary] [repeats]
# Plane sets are noise from /dev/urandom, made once in $BENCH_DIR
# (default /dev/shm/planejoin-bench, about 1 GiB with the tall image).
# QUICK=1 runs one small size once, as a smoke test that the script works.
set -euo pipefail

binary=$(realpath "${1:-build/planejoin}")
repeats=${2:-11}
work=${BENCH_DIR:-/dev/shm/planejoin-bench}
mkdir -p "$work"
cd "$work"

make_planes() {  # base width height
  local base=$1 w=$2 h=$3
  [ -f "$base.V" ] && return
  head -c $((w * h)) /dev/urandom > "$base.Y"
  head -c $((w / 2 * h / 2)) /dev/urandom > "$base.U"
  head -c $((w / 2 * h / 2)) /dev/urandom > "$base.V"
}

header_size() { printf 'P6\n%d %d\n255\n' "$1" "$2" | wc -c; }

now_us() { echo "${EPOCHREALTIME/./}"; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# run_into SINK COMMAND...: runs one command with its output in SINK.
run_into() {
  local sink=$1
  shift
  case $sink in
    null) "$@" > /dev/null ;;
    shm) rm -f "$work/out.bin"; "$@" > "$work/out.bin" ;;
    pipe) "$@" | cat > /dev/null ;;
  esac
}

# time_us SINK COMMAND...: wall time of one run in microseconds.
time_us() {
  local start
  start=$(now_us)
  run_into "$@" 2>/dev/null || true
  echo $(($(now_us) - start))
}

have_ffmpeg=$(command -v ffmpeg || true)

printf '%-10s %-5s %-8s %10s %10s %7s %10s %8s\n' size sink switch \
  "floor ms" "ours ms" "ratio" "ffmpeg ms" "x ours"
sizes=(1920x1080 3840x2160 8192x8192)
tall=65536
if [ -n "${QUICK:-}" ]; then
  sizes=(1920x1080) repeats=1 tall=512
fi
for size in "${sizes[@]}"; do
  w=${size%x*} h=${size#*x}
  base=noise$size
  make_planes "$base" "$w" "$h"
  out_bytes=$(($(header_size "$w" "$h") + w * h * 3))
  [ -f "floor$size" ] || head -c "$out_bytes" /dev/zero > "floor$size"
  # Check before timing: the whole image, and the same bytes twice.
  for option in "" -ccir601; do
    a=$("$binary" "$base" "$w" "$h" $option | md5sum)
    b=$("$binary" "$base" "$w" "$h" $option | md5sum)
    got=$("$binary" "$base" "$w" "$h" $option | wc -c)
    [ "$a" = "$b" ] && [ "$got" -eq "$out_bytes" ] ||
      { echo "bad output for $size $option" >&2; exit 1; }
  done
  for sink in null shm pipe; do
    for option in "" -ccir601; do
      floor=() ours=() peer=()
      use_ffmpeg=$([ -n "$have_ffmpeg" ] && [ "$size" = 8192x8192 ] &&
        [ "$sink" = null ] && echo yes || true)
      for i in $(seq 0 "$repeats"); do  # run 0 is the warm-up
        f=$(time_us "$sink" cat "floor$size")
        o=$(time_us "$sink" "$binary" "$base" "$w" "$h" $option)
        if [ -n "$use_ffmpeg" ]; then
          range=$([ -n "$option" ] && echo yuv420p || echo yuvj420p)
          p=$(time_us "$sink" ffmpeg -nostdin -v error -f rawvideo \
            -pix_fmt "$range" -s "${w}x$h" -i "concat:$base.Y|$base.U|$base.V" \
            -f image2pipe -c:v ppm -)
        fi
        [ "$i" -eq 0 ] && continue
        floor+=("$f") ours+=("$o")
        [ -n "$use_ffmpeg" ] && peer+=("$p")
      done
      fm=$(printf '%s\n' "${floor[@]}" | median)
      om=$(printf '%s\n' "${ours[@]}" | median)
      pm=- px=-
      if [ -n "$use_ffmpeg" ]; then
        pm=$(printf '%s\n' "${peer[@]}" | median)
        px=$(awk -v p="$pm" -v o="$om" 'BEGIN {printf "%.1f", p / o}')
        pm=$(awk -v p="$pm" 'BEGIN {printf "%.1f", p / 1000}')
      fi
      awk -v s="$size" -v k="$sink" -v c="${option:-off}" -v f="$fm" \
        -v o="$om" -v pm="$pm" -v px="$px" 'BEGIN {
          printf "%-10s %-5s %-8s %10.1f %10.1f %7.2f %10s %8s\n",
                 s, k, (c == "off" ? "off" : "on"), f / 1000, o / 1000,
                 o / f, pm, px }'
    done
  done
done

echo
echo "peak resident memory, width 8192:"
make_planes short 8192 2
make_planes "tall$tall" 8192 "$tall"
for shape in short:2 "tall$tall:$tall"; do
  base=${shape%:*} h=${shape#*:}
  kb=$( { /usr/bin/time -f %M "$binary" "$base" 8192 "$h" > /dev/null; } 2>&1 | tail -1)
  printf '  height %5d: %6d KiB\n' "$h" "$kb"
done
