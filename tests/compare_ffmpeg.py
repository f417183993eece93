#!/usr/bin/python3
"""--compare against ffmpeg's own psnr and ssim filters, and a model.

Usage: compare_ffmpeg.py <planejoin binary> [--table]

Pairs of clips are made with ffmpeg from testsrc2 (a clip, and the same
noisy, blurred, shifted by four columns, and untouched) in every form the
comparison reads differently: 8-bit 4:2:0, 4:2:2 and 4:4:4, 10, 12 and
16-bit, an odd size (65x49, read as --odd=keep, and as Y4M), nv12 and
p010le from one file, Y4M files of 8 and 10 bits, and a Y4M file against a
raw one. Each pair goes through planejoin --compare=B --frame=all
--report=... and through ffmpeg -i A -i B -lavfi
"[0][1]psnr=stats_file=...;[0][1]ssim=stats_file=..." (the figures read
from the filters' frame metadata, which keeps six places). Every frame's
PSNR, per plane and for all, must be within 0.01 dB of ffmpeg's (infinite
where ffmpeg's is), its SSIM within 1e-5; the JSON and CSV reports are read
back with Python's json and csv modules and must agree with each other.
A numpy model of both metrics, written here from their formulas (the mean
squared error; SSIM over 8x8 windows stepped by 4 in whole 4x4 blocks with
the constants (0.01 peak)^2 and (0.03 peak)^2 scaled by the window), must
agree as closely. With --table, the largest differences of each form are
printed as a Markdown table. Exits 77 (skipped) where ffmpeg is missing.
"""
import csv
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy

binary = os.path.realpath(sys.argv[1])
table = "--table" in sys.argv[2:]
ffmpeg = shutil.which("ffmpeg")
if ffmpeg is None:
    print("ffmpeg is missing", file=sys.stderr)
    sys.exit(77)

FRAMES = 3
DISTORTIONS = {
    "noise": "noise=alls=14:allf=t+u",
    "blur": "gblur=sigma=1.2",
    # In RGB, which crops and pads odd sizes exactly.
    "shifted": "format=rgb24,crop=iw-4:ih:4:0,pad=iw+4:ih:0:0",
    "identical": None,
}

# name: (ffmpeg's pix_fmt, size, how planejoin and ffmpeg read the files)
FORMS = {
    "yuv420p": ("yuv420p", "352x288", "raw"),
    "yuv422p": ("yuv422p", "352x288", "raw"),
    "yuv444p": ("yuv444p", "176x144", "raw"),
    "yuv420p10le": ("yuv420p10le", "352x288", "raw"),
    "yuv444p12le": ("yuv444p12le", "176x144", "raw"),
    "yuv420p16le": ("yuv420p16le", "176x144", "raw"),
    "odd 65x49": ("yuv420p", "65x49", "raw"),
    "nv12": ("nv12", "352x288", "raw"),
    "p010le": ("p010le", "176x144", "raw"),
    "y4m 8-bit": ("yuv420p", "352x288", "y4m"),
    "y4m 10-bit": ("yuv420p10le", "176x144", "y4m"),
    "y4m odd 65x49": ("yuv422p", "65x49", "y4m"),
    "y4m against raw": ("yuv420p", "176x144", "mixed"),
}

PSNR_TOLERANCE = 0.01
SSIM_TOLERANCE = 1e-5
KEYS = ("y", "u", "v", "all")


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def raw_input(pix_fmt, size, name):
    return ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", name]


