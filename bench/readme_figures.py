#!/usr/bin/python3
"""Remakes the figures of the documents from one run of the benchmarks.

Usage: bench/readme_figures.py [build folder, default build] [docs folder]

After a Release build with the benchmarks (Google Benchmark; libyuv-dev for
the libyuv figures), runs bench/whole_process.py (21 interleaved runs a
command), bench_convert and bench_forms (9 interleaved repetitions each),
bench/accuracy.py, bench/png_output.py (21 interleaved runs a command),
bench/many_frames.sh (300 frames), bench/png_frames.sh (60 frames a clip,
PNG_BASELINE naming an earlier planejoin to compare with) and
tests/fault_injection.py, then writes
their figures between the <!-- figures: NAME --> and <!-- /figures -->
lines of whichever page (README.md or one in docs/) holds each block; the
README's "each path" block holds the figures of every vector path the
processor has (bench/whole_process.py with ONLY=paths and ONLY=deep,
bench_convert's planejoin_path, bench_forms' planejoin_path against
libyuv_path). What a missing tool cannot measure is said so.
FIGURES=name,name (say FIGURES="many frames") remakes only those blocks.
"""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent
build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
docs = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else root / "docs")
planejoin = build / "planejoin"
python = "/usr/bin/python3"


def machine():
    text = pathlib.Path("/proc/cpuinfo").read_text()
    model = re.search(r"model name\s*:\s*(.*)", text).group(1).strip()
    flags = set(re.search(r"flags\s*:\s*(.*)", text).group(1).split())
    features = [name for flag, name in (("sse4_1", "SSE4"), ("avx2", "AVX2"),
                                        ("avx512bw", "AVX-512 BW"),
                                        ("avx512vbmi", "VBMI")) if flag in flags]
    return (f"{os.cpu_count()} cores of an {model} ({', '.join(features)}), "
            f"Release build, plane sets of noise held in the page cache")


def whole_process():
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([python, str(root / "bench/whole_process.py"),
                        str(planejoin), "21"], check=True,
                       env={**os.environ, "RESULTS": out.name},
                       stdout=subprocess.DEVNULL)
        return json.loads(pathlib.Path(out.name).read_text())


def medians_of(bench_name, *options):
    """Mpixel/s and label of each benchmark, the medians of 9 interleaved
    repetitions; None where the benchmark was not built."""
    bench = build / bench_name
    if not bench.exists():
        return None
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([str(bench), "--benchmark_repetitions=9", *options,
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=0.1",
                        "--benchmark_report_aggregates_only=true",
                        f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], check=True,
                       stdout=subprocess.DEVNULL)
        runs = json.loads(pathlib.Path(out.name).read_text())["benchmarks"]
    medians = {}
    for run in runs:
        if run.get("aggregate_name") == "median":
            medians[run["run_name"]] = (run["items_per_second"] / 1e6,
                                        run.get("label", ""))
    return medians


def in_process():
    # The path-by-path figures are for comparing targets, not the README's.
    return medians_of("bench_convert",
                      "--benchmark_filter=-planejoin_path|libyuv_path")


def forms_in_process():
    return medians_of("bench_forms")


def fault_injection():
    result = subprocess.run([python, str(root / "tests/fault_injection.py"),
                             str(planejoin)], capture_output=True, text=True)
    if result.returncode == 77:
        return "Not measured here: " + result.stdout.strip()
    lines = result.stdout.strip().splitlines()
    calls, limits, sizes = re.search(
        r"(\d+) system calls failed and (\d+) runs under address-space "
        r"limits and (\d+) under file-size", result.stdout).groups()
    total, survived = re.search(r"(\d+) faults injected, (\d+) survived",
                                result.stdout).groups()
    return (f"The last run failed {calls} system calls and made {limits} "
            f"runs under address-space limits and {sizes} under file-size "
            f"limits: **{total} faults injected, "
            f"{survived} survived**." +
            ("" if total == survived else "\n\n" + "\n".join(lines[:-2])))


