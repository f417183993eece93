#!/usr/bin/python3
"""Holds the warnings of a wrong form or size to real pictures.

Usage: depth_rules.py <planejoin binary> <photo> [picture]

ffmpeg makes a frame of several pictures (its test patterns, colour bars, a
fractal, plain black and white, the photo given, and the photo panned and
woven into the two fields of an interlaced frame; with `picture`, that one
alone: testsrc2, bars, fractal, black, white, photo or interlaced), each as
it is, darker and brighter, in every form planejoin reads, full and limited
range. Each frame, as one .yuv file and, where planar, as plane files, of
the frame alone and of it twice (files of more frames are whole frames of
more forms, for more rules to look at), is converted with its own form and
size: no word may appear (no false alarm), and the status must be 0. Then
the mix-ups the warnings are for, made from the same frames, alone and
twice: 10-bit planes read as 8-bit, 12 and 16-bit; NV12 and NV21
read as I420, I420 as NV12 and NV21, P016 as 16-bit planes and the reverse;
P010 and P016 read as 8-bit; 10-bit planes given as p010le; half the width
and height given, and the width and height swapped. Each must be named
with the form or size that fits and status 2, wherever the picture can
show it: a frame whose every plane is one sample (black, white) shows no
mix-up of form or size but those of depth, and is counted apart, as are
the sizes of interlaced frames, whose field rows match two along as a
picture twice as wide would. NV12
given as NV21 is counted as what no rule can tell. Prints how many inputs
were tried and how many alarms were raised, and for each mix-up how many
were named; exits 77 (skipped) where ffmpeg is missing.
"""
import hashlib
import itertools
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

binary = os.path.realpath(sys.argv[1])
photo = os.path.realpath(sys.argv[2])
only = sys.argv[3] if len(sys.argv) > 3 else None
ffmpeg = shutil.which("ffmpeg")
if ffmpeg is None:
    print("skipped: ffmpeg is not installed")
    sys.exit(77)

WIDTH, HEIGHT = 176, 144
# Each picture: ffmpeg's input, and filters before the frame is made.
SOURCES = {
    "testsrc2": (["-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}"],
                 ""),
    "bars": (["-f", "lavfi", "-i", f"smptehdbars=size={WIDTH}x{HEIGHT}"], ""),
    "fractal": (["-f", "lavfi", "-i", f"mandelbrot=size={WIDTH}x{HEIGHT}"],
                ""),
    "black": (["-f", "lavfi", "-i", f"color=black:size={WIDTH}x{HEIGHT}"],
              ""),
    "white": (["-f", "lavfi", "-i", f"color=white:size={WIDTH}x{HEIGHT}"],
              ""),
    "photo": (["-i", photo], ""),
    # A pan of 24 samples a field.
    "interlaced": (["-loop", "1", "-i", photo],
                   f"scale={4 * WIDTH}:{HEIGHT},"
                   f"crop={WIDTH}:{HEIGHT // 2}:x='n*24':y=0,"
                   "tinterlace=mode=merge,"),
}
LIGHTS = {"as it is": "", "darker": "eq=brightness=-0.4,",
          "brighter": "eq=brightness=0.4,"}
# (form, layout's chroma divisors, bytes a sample, planar)
FORMS = [("yuv420p", 2, 2, 1, True), ("yuv422p", 2, 1, 1, True),
         ("yuv444p", 1, 1, 1, True), ("yuvj420p", 2, 2, 1, True),
         ("yuvj422p", 2, 1, 1, True), ("yuvj444p", 1, 1, 1, True),
         ("nv12", 2, 2, 1, False), ("nv21", 2, 2, 1, False),
         ("p010le", 2, 2, 2, False), ("p016le", 2, 2, 2, False)]
for bits in (9, 10, 12, 14, 16):
    for layout, across, down in (("420", 2, 2), ("422", 2, 1),
                                 ("444", 1, 1)):
        FORMS.append((f"yuv{layout}p{bits}le", across, down, 2, True))
