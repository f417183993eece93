#!/usr/bin/python3
"""Whole-process timing of planejoin against the floor and ffmpeg.

The floor is cat copying a file the size of the output, from the page
cache, to the same sink. Sinks: /dev/null, a new file on /dev/shm, and a
pipe drained by `cat > /dev/null`. Runs are interleaved (floor, planejoin,
ffmpeg, floor, ...) after one warm-up round; medians and ratios are
printed, with planejoin's own user and system time (means: the kernel
charges whole clock ticks to one or the other, so only their sum over many
runs is fair; the system share is mostly copying the planes in and the
image out), then the peak resident memory for a short and a tall image.
Outputs are checked before anything is timed.

Usage: bench/whole_process.py [planejoin binary] [repeats]
Plane sets are noise from os.urandom, made once in $BENCH_DIR (default
/dev/shm/planejoin-bench, about 1 GiB with the tall image). QUICK=1 runs
one small size once: a smoke test that the script works.
"""
import hashlib
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

binary = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/planejoin")
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 11
quick = bool(os.environ.get("QUICK"))
work = pathlib.Path(os.environ.get("BENCH_DIR", "/dev/shm/planejoin-bench"))
work.mkdir(parents=True, exist_ok=True)
sizes = [(1920, 1080)] if quick else [(1920, 1080), (3840, 2160), (8192, 8192)]
tall = 512 if quick else 65536
if quick:
    repeats = 1
ffmpeg = shutil.which("ffmpeg")


def make_planes(base, width, height):
    if not (work / f"{base}.V").exists():
        for suffix, size in ((".Y", width * height),
                             (".U", width // 2 * (height // 2)),
                             (".V", width // 2 * (height // 2))):
            with open(work / f"{base}{suffix}", "wb") as f:
                for start in range(0, size, 1 << 24):
                    f.write(os.urandom(min(1 << 24, size - start)))
    return str(work / base)





def run(command, sink):
    """Runs one command with its output in the sink; returns its seconds,
    and the user and system seconds of the command itself."""
    start = time.perf_counter()
    if sink == "pipe":
        producer = subprocess.Popen(command, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        drain = subprocess.Popen(["cat"], stdin=producer.stdout,
                                 stdout=subprocess.DEVNULL)
        producer.stdout.close()
        usage = os.wait4(producer.pid, 0)[2]
        drain.wait()
    else:
        target = work / "out.bin"
        if sink == "shm":
            target.unlink(missing_ok=True)
        with open(os.devnull if sink == "null" else target, "wb") as out:
            child = subprocess.Popen(command, stdout=out,
                                     stderr=subprocess.DEVNULL)
            usage = os.wait4(child.pid, 0)[2]
    return time.perf_counter() - start, usage.ru_utime, usage.ru_stime


print(f"{'size':<10} {'sink':<5} {'switch':<7} {'floor ms':>9} {'ours ms':>9}"
      f" {'ratio':>6} {'ffmpeg ms':>10} {'x ours':>7}  ours user+sys ms")
for width, height in sizes:
    size = f"{width}x{height}"
    base = make_planes(f"noise{size}", width, height)
    header = f"P6\n{width} {height}\n255\n".encode()
    out_bytes = len(header) + 3 * width * height
    floor = work / f"floor{size}"
    if not floor.exists() or floor.stat().st_size != out_bytes:
        floor.write_bytes(bytes(out_bytes))
    for option in ([], ["-ccir601"]):
        # Check first: the whole image with its header, the same bytes twice.
        first = subprocess.run([binary, base, str(width), str(height), *option],
                               capture_output=True, check=True).stdout
        second = subprocess.run([binary, base, str(width), str(height), *option],
                                capture_output=True, check=True).stdout
        assert len(first) == out_bytes and first.startswith(header), size
        assert hashlib.md5(first).digest() == hashlib.md5(second).digest()
    for sink in ("null", "shm", "pipe"):
        for option in ([], ["-ccir601"]):
            commands = {
                "floor": ["cat", str(floor)],
                "ours": [binary, base, str(width), str(height), *option],
            }
            if ffmpeg and size == "8192x8192" and sink == "null":
                commands["ffmpeg"] = [
                    ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo",
                    "-pix_fmt", "yuv420p" if option else "yuvj420p",
                    "-s", size, "-i", f"concat:{base}.Y|{base}.U|{base}.V",
                    "-f", "image2pipe", "-c:v", "ppm", "-"]
            times = {name: [] for name in commands}
            user, system = [], []
            for round_number in range(repeats + 1):
                for name, command in commands.items():
                    seconds, user_s, system_s = run(command, sink)
                    if round_number > 0:
                        times[name].append(seconds * 1000)
                        if name == "ours":
                            user.append(user_s * 1000)
                            system.append(system_s * 1000)
            median = {name: statistics.median(t) for name, t in times.items()}
            ours = median["ours"]
            peer = median.get("ffmpeg")
            peer_ms = f"{peer:.1f}" if peer else "-"
            peer_ratio = f"{peer / ours:.1f}" if peer else "-"
            print(f"{size:<10} {sink:<5} {'on' if option else 'off':<7}"
                  f" {median['floor']:9.1f} {ours:9.1f}"
                  f" {ours / median['floor']:6.2f} {peer_ms:>10} {peer_ratio:>7}"
                  f"  {statistics.mean(user):.1f}+{statistics.mean(system):.1f}")

# Peak memory through GNU time: a child's peak counts the process it was
# forked from, so the forker must be small (time's own share is under 2 MiB
# and the same for both heights).
print("\npeak resident memory, width 8192 (median of 7 runs; single runs vary"
      " by about 150 KiB):")
peaks = {}
for height in (2, tall):
    base = make_planes(f"rows{height}", 8192, height)
    runs = []
    for _ in range(7):
        report = subprocess.run(["/usr/bin/time", "-f", "%M", binary, base,
                                 "8192", str(height)],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=False)
        runs.append(int(report.stderr.split()[-1]))
    peaks[height] = statistics.median(runs)
    print(f"  height {height:5}: {peaks[height]:>6.0f} KiB")
print(f"  growth:       {peaks[tall] - peaks[2]:>6.0f} KiB")