def many_frames():
    result = subprocess.run(["bash", str(root / "bench/many_frames.sh"),
                             str(planejoin), "300"], capture_output=True,
                            text=True, check=True)
    rates = {}
    for way, rate in re.findall(r"^(\w+)\s+\d+ frames in .*: +(\d+) frames/s",
                                result.stdout, re.M):
        rates.setdefault(way, []).append(int(rate))
    best = {way: max(r) for way, r in rates.items()}
    return (f"On the development machine ({os.cpu_count()} cores), 300 "
            "frames of 1920×1080 (ffmpeg's testsrc2 picture, "
            "`bench/many_frames.sh build/planejoin`, frames and images on "
            "/dev/shm, the best of three rounds, ffmpeg's of two), in "
            "frames per second:\n\n"
            "| way | format | frames/s |\n|---|---|---|\n"
            f"| a plain `for` loop over the plane sets, one at a time | PPM | "
            f"{best['serial']} |\n"
            f"| the `xargs` recipe of the README over the plane sets | PPM | "
            f"{best['parallel']} |\n"
            f"| one run, `--frame=all`, of `clip.y4m` | PPM | "
            f"**{best['one_ppm']}** ({best['one_ppm'] / best['parallel']:.2f} "
            "× the recipe) |\n"
            f"| one run, `--frame=all`, of `clip.y4m` | PNG | "
            f"**{best['one_png']}** |\n"
            f"| `ffmpeg -i clip.y4m f%04d.png` | PNG | {best['ffmpeg_png']} "
            f"(planejoin {best['one_png'] / best['ffmpeg_png']:.2f} × "
            "ffmpeg) |")


def png_output():
    result = subprocess.run([python, str(root / "bench/png_output.py"),
                             str(planejoin), "21"], capture_output=True,
                            text=True, check=True)
    figures = json.loads(result.stdout)
    if "missing" in figures:
        return "Not measured here: " + figures["missing"] + "."
    lines = ["**Images into files, whole process** (`bench/png_output.py`: "
             "one frame of ffmpeg's testsrc2 picture, `--matrix=bt709 "
             "-ccir601`, medians of "
             f"{figures['runs']} interleaved runs after a warm-up, files on "
             "/dev/shm). PNG at each `--compression` setting against ffmpeg "
             "writing PNG from the same planes with its defaults:", "",
             "| size | `--compression` | planejoin ms | file KiB | ffmpeg ms "
             "| ffmpeg KiB | ffmpeg ÷ planejoin (time) | planejoin ÷ ffmpeg "
             "(size) |", "|---|---|---|---|---|---|---|---|"]
    for group in figures["png"]:
        size = group["size"].replace("x", "×")
        for setting in group["settings"]:
            lines.append(
                f"| {size} | {setting['compression']} | {setting['ms']:.1f} "
                f"| {setting['bytes'] / 1024:.0f} | {group['ffmpeg_ms']:.1f} "
                f"| {group['ffmpeg_bytes'] / 1024:.0f} | "
                f"**{group['ffmpeg_ms'] / setting['ms']:.1f}** | "
                f"**{setting['bytes'] / group['ffmpeg_bytes']:.2f}** |")
    lines += ["", "PPM into a new file with `--output` (a temporary file, "
              "fsync, rename) against the same run with `>`:", "",
              "| size | `>` ms | `--output` ms | `--output` ÷ `>` |",
              "|---|---|---|---|"]
    for group in figures["output"]:
        lines.append(f"| {group['size'].replace('x', '×')} | "
                     f"{group['redirect_ms']:.1f} | {group['output_ms']:.1f} | "
                     f"**{group['output_ms'] / group['redirect_ms']:.2f}** |")
    return "\n".join(lines)