SIZE = [str(WIDTH), str(HEIGHT)]
HALF = [str(WIDTH // 2), str(HEIGHT // 2)]
SWAPPED = [str(HEIGHT), str(WIDTH)]
RIGHT_SIZE = rf"\b{WIDTH} {HEIGHT}$"
# The mix-ups: the form of the frame, how it is read, and what the warning
# must name. Frames of one file, but for the depth mix-ups (plane files).
MIXUPS = [
    ("10-bit planes read as 8-bit", "yuv420p10le", [], SIZE, True,
     "give --pix-fmt=yuv420p10le$"),
    ("10-bit planes read as 12-bit", "yuv420p10le",
     ["--pix-fmt=yuv420p12le"], SIZE, True, "give --pix-fmt=yuv420p10le$"),
    ("10-bit planes read as 16-bit", "yuv420p10le",
     ["--pix-fmt=yuv420p16le"], SIZE, True, "give --pix-fmt=yuv420p10le$"),
    ("NV12 read as I420", "nv12", [], SIZE, False,
     r"U and V samples in turn.*give --pix-fmt=nv12 "),
    ("NV21 read as I420", "nv21", [], SIZE, False,
     r"U and V samples in turn.*give --pix-fmt=nv12 "),
    ("I420 read as NV12", "yuv420p", ["--pix-fmt=nv12"], SIZE, False,
     "give --pix-fmt=yuv420p$"),
    ("I420 read as NV21", "yuv420p", ["--pix-fmt=nv21"], SIZE, False,
     "give --pix-fmt=yuv420p$"),
    ("P016 read as 16-bit planes", "p016le", ["--pix-fmt=yuv420p16le"],
     SIZE, False, "give --pix-fmt=p016le$"),
    ("16-bit planes read as P016", "yuv420p16le", ["--pix-fmt=p016le"],
     SIZE, False, "give --pix-fmt=yuv420p16le$"),
    ("P010 read as 8-bit", "p010le", [], SIZE, False,
     r"two-byte samples.*give --pix-fmt=p01[06]le"),
    ("P016 read as 8-bit", "p016le", [], SIZE, False,
     r"two-byte samples.*give --pix-fmt=p01[06]le"),
    ("10-bit planes read as P010", "yuv420p10le", ["--pix-fmt=p010le"], SIZE,
     False, r"as where the value is in the low bits"),
    ("half the width and height", "yuv420p", [], HALF, False, RIGHT_SIZE),
    ("half the width and height, 10-bit", "yuv420p10le",
     ["--pix-fmt=yuv420p10le"], HALF, False, RIGHT_SIZE),
    ("half the width and height, NV12", "nv12", ["--pix-fmt=nv12"], HALF,
     False, RIGHT_SIZE),
    ("width and height swapped", "yuv420p", [], SWAPPED, False, RIGHT_SIZE),
    ("width and height swapped, 4:4:4 16-bit", "yuv444p16le",
     ["--pix-fmt=yuv444p16le"], SWAPPED, False, RIGHT_SIZE),
]
# The depth mix-ups, named even in frames of one sample a plane.
DEPTH = {m[0] for m in MIXUPS[:3]}
# What no rule tells: the image is as asked, and no word is said.
UNTOLD = [("NV12 read as NV21", "nv12", ["--pix-fmt=nv21"]),
          ("NV21 read as NV12", "nv21", ["--pix-fmt=nv12"])]


def frame(source, light, form, folder, range_name):
    """One frame of `source` in `form` as one raw file, named without the
    form, since a form in the name is taken as given."""
    tag = hashlib.sha1(form.encode()).hexdigest()[:8]
    out = folder / f"{source}-{tag}.yuv"
    full = "full" if form.startswith("yuvj") or range_name == "pc" else "tv"
    given, before = SOURCES[source]
    subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", *given,
                    "-frames:v", "1", "-vf",
                    f"{before}scale={WIDTH}:{HEIGHT}:out_range={full},"
                    f"{LIGHTS[light]}format={form}", "-f", "rawvideo",
                    str(out)],
                   check=True)
    return out


def twice(raw, folder):
    """A file of the frame twice: files of more frames are whole frames of
    more forms, for more rules to look at."""
    out = folder / f"twice-{raw.name}"
    out.write_bytes(raw.read_bytes() * 2)
    return out


