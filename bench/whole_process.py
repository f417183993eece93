#!/usr/bin/python3
"""Whole-process timing of planejoin against the floor, itself and ffmpeg.

The floor is cat copying a file the size of the output, from the page
cache, to the same sink. Sinks: /dev/null, a new file on /dev/shm, and a
pipe drained by `cat > /dev/null`. In each group the commands run
interleaved (floor, planejoin, planejoin with options, ..., floor, ...)
after one warm-up round; medians and ratios are printed, with planejoin's
own user and system time (means: the kernel charges whole clock ticks to
one or the other, so only their sum over many runs is fair), then the peak
resident memory for a short and a tall image. Outputs are checked before
anything is timed.

Groups: for 1920x1080, 3840x2160 and 8192x8192 on each sink, the floor, the
default conversion and --matrix=bt709, each without and with -ccir601 (and
ffmpeg at 8192x8192 into /dev/null); and for 1921x1081 and 3841x2161 with
--odd=keep on each sink, against the even size next to it, read from the
front of the same plane files (where the kernel puts a file's pages in
memory can move a run's time by several percent, more than the layouts
differ).

Deep planes: 3840x2160 10-bit 4:2:0 (yuv420p10le, BT.2020 studio range) to
the 16-bit PPM (maxval 1023), to the 8-bit one (--out-depth=8) and to the
one of maxval 65535 (--out-depth=16), each
against the floor of its own size on each sink, and ffmpeg writing the
same planes as rgb48be PPM into /dev/null; and the peak resident memory of
the deep conversion at width 8192 (planes read from /dev/zero).

One file of frames: frame 299 against frame 0 of a 300-frame 1920x1080
.yuv file (a moving test picture made by ffmpeg; BT.709 studio range) into
/dev/null, and ffmpeg taking frame 299 of the same file (-vf select),
whose accurate-rounding image planejoin's must match within one level; and
a frame of 3840x2160 one-file inputs (I420 .yuv, NV12 .yuv, Y4M), each
against the floor of its output on each sink and ffmpeg taking the same
frame into /dev/null.

Interpolated chroma: 1920x1080 and 3840x2160 planes of a moving test
picture with sharp colour edges (BT.709 studio range) with
--chroma=bilinear against the nearest conversion and the floor on each
sink, and ffmpeg's zscale (zimg, bilinear chroma) writing the same image
as PPM into /dev/null; and the peak resident memory of the interpolated
conversion at width 8192, short and tall. ONLY=chroma runs this part
alone.

Each path: for the three sizes on each sink, the floor and the default
conversion and -ccir601 with the program held to each vector path the
processor has (PLANEJOIN_MAX_PATH; PATHS=a,b names them instead).
ONLY=paths runs this part alone.

Deep planes on each path: 1920x1080 and 3840x2160 10-bit 4:2:0 planes
(BT.2020 studio range) to the 8-bit, 10-bit and 16-bit PPM (--out-depth=8,
the planes' own depth, --out-depth=16), each against the floor of its own
size on each sink, with the program held to each vector path. ONLY=deep
runs this part alone.

Usage: bench/whole_process.py [planejoin binary] [repeats]
Plane sets are noise from os.urandom, made once in $BENCH_DIR (default
/dev/shm/planejoin-bench, about 1 GiB with the tall image). QUICK=1 runs
one small size once: a smoke test that the script works. RESULTS=<file>
also writes the figures there as JSON, for bench/readme_figures.py.
"""
import hashlib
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
quick = bool(os.environ.get("QUICK"))
work = pathlib.Path(os.environ.get("BENCH_DIR", "/dev/shm/planejoin-bench"))
work.mkdir(parents=True, exist_ok=True)
sizes = [(1920, 1080)] if quick else [(1920, 1080), (3840, 2160), (8192, 8192)]
odd_sizes = [(1921, 1081)] if quick else [(1921, 1081), (3841, 2161)]
sinks = ("null", "shm", "pipe")
tall = 512 if quick else 65536
if quick:
    repeats = 1