def png_writer():
    """--frame=all to PNG against an earlier planejoin and ffmpeg, and the
    writer in process against libpng with zlib and libspng."""
    earlier = os.environ.get("PNG_BASELINE", "-")
    result = subprocess.run(["bash", str(root / "bench/png_frames.sh"),
                             str(planejoin), earlier, "60"],
                            capture_output=True, text=True, check=True)
    found = {(clip, way): (float(rate), int(size)) for clip, way, rate, size
             in re.findall(r"^(\w+)\s+(\w+)\s+\d+ frames in .*: +([\d.]+) "
                           r"frames/s, (\d+) bytes", result.stdout, re.M)}
    lines = ["**Every frame to PNG** (`bench/png_frames.sh`: 60 frames of "
             "1920×1080 4:2:0, one run of `--frame=all --matrix=bt709` "
             "each, medians of 5 interleaved rounds, frames and images on "
             "/dev/shm; \"pattern\" is ffmpeg's testsrc2, \"photo\" a zoom "
             "into its mandelbrot with film grain; the earlier planejoin is "
             "the last one whose `fast` PNG went through libpng and zlib):",
             "", "| clip | way | frames/s | MiB of PNG | planejoin's speed ÷ "
             "this | this size ÷ planejoin's |", "|---|---|---|---|---|---|"]
    names = {"planejoin_png": "planejoin, `--compression=fast`",
             "earlier_png": "the earlier planejoin (libpng, zlib)",
             "ffmpeg_png": "`ffmpeg -i clip.y4m f%04d.png`"}
    for clip in ("pattern", "photo"):
        ours_rate, ours_size = found[(clip, "planejoin_png")]
        for way, name in names.items():
            if (clip, way) not in found:
                continue
            rate, size = found[(clip, way)]
            lines.append(f"| {clip} | {name} | {rate:.1f} | "
                         f"{size / 2**20:.1f} | **{ours_rate / rate:.2f}** | "
                         f"**{size / ours_size:.2f}** |")
    rates = medians_of("bench_png")
    if rates:
        lines += ["", "The writer in process (`bench_png`: a made frame of "
                  "gradients, shapes and noise, the rows handed over a row "
                  "pair at a time, medians of 9 interleaved repetitions; the "
                  "Up filter, level 1, zlib's run-length strategy), in "
                  "Mpixel/s:", "",
                  "| size | planejoin (ISA-L) | libpng + zlib | planejoin ÷ "
                  "libpng | libspng | planejoin ÷ libspng |",
                  "|---|---|---|---|---|---|"]
        for width, height in ((1920, 1080), (3840, 2160)):
            ours = rates[f"planejoin_png/{width}"][0]
            cells = []
            for peer in ("libpng_zlib", "libspng"):
                theirs = rates.get(f"{peer}/{width}", (0, ""))[0]
                cells.append(f"{theirs:.0f} | **{ours / theirs:.1f}**"
                             if theirs else "- | -")
            lines.append(f"| {width}×{height} | {ours:.0f} | " +
                         " | ".join(cells) + " |")
    return "\n".join(lines)


def ffmpeg_columns(commands, ours_ms):
    """ffmpeg's median and its ratio to planejoin's, where it ran."""
    if "ffmpeg" not in commands:
        return " | "
    theirs = commands["ffmpeg"]["median_ms"]
    return f"{theirs:.1f} | {theirs / ours_ms:.1f}"