def make_clip(folder, form, distortion):
    """Source and distorted clip of a form; their names."""
    pix_fmt, size, kind = FORMS[form]
    source = folder / f"source.{pix_fmt}.{size}.yuv"
    if not source.exists():
        width, height = map(int, size.split("x"))
        # testsrc2 draws even sizes: an odd one is cut from the next even
        # size up, in RGB so that the cut keeps the odd size.
        run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
             f"testsrc2=size={width + width % 2}x{height + height % 2}:"
             f"rate=25,format=rgb24,crop={width}:{height}:0:0",
             "-frames:v", str(FRAMES),
             "-pix_fmt", pix_fmt, "-f", "rawvideo", str(source)])
    other = folder / f"{distortion}.{pix_fmt}.{size}.yuv"
    if not other.exists():
        if DISTORTIONS[distortion] is None:
            shutil.copyfile(source, other)
        else:
            run([ffmpeg, "-v", "error", "-y",
                 *raw_input(pix_fmt, size, str(source)),
                 "-vf", DISTORTIONS[distortion], "-pix_fmt", pix_fmt,
                 "-f", "rawvideo", str(other)])
    names = [source, other]
    if kind in ("y4m", "mixed"):
        y4m = []
        for clip in names[: 1 if kind == "mixed" else 2]:
            out = clip.with_suffix(".y4m")
            run([ffmpeg, "-v", "error", "-y", *raw_input(pix_fmt, size,
                                                        str(clip)),
                 "-strict", "-1", "-f", "yuv4mpegpipe", str(out)])
            y4m.append(out)
        names = y4m + names[len(y4m):]
    return names


def ffmpeg_figures(form, a, b, folder, c_code):
    """Every frame's figures as ffmpeg's filters give them: with its SIMD
    code, or its C code alone (-cpuflags 0)."""
    pix_fmt, size, kind = FORMS[form]
    inputs = []
    for name in (a, b):
        inputs += (["-i", str(name)] if name.suffix == ".y4m"
                   else raw_input(pix_fmt, size, str(name)))
    psnr_meta, ssim_meta = folder / "psnr.meta", folder / "ssim.meta"
    # The filters take no p010; left to itself ffmpeg would measure it as
    # 16-bit samples (yuv420p16le). Its own form, shifted down, is the
    # 10-bit one.
    head = ("[0]format=yuv420p10le[a];[1]format=yuv420p10le[b];[a][b]"
            if pix_fmt == "p010le" else "[0][1]")
    graph = (f"{head}psnr=stats_file={folder / 'p.log'},"
             f"metadata=mode=print:file={psnr_meta};"
             f"{head.replace('[a]', '[c]').replace('[b]', '[d]')}"
             f"ssim=stats_file={folder / 's.log'},"
             f"metadata=mode=print:file={ssim_meta}")
    run([ffmpeg, "-v", "error", "-y", *(["-cpuflags", "0"] if c_code else []),
         *inputs, "-lavfi", graph, "-f", "null", "-"])
    frames = []
    for text, prefix, names in (
            (psnr_meta.read_text(), "lavfi.psnr.psnr", ("y", "u", "v")),
            (ssim_meta.read_text(), "lavfi.ssim", ("Y", "U", "V"))):
        k = -1
        for line in text.splitlines():
            if line.startswith("frame:"):
                k += 1
                if len(frames) <= k:
                    frames.append({"psnr": {}, "ssim": {}})
                continue
            key, value = line.split("=")
            metric = "psnr" if prefix.startswith("lavfi.psnr") else "ssim"
            for i, n in enumerate(names):
                if key == f"{prefix}.{n}":
                    frames[k][metric][KEYS[i]] = float(value)
            if key in (f"{prefix}_avg", "lavfi.ssim.All"):
                frames[k][metric]["all"] = float(value)
    # The stats files the filters write say the same, to their places.
    stats = (folder / "p.log").read_text().splitlines()
    assert len(stats) == len(frames) == FRAMES, (len(stats), len(frames))
    return frames


def planejoin_figures(form, a, b, folder):
    pix_fmt, size, kind = FORMS[form]
    width, height = size.split("x")
    args = [binary, f"--compare={b}", "--frame=all"]
    json_name, csv_name = folder / "r.json", folder / "r.csv"
    if a.suffix == ".y4m":
        operands = [str(a)]
    else:
        operands = [f"--pix-fmt={pix_fmt}", "--odd=keep", str(a), width,
                    height]
    out = run(args + operands + [f"--report={json_name}"]).stdout.decode()
    run(args + operands + [f"--report={csv_name}"])
    report = json.loads(json_name.read_text())
    with open(csv_name, newline="") as f:
        rows = list(csv.DictReader(f))
    assert rows[0].keys() == {"frame", "psnr_y", "psnr_u", "psnr_v",
                              "psnr_all", "ssim_y", "ssim_u", "ssim_v",
                              "ssim_all"}, rows[0].keys()
    assert [r["frame"] for r in rows] == [str(k) for k in range(FRAMES)] + [
        "mean", "min", "harmonic_mean"], [r["frame"] for r in rows]
    for k, entry in enumerate(report["frames"]):
        assert entry["frame"] == k
        for metric in ("psnr", "ssim"):
            for key in KEYS:
                value = entry[metric][key]
                field = float(rows[k][f"{metric}_{key}"])
                if value is None:  # JSON's null: infinite PSNR
                    assert metric == "psnr" and field == math.inf, (
                        k, metric, key, field)
                    entry[metric][key] = math.inf
                else:
                    assert abs(field - value) < 1e-6, (k, metric, key)
    assert out.count("\nframe ") + out.startswith("frame ") == FRAMES, out
    return report["frames"]


