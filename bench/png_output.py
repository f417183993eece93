#!/usr/bin/python3
"""Whole-process figures for images written into files.

Usage: bench/png_output.py <planejoin binary> [runs, default 21]

On one frame of ffmpeg's testsrc2 picture at 1920x1080 and 3840x2160
(4:2:0 planes made once, held in the page cache, images written to
$BENCH_DIR, default /dev/shm/planejoin-png): planejoin writing PNG at each
--compression setting, and ffmpeg writing PNG from the same planes, each
command's median of interleaved runs after a warm-up, and the file sizes;
then planejoin writing PPM with --output against the same run with `>`.
Prints one JSON object.
"""
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

binary = os.path.realpath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
work = pathlib.Path(os.environ.get("BENCH_DIR", "/dev/shm/planejoin-png"))
work.mkdir(parents=True, exist_ok=True)
ffmpeg = shutil.which("ffmpeg")


def planes(width, height):
    """A frame of testsrc2 as one raw 4:2:0 file, made once."""
    path = work / f"testsrc2-{width}x{height}.yuv"
    if not path.exists():
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                        "-i", f"testsrc2=size={width}x{height}:rate=25",
                        "-frames:v", "1", "-pix_fmt", "yuv420p", "-f",
                        "rawvideo", str(path)], check=True)
    return path


def timed(command, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(command, stdout=stdout, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def medians(commands):
    """Each command's median seconds, the runs interleaved after one
    warm-up run of each."""
    times = {name: [] for name in commands}
    for _ in range(runs + 1):
        for name, run in commands.items():
            times[name].append(run())
    return {name: statistics.median(t[1:]) for name, t in times.items()}


results = {"runs": runs, "png": [], "output": []}
if ffmpeg is None:
    results["missing"] = "ffmpeg is not installed"
    print(json.dumps(results))
    sys.exit(0)
for width, height in ((1920, 1080), (3840, 2160)):
    source = planes(width, height)
    size = [str(width), str(height)]
    ours = {}
    for effort in ("fast", "small", "smallest"):
        target = work / f"planejoin-{effort}.png"
        ours[effort] = target
    commands = {
        effort: (lambda t=target, e=effort: timed(
            [binary, "--matrix=bt709", f"--compression={e}",
             f"--output={t}", str(source), *size, "-c"]))
        for effort, target in ours.items()}
    theirs = work / "ffmpeg.png"
    commands["ffmpeg"] = lambda: timed(
        [ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "rawvideo",
         "-pix_fmt", "yuv420p", "-s", f"{width}x{height}", "-i", str(source),
         "-frames:v", "1", str(theirs)])
    seconds = medians(commands)
    results["png"].append({
        "size": f"{width}x{height}",
        "ffmpeg_ms": seconds["ffmpeg"] * 1e3,
        "ffmpeg_bytes": theirs.stat().st_size,
        "settings": [{"compression": e, "ms": seconds[e] * 1e3,
                      "bytes": ours[e].stat().st_size} for e in ours]})

    # PPM into a file: --output against the shell's redirection.
    into = work / "image.ppm"

    def redirected():
        into.unlink(missing_ok=True)
        with open(into, "wb") as out:
            return timed([binary, "--matrix=bt709", str(source), *size, "-c"],
                         stdout=out)

    def named():
        into.unlink(missing_ok=True)
        return timed([binary, "--matrix=bt709", f"--output={into}",
                      str(source), *size, "-c"])
    seconds = medians({"redirect": redirected, "output": named})
    results["output"].append({"size": f"{width}x{height}",
                              "redirect_ms": seconds["redirect"] * 1e3,
                              "output_ms": seconds["output"] * 1e3})
print(json.dumps(results))