def performance(figures, rates, form_rates):
    sinks = {"null": "/dev/null", "shm": "file on /dev/shm", "pipe": "pipe"}
    lines = [machine() + ".", "",
             f"**Whole process**, medians of {figures['repeats']} "
             "interleaved runs after a warm-up; the floor is `cat` copying "
             "a file the size of the output from the page cache to the same "
             "place (into a pipe, both are drained by `cat > /dev/null`); "
             "user and system time are planejoin's own, means over the runs "
             "of the default conversion:", "",
             "| size | sink | floor ms | default ms | ÷ floor | -ccir601 ms "
             "| ÷ floor | user + system ms | ffmpeg ms | ffmpeg ÷ planejoin |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    options = ["", "**The options at the default's speed**, in the same "
               "interleaved runs: `--matrix=bt709` against the default "
               "without and with `-ccir601`, and `--odd=keep` at an odd "
               "size against the even size one smaller, both read from the "
               "same plane files:", "",
               "| size | sink | `--matrix=bt709` ÷ default | "
               "`--matrix=bt709 -ccir601` ÷ `-ccir601` |", "|---|---|---|---|"]
    odd = ["", "| odd size | sink | even ms | `--odd=keep` ms | ÷ even |",
           "|---|---|---|---|---|"]
    deep = ["", "**Deep planes, whole process**: 10-bit 4:2:0 planes "
            "(`--pix-fmt=yuv420p10le --matrix=bt2020 -ccir601`) to the PPM "
            "of two bytes per component (maxval 1023) and with "
            "`--out-depth=8` to the 8-bit one, each against the floor of its "
            "own size; ffmpeg writes the same planes as `rgb48be` PPM:", "",
            "| size | image | sink | floor ms | planejoin ms | ÷ floor | "
            "ffmpeg ms | ffmpeg ÷ planejoin |", "|---|---|---|---|---|---|---|---|"]
    one_file = ["", "**One file of frames, whole process**: frame 299 of a "
                "300-frame 1920×1080 `.yuv` file (a moving test picture, "
                "`--matrix=bt709 --range=tv`) against its frame 0, and "
                "ffmpeg taking frame 299 of the same file (`-vf select`, "
                "accurate rounding); then frame 1 of 3840×2160 one-file "
                "inputs of three frames each against the floor of the "
                "output, and ffmpeg taking the same frame:", "",
                "| input | sink | floor (or frame 0) ms | planejoin ms | "
                "÷ floor (or frame 0) | ffmpeg ms | ffmpeg ÷ planejoin |",
                "|---|---|---|---|---|---|---|"]
    for group in figures["groups"]:
        c = group["commands"]
        sink = sinks[group["sink"]]
        if group.get("kind") == "one_file":
            names = list(c)
            first, ours = (("floor", "planejoin") if "floor" in c
                           else (names[0], names[1]))
            p = c[ours]["median_ms"]
            peer = ffmpeg_columns(c, p)
            one_file.append(f"| {group['label']} | {sink} | "
                            f"{c[first]['median_ms']:.1f} | {p:.1f} | "
                            f"{p / c[first]['median_ms']:.2f} | {peer} |")
        elif "planejoin" in c:
            size, image = group["label"].split(" ", 1)
            p = c["planejoin"]["median_ms"]
            peer = ffmpeg_columns(c, p)
            deep.append(f"| {size} | {image} | {sink} | "
                        f"{c['floor']['median_ms']:.1f} | {p:.1f} | "
                        f"{p / c['floor']['median_ms']:.2f} | {peer} |")
        elif "default" in c:
            d = c["default"]
            peer = ffmpeg_columns(c, d["median_ms"])
            lines.append(
                f"| {group['label']} | {sink} | {c['floor']['median_ms']:.1f} "
                f"| {d['median_ms']:.1f} | "
                f"{d['median_ms'] / c['floor']['median_ms']:.2f} | "
                f"{c['-ccir601']['median_ms']:.1f} | "
                f"{c['-ccir601']['median_ms'] / c['floor']['median_ms']:.2f} | "
                f"{d['user_ms']:.1f} + {d['system_ms']:.1f} | {peer} |")
            options.append(
                f"| {group['label']} | {sink} | "
                f"{c['bt709']['median_ms'] / d['median_ms']:.2f} | "
                f"{c['bt709 -ccir601']['median_ms'] / c['-ccir601']['median_ms']:.2f} |")
        elif "keep" in c:
            odd.append(f"| {group['label'].split()[0]} | {sink} | "
                       f"{c['even']['median_ms']:.1f} | "
                       f"{c['keep']['median_ms']:.1f} | "
                       f"{c['keep']['median_ms'] / c['even']['median_ms']:.2f} |")
    memory = figures["memory"]
    deep_memory = figures["deep_memory"]
    if figures.get("one_file", {}).get("frames"):
        one_file += [
            "", f"The largest difference of frame "
            f"{figures['one_file']['frames'] - 1}'s image from ffmpeg's "
            f"accurate-rounding one: "
            f"{figures['one_file']['largest_difference']} level."]
    else:
        one_file = []
    lines += options + odd + deep + one_file + [
        "", f"**Memory**: peak resident memory at width 8192, medians of 7 "
        f"runs: {memory['short_kib']:.0f} KiB for {memory['short_rows']} "
        f"rows, {memory['tall_kib']:.0f} KiB for {memory['tall_rows']} rows "
        f"(single runs vary by about 150 KiB); 10-bit planes to the 16-bit "
        f"PPM: {deep_memory['short_kib']:.0f} KiB and "
        f"{deep_memory['tall_kib']:.0f} KiB."]
    if rates:
        lines += ["", "**In process** (`bench_convert`: the conversion as the "
                  "program runs it, row pair by row pair from planes in "
                  "memory straight into the output sink, written to "
                  "/dev/null; medians of 9 interleaved repetitions), against "
                  "libyuv's conversion of the same matrix and range, called "
                  "once per whole image:", "",
                  "| width | conversion | planejoin Mpixel/s | records path "
                  "Mpixel/s | libyuv | libyuv Mpixel/s | planejoin ÷ libyuv |",
                  "|---|---|---|---|---|---|---|"]
        for name, (rate, label) in sorted(
                rates.items(), key=lambda item: [int(x) for x in
                                                 item[0].split("/")[1:]]):
            if not name.startswith("planejoin_fastest/"):
                continue
            args = name.split("/", 1)[1]
            path, conversion = label.split(" ", 1)
            records = rates.get("planejoin_records/" + args, (0, ""))[0]
            peer, peer_name = rates.get("libyuv_whole_image/" + args, (0, "-"))
            width = args.split("/")[0]
            lines.append(
                f"| {width} | `{conversion}` | {rate:.0f} ({path}) | "
                f"{records:.0f} | `{peer_name}` | "
                + (f"{peer:.0f} | {rate / peer:.2f} |" if peer else "- | - |"))
    if form_rates:
        lines += ["", "**The other forms in process** (`bench_forms`, the "
                  "same way), against libyuv's nearest function for the same "
                  "form, matrix and range. libyuv has no RGB deeper than 8 "
                  "bits a component: its nearest for a deep image is AR30 "
                  "(10 bits a component in 4 bytes a pixel, where planejoin "
                  "writes 6), and from 10-bit planes it writes ARGB (4 bytes "
                  "a pixel, where planejoin writes 3):", "",
                  "| size | form | planejoin Mpixel/s | libyuv | libyuv "
                  "Mpixel/s | planejoin ÷ libyuv |", "|---|---|---|---|---|---|"]
        for name, (rate, label) in sorted(
                form_rates.items(), key=lambda item: [int(x) for x in
                                                      item[0].split("/")[1:]]):
            if not name.startswith("planejoin_form/"):
                continue
            args = name.split("/", 1)[1]
            path, form = label.split(" ", 1)
            peer, peer_name = form_rates.get("libyuv_form/" + args, (0, "-"))
            width = int(args.split("/")[0])
            size = f"{width}×{1080 if width == 1920 else 2160}"
            lines.append(f"| {size} | {form} | {rate:.0f} ({path}) | "
                         f"`{peer_name.split(',')[0]}` | " +
                         (f"{peer:.0f} | {rate / peer:.2f} |" if peer
                          else "- | - |"))
    return "\n".join(lines)