def planes_of(name, form):
    """The frames' planes as numpy arrays of their samples."""
    pix_fmt, size, kind = FORMS[form]
    width, height = map(int, size.split("x"))
    data = name.read_bytes()
    if name.suffix == ".y4m":
        at = data.index(b"\n") + 1
        frames_data = []
        while at < len(data):
            at = data.index(b"\n", at) + 1  # the FRAME line
            frames_data.append(at)
            at += frame_bytes(pix_fmt, width, height)
    else:
        step = frame_bytes(pix_fmt, width, height)
        frames_data = [k * step for k in range(len(data) // step)]
    deep = bits_of(pix_fmt) > 8
    kind_of = numpy.dtype("<u2") if deep else numpy.uint8
    cw, ch = chroma_size(pix_fmt, width, height)
    out = []
    for at in frames_data:
        samples = numpy.frombuffer(data, kind_of, offset=at,
                                   count=width * height + 2 * cw * ch)
        y = samples[:width * height].reshape(height, width)
        rest = samples[width * height:]
        if pix_fmt in ("nv12", "p010le"):
            pairs = rest.reshape(ch, cw, 2)
            u, v = pairs[:, :, 0], pairs[:, :, 1]
            if pix_fmt == "p010le":
                y, u, v = y >> 6, u >> 6, v >> 6
        else:
            u = rest[:cw * ch].reshape(ch, cw)
            v = rest[cw * ch:].reshape(ch, cw)
        out.append([p.astype(numpy.int64) for p in (y, u, v)])
    return out


def chroma_size(pix_fmt, width, height):
    if "444" in pix_fmt:
        return width, height
    cw = (width + 1) // 2
    return cw, (height + 1) // 2 if "420" in pix_fmt or pix_fmt in (
        "nv12", "p010le") else height


def frame_bytes(pix_fmt, width, height):
    cw, ch = chroma_size(pix_fmt, width, height)
    deep = bits_of(pix_fmt) > 8
    return (width * height + 2 * cw * ch) * (2 if deep else 1)


def bits_of(pix_fmt):
    return {"yuv420p10le": 10, "yuv444p12le": 12, "yuv420p16le": 16,
            "p010le": 10}.get(pix_fmt, 8)


def model_figures(form, a, b):
    """PSNR and SSIM of every frame, straight from the formulas."""
    pix_fmt = FORMS[form][0]
    peak = (1 << bits_of(pix_fmt)) - 1
    c1 = round(0.0001 * peak * peak * 64)
    c2 = round(0.0009 * peak * peak * 64 * 63)
    frames = []
    for pa, pb in zip(planes_of(a, form), planes_of(b, form)):
        mse, ssim, counts = [], [], []
        for p, q in zip(pa, pb):
            counts.append(p.size)
            mse.append(float(((p - q) ** 2).sum()) / p.size)
            h, w = p.shape[0] // 4 * 4, p.shape[1] // 4 * 4
            # 4x4 block sums, then 2x2 of them: the 8x8 windows at a step of 4.
            def blocks(x):
                x = x[:h, :w].astype(numpy.float64)
                return x.reshape(h // 4, 4, w // 4, 4).sum(axis=(1, 3))
            def windows(x):
                return x[:-1, :-1] + x[1:, :-1] + x[:-1, 1:] + x[1:, 1:]
            s1, s2 = windows(blocks(p)), windows(blocks(q))
            ss = windows(blocks(p * p + q * q))
            s12 = windows(blocks(p * q))
            variances = ss * 64 - s1 * s1 - s2 * s2
            covariance = s12 * 64 - s1 * s2
            ssim.append(float(((2 * s1 * s2 + c1) * (2 * covariance + c2) /
                               ((s1 * s1 + s2 * s2 + c1) *
                                (variances + c2))).mean()))
        weights = [c / sum(counts) for c in counts]
        mse_all = sum(m * w for m, w in zip(mse, weights))
        psnr = [10 * math.log10(peak * peak / m) if m else math.inf
                for m in mse + [mse_all]]
        frames.append({"psnr": dict(zip(KEYS, psnr)),
                       "ssim": dict(zip(KEYS, ssim + [sum(
                           s * w for s, w in zip(ssim, weights))]))})
    return frames


def differences(ours, theirs, form):
    """The largest PSNR and SSIM differences over every frame and plane;
    infinite PSNR must meet infinite."""
    worst = {"psnr": 0.0, "ssim": 0.0}
    assert len(ours) == len(theirs), (form, len(ours), len(theirs))
    for mine, other in zip(ours, theirs):
        for metric in worst:
            for key in KEYS:
                x, y = mine[metric][key], other[metric][key]
                if math.isinf(x) or math.isinf(y):
                    assert x == y, (metric, key, x, y)
                    continue
                worst[metric] = max(worst[metric], abs(x - y))
    return worst


def simd_pads(form):
    """Whether ffmpeg's SSE4 end of an 8-bit SSIM line, four windows at a
    time, runs past a plane's last window: it adds those windows' figures
    (made of whatever its sums hold there) and takes them off again in
    single precision, which loses what is below their size's precision."""
    pix_fmt, size, kind = FORMS[form]
    if bits_of(pix_fmt) > 8:
        return False  # deeper samples take its C code
    width, height = map(int, size.split("x"))
    chroma = chroma_size(pix_fmt, width, height)[0]
    return any((w // 4 - 1) % 4 != 0 for w in (width, chroma))


def main():
    failures = []
    rows = []
    zero = {"psnr": 0.0, "ssim": 0.0}
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        for form in FORMS:
            worst = {"ffmpeg": dict(zero), "ffmpeg C": dict(zero),
                     "model": dict(zero)}
            for distortion in DISTORTIONS:
                a, b = make_clip(folder, form, distortion)
                ours = planejoin_figures(form, a, b, folder)
                references = {
                    "ffmpeg": ffmpeg_figures(form, a, b, folder, False),
                    "ffmpeg C": ffmpeg_figures(form, a, b, folder, True),
                    "model": model_figures(form, a, b)}
                for source, reference in references.items():
                    found = differences(ours, reference, form)
                    for metric in zero:
                        worst[source][metric] = max(worst[source][metric],
                                                    found[metric])
                if distortion == "identical":
                    assert all(f["psnr"][k] == math.inf and
                               f["ssim"][k] == 1.0 for f in ours
                               for k in KEYS), ours
            rows.append((form, worst))
            for source, figures in worst.items():
                ssim_held = source != "ffmpeg" or not simd_pads(form)
                if (figures["psnr"] > PSNR_TOLERANCE or
                        (ssim_held and figures["ssim"] > SSIM_TOLERANCE)):
                    failures.append(f"{form}: against {source}, PSNR "
                                    f"{figures['psnr']:.2g} dB, SSIM "
                                    f"{figures['ssim']:.2g} apart")
    if table:
        print("| form | PSNR vs ffmpeg (dB) | SSIM vs ffmpeg | "
              "SSIM vs ffmpeg's C code | PSNR vs model (dB) | SSIM vs model |")
        print("|---|---|---|---|---|---|")
        for form, w in rows:
            print(f"| {form} | {max(w['ffmpeg']['psnr'], w['ffmpeg C']['psnr']):.1e} "
                  f"| {w['ffmpeg']['ssim']:.1e}{' *' if simd_pads(form) else ''} "
                  f"| {w['ffmpeg C']['ssim']:.1e} "
                  f"| {w['model']['psnr']:.1e} | {w['model']['ssim']:.1e} |")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


sys.exit(main())
