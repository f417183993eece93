#!/usr/bin/python3
"""Whole-process timing of HDR planes into an 8-bit SDR picture.

For 1920x1080 and 3840x2160 10-bit 4:2:0 PQ planes (BT.2020 studio range),
in one interleaved run after a warm-up round: planejoin's nearest SDR
conversion of the same planes (--matrix=bt2020 -ccir601 --out-depth=8, the
signal shown as it is), planejoin --transfer=pq (BT.2390, nearest chroma),
--transfer=pq --tone-map=clip, --transfer=pq --chroma=bilinear, and
ffmpeg's chain

  zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,tonemap=hable,
  zscale=t=iec61966-2-1

(after setparams gives it the planes' tags), each writing a PPM into a new
file on /dev/shm. Two pictures of each size: ffmpeg's testsrc2 made a PQ
frame by zscale (white at 1000 cd/m², most of it below BT.2390's knee), and
noise over the whole studio range (most pixels above the knee, the tone
map's worst case). Medians of the wall time, the ratio to the SDR
conversion and ffmpeg's time over planejoin's; then the peak resident
memory of --transfer=pq at width 8192 for 2 and for 4096 rows, the planes
read from /dev/zero.

Usage: bench/hdr_speed.py [planejoin binary] [repeats]
Planes are made once in $BENCH_DIR (default /dev/shm/planejoin-hdr-bench).
RESULTS=<file> also writes the figures there as JSON.
"""
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

binary = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/planejoin")
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 11
work = pathlib.Path(os.environ.get("BENCH_DIR", "/dev/shm/planejoin-hdr-bench"))
work.mkdir(parents=True, exist_ok=True)
ffmpeg = shutil.which("ffmpeg")
SIZES = [(1920, 1080), (3840, 2160)]
CHAIN = ("zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,"
         "tonemap=hable,zscale=t=iec61966-2-1")
results = {"groups": [], "memory": {}}


def make_planes(picture, width, height):
    base = work / f"{picture}{width}x{height}"
    if (base.with_suffix(".V")).exists():
        return base
    luma, chroma = width * height, width * height // 4
    if picture == "noise":
        import random
        rng = random.Random(width)
        for suffix, count in ((".Y", luma), (".U", chroma), (".V", chroma)):
            samples = bytearray()
            for _ in range(count):
                s = rng.randrange(64, 941 if suffix == ".Y" else 961)
                samples += bytes((s & 255, s >> 8))
            base.with_suffix(suffix).write_bytes(samples)
        return base
    raw = work / "frame.yuv"
    subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                    "-i", f"testsrc2=size={width}x{height}", "-frames:v", "1",
                    "-vf", "format=gbrp,zscale=tin=iec61966-2-1:pin=709:"
                    "min=gbr:rin=full:t=smpte2084:p=2020:m=2020_ncl:"
                    "r=limited:npl=1000,format=yuv420p10le",
                    "-f", "rawvideo", str(raw)], check=True)
    data = raw.read_bytes()
    at = 0
    for suffix, count in ((".Y", luma), (".U", chroma), (".V", chroma)):
        base.with_suffix(suffix).write_bytes(data[at:at + 2 * count])
        at += 2 * count
    raw.unlink()
    return base


def commands_for(base, width, height):
    planes = ["--pix-fmt=yuv420p10le", str(base), str(width), str(height)]
    commands = {
        "SDR, nearest": [binary, "--matrix=bt2020", "--out-depth=8", *planes,
                         "-ccir601"],
        "--transfer=pq": [binary, "--transfer=pq", *planes],
        "--tone-map=clip": [binary, "--transfer=pq", "--tone-map=clip",
                            *planes],
        "--chroma=bilinear": [binary, "--transfer=pq", "--chroma=bilinear",
                              *planes],
    }
    if ffmpeg:
        # One file of the three planes for ffmpeg's rawvideo reader.
        joined = base.with_suffix(".yuv")
        if not joined.exists():
            joined.write_bytes(b"".join(base.with_suffix(s).read_bytes()
                                        for s in (".Y", ".U", ".V")))
        commands["ffmpeg"] = [
            ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
            "yuv420p10le", "-s", f"{width}x{height}", "-i", str(joined),
            "-vf", "setparams=color_primaries=bt2020:color_trc=smpte2084:"
            "colorspace=bt2020nc:range=tv," + CHAIN + ",format=rgb24",
            "-f", "image2pipe", "-vcodec", "ppm", "-"]
    return commands


def run(command):
    target = work / "out.ppm"
    target.unlink(missing_ok=True)
    with open(target, "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL,
                       check=True)
        return time.perf_counter() - start


def time_group(label, commands):
    times = {name: [] for name in commands}
    for round_number in range(repeats + 1):
        for name, command in commands.items():
            seconds = run(command)
            if round_number > 0:
                times[name].append(seconds * 1000)
    medians = {name: statistics.median(t) for name, t in times.items()}
    results["groups"].append({"label": label, "median_ms": medians})
    sdr = medians["SDR, nearest"]
    print(f"\n{label}, {repeats} interleaved runs, medians:")
    for name, ms in medians.items():
        line = f"  {name:<18} {ms:8.2f} ms  {ms / sdr:5.2f} x the SDR conversion"
        if name == "ffmpeg":
            line += f", {ms / medians['--transfer=pq']:.0f} x planejoin's"
        print(line)


def peak_kib(command):
    runs = []
    for _ in range(5):
        report = subprocess.run(["/usr/bin/time", "-f", "%M", *command],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=True)
        runs.append(int(report.stderr.split()[-1]))
    return statistics.median(runs)


def memory():
    print("\npeak resident memory of --transfer=pq at width 8192 (planes from "
          "/dev/zero):")
    base = work / "zero"
    for suffix in (".Y", ".U", ".V"):
        link = base.with_suffix(suffix)
        if not link.exists():
            link.symlink_to("/dev/zero")
    for rows in (2, 4096):
        for chroma in ("nearest", "bilinear"):
            command = [binary, "--transfer=pq", f"--chroma={chroma}",
                       "--pix-fmt=yuv420p10le", str(base), "8192", str(rows),
                       f"--output={work / 'memory.ppm'}"]
            kib = peak_kib(command)
            results["memory"][f"{rows} rows, {chroma}"] = kib
            print(f"  {rows:>4} rows, {chroma:<8} {kib / 1024:6.1f} MiB")


def main():
    for width, height in SIZES:
        for picture in ("testsrc2", "noise"):
            if picture == "testsrc2" and not ffmpeg:
                continue
            base = make_planes(picture, width, height)
            time_group(f"{width}x{height} 10-bit 4:2:0 PQ, {picture}",
                       commands_for(base, width, height))
    memory()
    if os.environ.get("RESULTS"):
        pathlib.Path(os.environ["RESULTS"]).write_text(
            json.dumps(results, indent=1))
    return 0


sys.exit(main())