def each_path():
    """The README's table per vector path: the whole process against the
    floor on each sink, and in process against libyuv, the program held to
    each path the processor has by PLANEJOIN_MAX_PATH."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([python, str(root / "bench/whole_process.py"),
                        str(planejoin), "21"], check=True,
                       env={**os.environ, "RESULTS": out.name,
                            "ONLY": "paths"}, stdout=subprocess.DEVNULL)
        figures = json.loads(pathlib.Path(out.name).read_text())
    paths = figures["paths"]["names"]
    rates = medians_of("bench_convert", "--benchmark_filter=planejoin_path/"
                       "|libyuv_path/|libyuv_whole_image") or {}
    sinks = {"null": "/dev/null", "shm": "file on /dev/shm", "pipe": "pipe"}
    lines = [machine() + ".", "",
             "**Whole process** (`bench/whole_process.py`, ONLY=paths: "
             f"medians of {figures['repeats']} interleaved runs after a "
             "warm-up), planejoin's time ÷ the floor's, `cat` copying a file "
             "the size of the output from the page cache to the same sink "
             "(at most 1.1 is the aim):", "",
             "| size | sink | floor ms | " + " | ".join(
                 f"{path} `{conversion}`" for path in paths
                 for conversion in ("default", "-ccir601")) + " |",
             "|---|---|---|" + "---|" * (2 * len(paths))]
    for group in figures["paths"]["groups"]:
        floor = group["floor_ms"]
        lines.append(
            f"| {group['size'].replace('x', '×')} | {sinks[group['sink']]} | "
            f"{floor:.1f} | " + " | ".join(
                f"{group['ms'][f'{path} {conversion}'] / floor:.2f}"
                for path in paths for conversion in ("default", "-ccir601"))
            + " |")
    lines += ["", "**In process** (`bench_convert`, `planejoin_path`: row "
              "pair by row pair from planes in memory into the output sink, "
              "written to /dev/null; medians of 9 interleaved repetitions), "
              "Mpixel/s, and in brackets ÷ libyuv's conversion of the same "
              "matrix and range held to the same instruction set (its "
              "processor flags masked; it has no AVX-512 form of these, so "
              "the AVX-512 paths meet its fastest; at least 2 is the aim):",
              "", "| width | conversion | " +
              " | ".join(f"libyuv {path}" for path in paths) + " | " +
              " | ".join(paths) + " |",
              "|---|---|" + "---|" * (2 * len(paths))]
    cases = sorted({name.split("/", 2)[2] for name in rates
                    if name.startswith("planejoin_path/")},
                   key=lambda args: [int(x) for x in args.split("/")])
    for args in cases:
        peers = []
        cells = []
        conversion = "-"
        for path in paths:
            # Where libyuv cannot be held to a set (off x86), its fastest.
            peer = rates.get(f"libyuv_path/{path}/{args}",
                             rates.get(f"libyuv_whole_image/{args}", (0, "")))[0]
            rate, label = rates.get(f"planejoin_path/{path}/{args}", (0, ""))
            conversion = label.split(" ", 1)[1] if " " in label else conversion
            peers.append(f"{peer:.0f}" if peer else "-")
            cells.append(f"{rate:.0f} ({rate / peer:.2f})"
                         if rate and peer else f"{rate:.0f}" if rate else "-")
        lines.append(f"| {args.split('/')[0]} | `{conversion}` | "
                     + " | ".join(peers + cells) + " |")
    return "\n".join(lines + deep_each_path(paths))


def deep_each_path(paths):
    """The deep forms per vector path: the whole process of 10-bit 4:2:0
    planes against the floor, and every form in process against libyuv's
    nearest function held to the same instruction set."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([python, str(root / "bench/whole_process.py"),
                        str(planejoin), "21"], check=True,
                       env={**os.environ, "RESULTS": out.name,
                            "ONLY": "deep"}, stdout=subprocess.DEVNULL)
        figures = json.loads(pathlib.Path(out.name).read_text())
    sinks = {"null": "/dev/null", "shm": "file on /dev/shm", "pipe": "pipe"}
    lines = ["", "**Deep planes, whole process** (`bench/whole_process.py`, "
             f"ONLY=deep: medians of {figures['repeats']} interleaved runs "
             "after a warm-up): 10-bit 4:2:0 planes (`--pix-fmt=yuv420p10le "
             "--matrix=bt2020 -ccir601`) into the 8-bit, 10-bit and 16-bit "
             "PPM (`--out-depth=8`, the planes' own depth, "
             "`--out-depth=16`), planejoin's time ÷ the floor's, `cat` "
             "copying a file the size of each image to the same sink:", "",
             "| size | image | sink | floor ms | " +
             " | ".join(figures["deep_paths"]["names"]) + " |",
             "|---|---|---|---|" + "---|" * len(figures["deep_paths"]["names"])]
    for group in figures["deep_paths"]["groups"]:
        floor = group["floor_ms"]
        lines.append(
            f"| {group['size'].replace('x', '×')} | {group['image']} | "
            f"{sinks[group['sink']]} | {floor:.1f} | " + " | ".join(
                f"{group['ms'][path] / floor:.2f}"
                for path in figures["deep_paths"]["names"]) + " |")
    rates = medians_of("bench_forms", "--benchmark_filter=planejoin_path/"
                       "|libyuv_path/") or {}
    forms = {}
    for name, (rate, label) in rates.items():
        if name.startswith("planejoin_path/"):
            path, width, case = name.split("/")[1:]
            forms.setdefault(int(case), label.split(" ", 1)[1])
    lines += ["", "**The deep forms in process** (`bench_forms`, "
              "`planejoin_path` against `libyuv_path`: row pair by row pair "
              "into the output sink, written to /dev/null; libyuv's nearest "
              "function called once per whole image, its processor flags "
              "masked to the same instruction set; medians of 9 interleaved "
              "repetitions), planejoin's time ÷ libyuv's at 1920×1080 / "
              "3840×2160 (at most 0.67 is the aim; libyuv writes 4 bytes a "
              "pixel where planejoin writes 3 or 6):", "",
              "| form | " + " | ".join(paths) + " |",
              "|---|" + "---|" * len(paths)]
    for case in sorted(forms):
        cells = []
        for path in paths:
            shares = []
            for width in (1920, 3840):
                ours = rates.get(f"planejoin_path/{path}/{width}/{case}",
                                 (0, ""))[0]
                theirs = rates.get(f"libyuv_path/{path}/{width}/{case}",
                                   (0, ""))[0]
                shares.append(f"{theirs / ours:.2f}" if ours and theirs
                              else "-")
            cells.append(" / ".join(shares))
        lines.append(f"| {forms[case]} | " + " | ".join(cells) + " |")
    return lines