ffmpeg = shutil.which("ffmpeg")
results = {"machine": {}, "groups": [], "memory": {}}


def make_planes(base, width, height, keep=False):
    chroma_width = (width + 1) // 2 if keep else width // 2
    chroma_height = (height + 1) // 2 if keep else height // 2
    luma = width * height if keep else (width & ~1) * (height & ~1)
    if not (work / f"{base}.V").exists():
        for suffix, size in ((".Y", luma),
                             (".U", chroma_width * chroma_height),
                             (".V", chroma_width * chroma_height)):
            with open(work / f"{base}{suffix}", "wb") as f:
                for start in range(0, size, 1 << 24):
                    f.write(os.urandom(min(1 << 24, size - start)))
    return str(work / base)


def run(command, sink):
    """Runs one command with its output in the sink; returns its seconds,
    and the user and system seconds of the command itself. Leading NAME=value
    words are set in the command's environment."""
    env = dict(os.environ)
    while "=" in command[0]:
        name, value = command[0].split("=", 1)
        env[name] = value
        command = command[1:]
    start = time.perf_counter()
    if sink == "pipe":
        producer = subprocess.Popen(command, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, env=env)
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
                                     stderr=subprocess.DEVNULL, env=env)
            usage = os.wait4(child.pid, 0)[2]
    return time.perf_counter() - start, usage.ru_utime, usage.ru_stime


