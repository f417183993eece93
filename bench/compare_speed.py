#!/usr/bin/python3
"""--compare's speed against ffmpeg's psnr and ssim filters, and its memory.

Usage: compare_speed.py <planejoin binary> [rounds]

Pairs of 60 frames of 1920x1080 4:2:0 noise, 8-bit and 10-bit (the second
input the first with small noise added), are held in the page cache. One
interleaved run times, round by round in turn (21 rounds by default, after
a warm-up), each of:

- the floor: cat A B > /dev/null, reading both inputs;
- ffmpeg -i A -i B -lavfi "[0][1]psnr;[0][1]ssim" -f null - (stats files
  written), on one core (taskset, -threads 1, -filter_threads 1,
  -filter_complex_threads 1) and as it runs by default;
- planejoin --compare=B --frame=all A on one core (taskset, --jobs=1), both
  metrics and PSNR alone, and with its default jobs (one per processor).

It prints the medians as frames per second and the ratios the aims name:
planejoin's frames per second over ffmpeg's (10 at least, one core each),
and PSNR alone's time over the floor's (1.3 at most, both on one core).
Then the peak memory (maximum resident set) of one frame of width 8192,
8, 1024 and 4096 rows, compared whole. Needs ffmpeg, taskset and GNU time.
"""
import os
import pathlib
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

binary = os.path.realpath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 21
ffmpeg = shutil.which("ffmpeg")
taskset = shutil.which("taskset")
FRAMES = 60
CORE = str(max(os.sched_getaffinity(0)))  # the last: fewer interrupts


def make_pair(folder, pix_fmt, width, height, frames):
    a = folder / f"a.{pix_fmt}.{width}x{height}.yuv"
    b = folder / f"b.{pix_fmt}.{width}x{height}.yuv"
    subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"color=c=gray:size={width}x{height},"
                    "noise=alls=90:allf=t+u",
                    "-frames:v", str(frames), "-pix_fmt", pix_fmt, "-f",
                    "rawvideo", str(a)], check=True)
    subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                    pix_fmt, "-s", f"{width}x{height}", "-i", str(a), "-vf",
                    "noise=alls=6:allf=t", "-pix_fmt", pix_fmt, "-f",
                    "rawvideo", str(b)], check=True)
    return a, b


def commands(a, b, pix_fmt, folder):
    raw = lambda name: ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s",
                        "1920x1080", "-i", str(name)]
    graph = (f"[0][1]psnr=stats_file={folder / 'p.log'};"
             f"[0][1]ssim=stats_file={folder / 's.log'}")
    one_core = [taskset, "-c", CORE]
    ff = [ffmpeg, "-v", "error", *raw(a), *raw(b), "-lavfi", graph, "-f",
          "null", "-"]
    ours = [binary, f"--compare={b}", "--frame=all",
            f"--pix-fmt={pix_fmt}", str(a), "1920", "1080"]
    return {
        "floor (cat A B), one core": one_core + ["cat", str(a), str(b)],
        "ffmpeg psnr+ssim, one core": one_core + [
            ffmpeg, "-threads", "1", "-filter_threads", "1",
            "-filter_complex_threads", "1"] + ff[1:],
        "ffmpeg psnr+ssim, default threads": ff,
        "planejoin psnr+ssim, one core": one_core + ours + ["--jobs=1"],
        "planejoin psnr, one core": one_core + ours + ["--jobs=1",
                                                       "--metrics=psnr"],
        "planejoin psnr+ssim, default jobs": ours,
    }


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_memory(command, folder):
    """The maximum resident set of one run, in KiB, as GNU time (Debian's
    time) reads it: a child started from this interpreter would count the
    interpreter's own pages, held until the program replaced them."""
    out = folder / "peak"
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(out), *command],
                   check=True, stdout=subprocess.DEVNULL)
    return int(out.read_text().split()[-1])


def main():
    if ffmpeg is None or taskset is None:
        print("compare_speed.py needs ffmpeg and taskset", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        results = {}
        for pix_fmt in ("yuv420p", "yuv420p10le"):
            a, b = make_pair(folder, pix_fmt, 1920, 1080, FRAMES)
            runs = commands(a, b, pix_fmt, folder)
            times = {label: [] for label in runs}
            for label, command in runs.items():  # warm-up, caches filled
                timed(command)
            order = list(runs)
            for _ in range(rounds):
                random.shuffle(order)
                for label in order:
                    times[label].append(timed(runs[label]))
            results[pix_fmt] = {label: statistics.median(t)
                                for label, t in times.items()}
            a.unlink()
            b.unlink()
        print(f"1920x1080 4:2:0, {FRAMES} frames; medians of {rounds} "
              "interleaved rounds; frames per second (and ms for all).\n")
        labels = list(next(iter(results.values())))
        print("| run | 8-bit fps | 10-bit fps |")
        print("|---|---|---|")
        for label in labels:
            cells = [f"{FRAMES / results[f][label]:.0f} "
                     f"({1000 * results[f][label]:.1f} ms)" for f in results]
            print(f"| {label} | " + " | ".join(cells) + " |")
        print("\n| ratio | 8-bit | 10-bit |\n|---|---|---|")
        ratio = lambda f, x, y: results[f][x] / results[f][y]
        for text, x, y in (
                ("planejoin psnr+ssim over ffmpeg, one core each (fps; aim "
                 ">= 10)", "ffmpeg psnr+ssim, one core",
                 "planejoin psnr+ssim, one core"),
                ("planejoin psnr+ssim, default jobs, over ffmpeg one core "
                 "(fps)", "ffmpeg psnr+ssim, one core",
                 "planejoin psnr+ssim, default jobs"),
                ("planejoin psnr+ssim, default jobs, over ffmpeg's default "
                 "threads (fps)", "ffmpeg psnr+ssim, default threads",
                 "planejoin psnr+ssim, default jobs"),
                ("planejoin psnr over the floor, one core (time; aim <= 1.3)",
                 "planejoin psnr, one core", "floor (cat A B), one core")):
            print(f"| {text} | {ratio('yuv420p', x, y):.2f} | "
                  f"{ratio('yuv420p10le', x, y):.2f} |")
        print("\nPeak memory (maximum resident set), one frame of width 8192 "
              "compared whole, PSNR and SSIM:\n")
        print("| rows | 8-bit KiB | 10-bit KiB |\n|---|---|---|")
        for rows in (8, 1024, 4096):
            cells = []
            for pix_fmt in ("yuv420p", "yuv420p10le"):
                a, b = make_pair(folder, pix_fmt, 8192, rows, 1)
                cells.append(str(peak_memory(
                    [binary, f"--compare={b}", f"--pix-fmt={pix_fmt}",
                     str(a), "8192", str(rows)], folder)))
                a.unlink()
                b.unlink()
            print(f"| {rows} | " + " | ".join(cells) + " |")
    return 0


sys.exit(main())