def interpolated_chroma():
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([python, str(root / "bench/whole_process.py"),
                        str(planejoin), "21"], check=True,
                       env={**os.environ, "RESULTS": out.name,
                            "ONLY": "chroma"}, stdout=subprocess.DEVNULL)
        figures = json.loads(pathlib.Path(out.name).read_text())
    rates = medians_of("bench_chroma") or {}
    lines = ["**Interpolated chroma** (`--chroma=bilinear`), in process "
             "(`bench_chroma`, medians of 9 interleaved repetitions; "
             "BT.709 studio range, 4:2:0, sited left), in Mpixel/s: "
             "planejoin's row stages over planes in memory into the "
             "program's sink (as the nearest conversion is measured), and "
             "the whole conversion reading the planes through stdio from "
             "memory streams:", "",
             "| size | planejoin | reading through stdio | libyuv "
             "`I420ToRGB24MatrixFilter` (bilinear) | planejoin ÷ libyuv | "
             "zimg (planar RGB) | planejoin ÷ zimg |",
             "|---|---|---|---|---|---|---|"]
    for width, height in ((1920, 1080), (3840, 2160)):
        ours = rates.get(f"planejoin_bilinear/{width}", (0, ""))[0]
        reading = rates.get(f"planejoin_bilinear_reading/{width}", (0, ""))[0]
        libyuv = rates.get(f"libyuv_bilinear/{width}", (0, ""))[0]
        zimg = rates.get(f"zimg_bilinear/{width}", (0, ""))[0]
        cell = lambda theirs: (f"{theirs:.0f} | **{ours / theirs:.1f}**"
                               if theirs else "- | -")
        lines.append(f"| {width}×{height} | {ours:.0f} | {reading:.0f} | "
                     f"{cell(libyuv)} | {cell(zimg)} |")
    lines += ["", "The whole process (`bench/whole_process.py`, ONLY=chroma: "
              f"medians of {figures['repeats']} interleaved runs; ffmpeg's "
              "test picture, `--matrix=bt709 -ccir601`), in ms:", "",
              "| size | sink | floor | nearest | bilinear | ÷ nearest | "
              "÷ floor | ffmpeg zscale | zscale ÷ planejoin |",
              "|---|---|---|---|---|---|---|---|---|"]
    sinks = {"null": "/dev/null", "shm": "file on /dev/shm", "pipe": "pipe"}
    for g in figures["chroma"]:
        peer = (f"{g['zscale_ms']:.1f} | **{g['zscale_ms'] / g['bilinear_ms']:.1f}**"
                if g["zscale_ms"] else "- | -")
        lines.append(
            f"| {g['size'].replace('x', '×')} | {sinks[g['sink']]} | "
            f"{g['floor_ms']:.1f} | {g['nearest_ms']:.1f} | "
            f"{g['bilinear_ms']:.1f} | "
            f"**{g['bilinear_ms'] / g['nearest_ms']:.2f}** | "
            f"**{g['bilinear_ms'] / g['floor_ms']:.2f}** | {peer} |")
    m = figures["chroma_memory"]
    lines += ["", f"Peak resident memory at width 8192: {m['short_kib']:.0f} "
              f"KiB for {m['short_rows']} rows, {m['tall_kib']:.0f} KiB for "
              f"{m['tall_rows']}."]
    return "\n".join(lines)