def make_deep_planes(base, width, height):
    """10-bit 4:2:0 planes of noise: two bytes a sample, the high byte's
    top six bits clear."""
    if not (work / f"{base}.V").exists():
        low_bits = bytes(b & 3 for b in range(256))
        for suffix, samples in ((".Y", width * height),
                                (".U", width * height // 4),
                                (".V", width * height // 4)):
            data = bytearray(os.urandom(2 * samples))
            data[1::2] = bytes(data[1::2]).translate(low_bits)
            (work / f"{base}{suffix}").write_bytes(data)
    return str(work / base)


def check(command, width, height, maxval=255):
    """The whole image with its header, the same bytes twice."""
    header = f"P6\n{width} {height}\n{maxval}\n".encode()
    outputs = [subprocess.run(command, capture_output=True,
                              check=True).stdout for _ in range(2)]
    pixel = 6 if maxval > 255 else 3
    assert len(outputs[0]) == len(header) + pixel * width * height, command
    assert outputs[0].startswith(header), command
    assert hashlib.md5(outputs[0]).digest() == hashlib.md5(
        outputs[1]).digest(), command


def floor_file(width, height, maxval=255):
    pixel = 6 if maxval > 255 else 3
    out_bytes = (len(f"P6\n{width} {height}\n{maxval}\n") +
                 pixel * width * height)
    floor = work / f"floor{width}x{height}-{maxval}"
    if not floor.exists() or floor.stat().st_size != out_bytes:
        floor.write_bytes(bytes(out_bytes))
    return str(floor)


def time_group(label, sink, commands):
    """Medians (ms) of interleaved runs, and planejoin's user and system
    times (means, ms) for each command."""
    times = {name: [] for name in commands}
    user = {name: [] for name in commands}
    system = {name: [] for name in commands}
    for round_number in range(repeats + 1):
        for name, command in commands.items():
            seconds, user_s, system_s = run(command, sink)
            if round_number > 0:
                times[name].append(seconds * 1000)
                user[name].append(user_s * 1000)
                system[name].append(system_s * 1000)
    group = {"label": label, "sink": sink, "commands": {}}
    for name in commands:
        group["commands"][name] = {
            "median_ms": statistics.median(times[name]),
            "user_ms": statistics.mean(user[name]),
            "system_ms": statistics.mean(system[name])}
    results["groups"].append(group)
    return group


def ratio(group, name, against):
    return (group["commands"][name]["median_ms"] /
            group["commands"][against]["median_ms"])


def peak_kib(command):
    """The median peak resident memory of seven runs (GNU time)."""
    runs = []
    for _ in range(7):
        report = subprocess.run(["/usr/bin/time", "-f", "%M", *command],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True,
                                check=False)
        runs.append(int(report.stderr.split()[-1]))
    return statistics.median(runs)


def interpolated_chroma():
    print(f"\ninterpolated chroma, --matrix=bt709 -ccir601, {repeats} "
          f"interleaved runs; medians (ms)")
    print(f"{'size':<10} {'sink':<5} {'floor':>7} {'nearest':>8}"
          f" {'bilinear':>9} {'x near':>7} {'x floor':>8} {'zscale':>8}"
          f" {'x ours':>7}")
    chroma = []
    for width, height in sizes[:2] if not quick else sizes:
        size = f"{width}x{height}"
        frame = work / f"moving{size}.yuv"
        if not frame.exists():
            subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                            f"testsrc2=size={size}", "-frames:v", "1",
                            "-pix_fmt", "yuv420p", "-f", "rawvideo",
                            str(frame)], check=True)
        common = [binary, "--matrix=bt709", "--one-file", str(frame),
                  str(width), str(height), "-ccir601"]
        variants = {"nearest": common, "bilinear": [*common,
                                                    "--chroma=bilinear"]}
        for command in variants.values():
            check(command, width, height)
        for sink in sinks:
            commands = {"floor": ["cat", floor_file(width, height)],
                        **variants}
            if ffmpeg and sink == "null":
                commands["zscale"] = [
                    ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo",
                    "-pix_fmt", "yuv420p", "-s", size, "-i", str(frame),
                    "-vf", "zscale=min=709:rin=limited:cin=left:m=gbr:"
                    "r=full,format=gbrp", "-pix_fmt", "rgb24", "-f",
                    "image2pipe", "-c:v", "ppm", "-"]
            g = time_group(f"{size} chroma", sink, commands)
            c = g["commands"]
            peer = (f"{c['zscale']['median_ms']:8.1f}"
                    f" {ratio(g, 'zscale', 'bilinear'):7.1f}"
                    if "zscale" in c else f"{'-':>8} {'-':>7}")
            print(f"{size:<10} {sink:<5} {c['floor']['median_ms']:7.1f}"
                  f" {c['nearest']['median_ms']:8.1f}"
                  f" {c['bilinear']['median_ms']:9.1f}"
                  f" {ratio(g, 'bilinear', 'nearest'):7.2f}"
                  f" {ratio(g, 'bilinear', 'floor'):8.2f} {peer}")
            chroma.append({"size": size, "sink": sink,
                           "floor_ms": c["floor"]["median_ms"],
                           "nearest_ms": c["nearest"]["median_ms"],
                           "bilinear_ms": c["bilinear"]["median_ms"],
                           "zscale_ms": c["zscale"]["median_ms"]
                           if "zscale" in c else None})
    results["chroma"] = chroma
    peaks = {}
    for height in (2, tall):
        base = make_planes(f"rows{height}", 8192, height)
        peaks[height] = peak_kib([binary, "--chroma=bilinear", base, "8192",
                                  str(height)])
    print(f"peak resident memory, width 8192, --chroma=bilinear: height 2 "
          f"{peaks[2]:.0f} KiB, height {tall} {peaks[tall]:.0f} KiB")
    results["chroma_memory"] = {"short_rows": 2, "tall_rows": tall,
                                "short_kib": peaks[2],
                                "tall_kib": peaks[tall]}


def vector_paths():
    """The vector paths this processor runs, slowest first, as the program
    names them (PATHS=a,b names them instead)."""
    if os.environ.get("PATHS"):
        return os.environ["PATHS"].split(",")
    flags = set()
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith(("flags", "Features")):
            flags = set(line.split(":", 1)[1].split())
            break
    if "asimd" in flags:
        return ["neon"] + [p for p in ("sve", "sve2") if p in flags]
    return [name for flag, name in (("sse4_1", "sse4"), ("avx2", "avx2"),
                                    ("avx512bw", "avx512"),
                                    ("avx512vbmi", "avx512vbmi"))
            if flag in flags]


def each_path():
    """The default conversion and -ccir601 with the program held to each
    vector path (PLANEJOIN_MAX_PATH), against the floor on every sink."""
    paths = vector_paths()
    print(f"each path, {repeats} interleaved runs; medians (ms) and ratios "
          "to the floor")
    print(f"{'size':<10} {'sink':<5} {'floor':>7} " + " ".join(
        f"{p + ' ' + c:>22}" for p in paths for c in ("default", "-ccir601")))
    groups = []
    for width, height in sizes:
        size = f"{width}x{height}"
        base = make_planes(f"noise{size}", width, height)
        variants = {}
        for path in paths:
            held = [f"PLANEJOIN_MAX_PATH={path}", binary, base, str(width),
                    str(height)]
            variants[f"{path} default"] = held
            variants[f"{path} -ccir601"] = held + ["-ccir601"]
        for command in variants.values():
            check(command[1:], width, height)
        for sink in sinks:
            commands = {"floor": ["cat", floor_file(width, height)],
                        **variants}
            g = time_group(size, sink, commands)
            c = g["commands"]
            floor = c["floor"]["median_ms"]
            print(f"{size:<10} {sink:<5} {floor:7.1f} " + " ".join(
                f"{c[name]['median_ms']:15.1f} {ratio(g, name, 'floor'):6.2f}"
                for name in variants))
            groups.append({"size": size, "sink": sink, "floor_ms": floor,
                           "ms": {name: c[name]["median_ms"]
                                  for name in variants}})
    results["paths"] = {"names": paths, "groups": groups}


def deep_paths():
    """10-bit 4:2:0 planes into 8-, 10- and 16-bit images with the program
    held to each vector path, against the floor of each image's size."""
    paths = vector_paths()
    depths = (("8-bit", ["--out-depth=8"], 255), ("10-bit", [], 1023),
              ("16-bit", ["--out-depth=16"], 65535))
    print(f"deep planes on each path, {repeats} interleaved runs; medians "
          "(ms) and ratios to the floor")
    groups = []
    for width, height in ((1920, 1080),) if quick else ((1920, 1080),
                                                         (3840, 2160)):
        size = f"{width}x{height}"
        base = make_deep_planes(f"deep{size}", width, height)
        for image, options, maxval in depths:
            variants = {}
            for path in paths:
                variants[path] = [
                    f"PLANEJOIN_MAX_PATH={path}", binary,
                    "--pix-fmt=yuv420p10le", "--matrix=bt2020", *options,
                    base, str(width), str(height), "-ccir601"]
            for command in variants.values():
                check(command[1:], width, height, maxval)
            for sink in sinks:
                commands = {"floor": ["cat", floor_file(width, height,
                                                        maxval)],
                            **variants}
                g = time_group(f"{size} {image}", sink, commands)
                c = g["commands"]
                floor = c["floor"]["median_ms"]
                print(f"{size:<10} {image:<7} {sink:<5} {floor:7.1f} " +
                      " ".join(f"{p} {c[p]['median_ms']:7.1f} "
                               f"{ratio(g, p, 'floor'):5.2f}"
                               for p in paths))
                groups.append({"size": size, "image": image, "sink": sink,
                               "floor_ms": floor,
                               "ms": {p: c[p]["median_ms"] for p in paths}})
    results["deep_paths"] = {"names": paths, "groups": groups}


if os.environ.get("ONLY") == "deep":
    results["repeats"] = repeats
    deep_paths()
    if os.environ.get("RESULTS"):
        pathlib.Path(os.environ["RESULTS"]).write_text(
            json.dumps(results, indent=1))
    sys.exit(0)

if os.environ.get("ONLY") == "paths":
    results["repeats"] = repeats
    each_path()
    if os.environ.get("RESULTS"):
        pathlib.Path(os.environ["RESULTS"]).write_text(
            json.dumps(results, indent=1))
    sys.exit(0)

if os.environ.get("ONLY") == "chroma":
    results["repeats"] = repeats
    interpolated_chroma()
    if os.environ.get("RESULTS"):
        pathlib.Path(os.environ["RESULTS"]).write_text(
            json.dumps(results, indent=1))
    sys.exit(0)

print(f"{repeats} interleaved runs a command after a warm-up; medians")
print(f"{'size':<10} {'sink':<5} {'floor':>7} {'default':>8} {'ratio':>6}"
      f" {'-ccir601':>9} {'ratio':>6} {'bt709':>7} {'x dflt':>7}"
      f" {'bt709 -c':>9} {'x dflt':>7} {'ffmpeg':>7} {'x ours':>7}")
for width, height in sizes:
    size = f"{width}x{height}"
    base = make_planes(f"noise{size}", width, height)
    ours = [binary, base, str(width), str(height)]
    variants = {"default": ours, "-ccir601": ours + ["-ccir601"],
                "bt709": ours + ["--matrix=bt709"],
                "bt709 -ccir601": ours + ["-ccir601", "--matrix=bt709"]}
    for command in variants.values():
        check(command, width, height)
    for sink in sinks:
        commands = {"floor": ["cat", floor_file(width, height)], **variants}
        if ffmpeg and size == "8192x8192" and sink == "null":
            commands["ffmpeg"] = [
                ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo",
                "-pix_fmt", "yuvj420p", "-s", size, "-i",
                f"concat:{base}.Y|{base}.U|{base}.V", "-f", "image2pipe",
                "-c:v", "ppm", "-"]
        g = time_group(size, sink, commands)
        c = g["commands"]
        peer = (f"{c['ffmpeg']['median_ms']:7.1f}"
                f" {ratio(g, 'ffmpeg', 'default'):7.1f}"
                if "ffmpeg" in c else f"{'-':>7} {'-':>7}")
        print(f"{size:<10} {sink:<5} {c['floor']['median_ms']:7.1f}"
              f" {c['default']['median_ms']:8.1f}"
              f" {ratio(g, 'default', 'floor'):6.2f}"
              f" {c['-ccir601']['median_ms']:9.1f}"
              f" {ratio(g, '-ccir601', 'floor'):6.2f}"
              f" {c['bt709']['median_ms']:7.1f}"
              f" {ratio(g, 'bt709', 'default'):7.2f}"
              f" {c['bt709 -ccir601']['median_ms']:9.1f}"
              f" {ratio(g, 'bt709 -ccir601', '-ccir601'):7.2f} {peer}"
              f"   user+sys {c['default']['user_ms']:.1f}"
              f"+{c['default']['system_ms']:.1f}")

print(f"\n{'odd size':<10} {'sink':<5} {'even':>7} {'--odd=keep':>11}"
      f" {'ratio':>6}")
for width, height in odd_sizes:
    size = f"{width}x{height}"
    odd_base = make_planes(f"kept{size}", width, height, keep=True)
    commands = {"even": [binary, odd_base, str(width - 1), str(height - 1)],
                "keep": [binary, "--odd=keep", odd_base, str(width),
                         str(height)]}
    check(commands["even"], width - 1, height - 1)
    check(commands["keep"], width, height)
    for sink in sinks:
        g = time_group(f"{size} kept", sink, commands)
        c = g["commands"]
        print(f"{size:<10} {sink:<5} {c['even']['median_ms']:7.1f}"
              f" {c['keep']['median_ms']:11.1f} {ratio(g, 'keep', 'even'):6.2f}")

print(f"\n{'deep':<22} {'sink':<5} {'floor':>7} {'planejoin':>10}"
      f" {'ratio':>6} {'ffmpeg':>7} {'x ours':>7}")
deep_width, deep_height = (1920, 1080) if quick else (3840, 2160)
deep_base = make_deep_planes(f"deep{deep_width}x{deep_height}", deep_width,
                             deep_height)
deep_command = [binary, "--pix-fmt=yuv420p10le", "--matrix=bt2020",
                deep_base, str(deep_width), str(deep_height), "-ccir601"]
for label, options, maxval in (("10-bit to 16-bit PPM", [], 1023),
                               ("10-bit to 8-bit PPM", ["--out-depth=8"],
                                255),
                               ("10-bit, --out-depth=16", ["--out-depth=16"],
                                65535)):
    command = deep_command + options
    check(command, deep_width, deep_height, maxval)
    for sink in sinks:
        commands = {"floor": ["cat", floor_file(deep_width, deep_height,
                                                maxval)],
                    "planejoin": command}
        if ffmpeg and sink == "null" and maxval > 255:
            commands["ffmpeg"] = [
                ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo",
                "-pix_fmt", "yuv420p10le", "-s",
                f"{deep_width}x{deep_height}", "-i",
                f"concat:{deep_base}.Y|{deep_base}.U|{deep_base}.V",
                "-vf", "scale=in_color_matrix=bt2020:in_range=tv",
                "-pix_fmt", "rgb48be", "-f", "image2pipe", "-c:v", "ppm", "-"]
        g = time_group(f"{deep_width}x{deep_height} {label}", sink, commands)
        c = g["commands"]
        peer = (f"{c['ffmpeg']['median_ms']:7.1f}"
                f" {ratio(g, 'ffmpeg', 'planejoin'):7.1f}"
                if "ffmpeg" in c else f"{'-':>7} {'-':>7}")
        print(f"{label:<22} {sink:<5} {c['floor']['median_ms']:7.1f}"
              f" {c['planejoin']['median_ms']:10.1f}"
              f" {ratio(g, 'planejoin', 'floor'):6.2f} {peer}")

print(f"\n{'one file':<26} {'sink':<5} {'floor':>7} {'planejoin':>10}"
      f" {'ratio':>6} {'ffmpeg':>7} {'x ours':>7}")
one_file = {}
if ffmpeg:
    frames = 12 if quick else 300
    clip = work / f"clip{frames}.yuv"
    if not clip.exists():
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        f"testsrc2=size=1920x1080:rate=25", "-frames:v",
                        str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo",
                        str(clip)], check=True)
    last = frames - 1
    ours = [binary, "--matrix=bt709", "--range=tv", str(clip), "1920", "1080"]
    theirs = [ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo",
              "-pix_fmt", "yuv420p", "-s", "1920x1080", "-i", str(clip),
              "-vf", f"select=eq(n\\,{last}),scale=in_color_matrix=bt709:"
              "in_range=tv:out_range=pc:"
              "flags=accurate_rnd+full_chroma_int+neighbor",
              "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "image2pipe",
              "-c:v", "ppm", "-"]
    commands = {"frame 0": ours, f"frame {last}": ours + [f"--frame={last}"],
                "ffmpeg": theirs}
    for command in commands.values():
        check(command, 1920, 1080)
    mine = subprocess.run(commands[f"frame {last}"], capture_output=True,
                          check=True).stdout
    peer = subprocess.run(theirs, capture_output=True, check=True).stdout
    header = len(b"P6\n1920 1080\n255\n")
    worst = max(abs(a - b) for a, b in zip(mine[header:], peer[header:]))
    g = time_group(f"1920x1080 frame {last} of {frames}", "null", commands)
    g["kind"] = "one_file"
    c = g["commands"]
    one_file = {"frames": frames, "last_over_first": ratio(g, f"frame {last}",
                                                           "frame 0"),
                "ffmpeg_over_ours": ratio(g, "ffmpeg", f"frame {last}"),
                "largest_difference": worst}
    print(f"1920x1080 .yuv frame {last:<6} null  {c['frame 0']['median_ms']:7.1f}"
          f" {c[f'frame {last}']['median_ms']:10.1f}"
          f" {one_file['last_over_first']:6.2f}"
          f" {c['ffmpeg']['median_ms']:7.1f}"
          f" {one_file['ffmpeg_over_ours']:7.1f}"
          f"   (floor column: frame 0; largest difference from ffmpeg's"
          f" accurate image {worst})")
    # A frame of 3840x2160 one-file inputs: three frames of noise each.
    uhd_width, uhd_height = (1920, 1080) if quick else (3840, 2160)
    uhd = f"{uhd_width}x{uhd_height}"
    frame_bytes = uhd_width * uhd_height * 3 // 2
    inputs = {}
    for name, pix_fmt, options in (("I420 .yuv", "yuv420p", []),
                                   ("NV12 .yuv", "nv12", ["--pix-fmt=nv12"]),
                                   ("Y4M", None, [])):
        path = work / f"one{uhd}-{pix_fmt or 'y4m'}.{'y4m' if not pix_fmt else 'yuv'}"
        if not path.exists():
            with open(path, "wb") as f:
                if not pix_fmt:
                    f.write(f"YUV4MPEG2 W{uhd_width} H{uhd_height} F25:1 Ip "
                            f"C420jpeg\n".encode())
                for _ in range(3):
                    if not pix_fmt:
                        f.write(b"FRAME\n")
                    f.write(os.urandom(frame_bytes))
        size = [] if not pix_fmt else [str(uhd_width), str(uhd_height)]
        command = [binary, *options, str(path), *size, "--frame=1"]
        check(command, uhd_width, uhd_height)
        source = (["-f", "yuv4mpegpipe"] if not pix_fmt else
                  ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", uhd])
        inputs[name] = (command, [
            ffmpeg, "-nostdin", "-v", "error", *source, "-i", str(path), "-vf",
            "select=eq(n\\,1),scale=flags=accurate_rnd+full_chroma_int+"
            "neighbor", "-frames:v", "1", "-pix_fmt", "rgb24", "-f",
            "image2pipe", "-c:v", "ppm", "-"])
    for name, (command, theirs) in inputs.items():
        for sink in sinks:
            commands = {"floor": ["cat", floor_file(uhd_width, uhd_height)],
                        "planejoin": command}
            if sink == "null":
                commands["ffmpeg"] = theirs
            g = time_group(f"{uhd} {name} frame 1", sink, commands)
            g["kind"] = "one_file"
            c = g["commands"]
            one_file[f"{name} {sink}"] = ratio(g, "planejoin", "floor")
            peer = (f"{c['ffmpeg']['median_ms']:7.1f}"
                    f" {ratio(g, 'ffmpeg', 'planejoin'):7.1f}"
                    if "ffmpeg" in c else f"{'-':>7} {'-':>7}")
            print(f"{uhd + ' ' + name + ' frame 1':<26} {sink:<5}"
                  f" {c['floor']['median_ms']:7.1f}"
                  f" {c['planejoin']['median_ms']:10.1f}"
                  f" {ratio(g, 'planejoin', 'floor'):6.2f} {peer}")
results["one_file"] = one_file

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
results["memory"] = {"short_rows": 2, "tall_rows": tall,
                     "short_kib": peaks[2], "tall_kib": peaks[tall]}
print("peak resident memory, width 8192, yuv420p10le to the 16-bit PPM:")
deep_peaks = {}
for height in (2, tall):
    base = work / f"zero{height}"
    for suffix in ("Y", "U", "V"):
        link = pathlib.Path(f"{base}.{suffix}")
        if not link.is_symlink():
            link.symlink_to("/dev/zero")
    runs = []
    for _ in range(7):
        report = subprocess.run(["/usr/bin/time", "-f", "%M", binary,
                                 "--pix-fmt=yuv420p10le", str(base), "8192",
                                 str(height)],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=False)
        runs.append(int(report.stderr.split()[-1]))
    deep_peaks[height] = statistics.median(runs)
    print(f"  height {height:5}: {deep_peaks[height]:>6.0f} KiB")
print(f"  growth:       {deep_peaks[tall] - deep_peaks[2]:>6.0f} KiB")
results["deep_memory"] = {"short_kib": deep_peaks[2],
                          "tall_kib": deep_peaks[tall]}
results["repeats"] = repeats
if ffmpeg:
    interpolated_chroma()

if os.environ.get("RESULTS"):
    pathlib.Path(os.environ["RESULTS"]).write_text(json.dumps(results,
                                                              indent=1))