def split(raw, across, down, sample, folder, frames=1):
    """The planes of a planar frame as plane files, the frame `frames`
    times; their base name."""
    data = raw.read_bytes()
    luma = WIDTH * HEIGHT * sample
    chroma = (WIDTH // across) * (HEIGHT // down) * sample
    base = folder / "planes"
    base.with_suffix(".Y").write_bytes(data[:luma] * frames)
    base.with_suffix(".U").write_bytes(data[luma:luma + chroma] * frames)
    base.with_suffix(".V").write_bytes(
        data[luma + chroma:luma + 2 * chroma] * frames)
    return base


def flat(raw, form):
    """Whether every plane of the frame is one sample repeated (the luma
    and chroma of 4:2:0 frames, planar or in pairs)."""
    data = raw.read_bytes()
    sample = 2 if form.startswith("p0") or form.endswith("le") else 1
    luma = WIDTH * HEIGHT * sample
    chroma = data[luma:]
    if not form.startswith(("nv", "p0")):
        half = len(chroma) // 2
        parts = [data[:luma], chroma[:half], chroma[half:]]
    else:
        parts = [data[:luma], chroma[0::2 * sample], chroma[sample::2 * sample]]
    return all(len(set(part[i:i + sample] for i in range(0, len(part),
                                                          sample))) == 1
               for part in parts)


def run(args):
    result = subprocess.run([binary, *args], capture_output=True,
                            check=False)
    return result.returncode, result.stderr.decode(errors="replace")


def main():
    tried = 0
    false_alarms = []
    # Per mix-up: tried, named, frames that show none, interlaced frames
    # tried and named; misnamed cases.
    named = {m[0]: [0, 0, 0, 0, 0] for m in MIXUPS}
    untold = {u[0]: [0, 0] for u in UNTOLD}
    missed = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for source in [only] if only else SOURCES:
            for light in LIGHTS:
                for range_name in ("tv", "pc"):
                    for form, across, down, sample, planar in FORMS:
                        if form.startswith("yuvj") and range_name == "tv":
                            continue
                        raw = frame(source, light, form, folder, range_name)
                        for frames in (1, 2):
                            one = raw if frames == 1 else twice(raw, folder)
                            inputs = [["--one-file", str(one)]]
                            if planar:
                                inputs.append([str(split(raw, across, down,
                                                         sample, folder,
                                                         frames))])
                            for operands in inputs:
                                tried += 1
                                status, err = run([f"--pix-fmt={form}",
                                                   *operands, *SIZE])
                                if status != 0 or err.strip():
                                    kind = ("planes" if len(operands) == 1
                                            else "file")
                                    false_alarms.append(
                                        f"{source}, {light}, {range_name}, "
                                        f"{form} {kind} of {frames}: status "
                                        f"{status}: {err.strip()}")
                    for (kind, form, options, size, as_planes,
                         want), frames in itertools.product(MIXUPS, (1, 2)):
                        raw = frame(source, light, form, folder, range_name)
                        one = raw if frames == 1 else twice(raw, folder)
                        operands = ([str(split(raw, 2, 2, 2, folder, frames))]
                                    if as_planes else ["--one-file", str(one)])
                        status, err = run([*options, *operands, *size])
                        caught = status == 2 and re.search(want, err,
                                                           re.M) is not None
                        counts = named[kind]
                        if source == "interlaced" and size != SIZE:
                            counts[3] += 1
                            counts[4] += caught
                        elif kind not in DEPTH and flat(raw, form):
                            counts[2] += 1
                        else:
                            counts[0] += 1
                            counts[1] += caught
                            if not caught:
                                missed.append(
                                    f"{kind}: {source}, {light}, {range_name}"
                                    f", {frames} frames: status {status}: "
                                    f"{err.strip()}")
                    for (kind, form, options), frames in itertools.product(
                            UNTOLD, (1, 2)):
                        raw = frame(source, light, form, folder, range_name)
                        one = raw if frames == 1 else twice(raw, folder)
                        status, err = run([*options, "--one-file", str(one),
                                           *SIZE])
                        untold[kind][0] += 1
                        untold[kind][1] += status == 0 and not err.strip()
    print(f"{tried} inputs of the right form and size tried, "
          f"{len(false_alarms)} false alarms")
    for alarm in false_alarms:
        print("  " + alarm)
    for kind, (cases, caught, plain, laced, laced_caught) in named.items():
        line = f"{kind}: {caught} of {cases} named"
        if plain:
            line += f"; {plain} of frames of one sample a plane, untold"
        if laced:
            line += f"; interlaced: {laced_caught} of {laced} named"
        print(line)
    for kind, (cases, quiet) in untold.items():
        print(f"{kind}: {quiet} of {cases} as asked without a word "
              f"(only the colours tell)")
    for miss in missed:
        print("  missed " + miss)
    return 1 if false_alarms or missed else 0


sys.exit(main())