def accuracy():
    result = subprocess.run([python, str(root / "bench/accuracy.py"),
                             str(build)], capture_output=True, text=True,
                            check=True)
    return ("Measured on the all-combination plane set, a 4096×4096 image "
            "whose 2×2 blocks hold every (Y, U, V) once, against the "
            "real-number conversion rounded to nearest "
            "(`bench/accuracy.py build`, with Debian's libyuv-dev and ffmpeg "
            "5.1; the classic conversion is held to BT.601):\n\n" +
            result.stdout.strip())


def block_pattern(name):
    return re.compile(rf"(<!-- figures: {re.escape(name)} -->\n).*?"
                      r"(<!-- /figures -->)", re.S)


def main():
    makers = {"accuracy": accuracy, "faults": fault_injection,
              "interpolated chroma": interpolated_chroma,
              "many frames": many_frames, "images into files": png_output,
              "png writer": png_writer, "each path": each_path,
              "performance": lambda: performance(whole_process(), in_process(),
                                                 forms_in_process())}
    only = [name for name in os.environ.get("FIGURES", "").split(",") if name]
    pages = {page: page.read_text()
             for page in [*(docs.parent / "README.md",) * (docs.parent /
                                                           "README.md").exists(),
                          *sorted(docs.glob("*.md"))]}
    for name, make in makers.items():
        if only and name not in only:
            continue
        pattern = block_pattern(name)
        page = next((p for p, text in pages.items() if pattern.search(text)),
                    None)
        if page is None:
            raise SystemExit(f"no page in {docs} has a block for {name}")
        body = make()
        pages[page] = pattern.sub(
            lambda m: m.group(1) + body + "\n" + m.group(2), pages[page])
        page.write_text(pages[page])
        print(f"{name}: figures written into {page}")


main()
