#!/usr/bin/python3
"""Holds the warnings of a wrong sample depth to real pictures.

Usage: depth_rules.py <planejoin binary> <photo> [picture]

ffmpeg makes a frame of several pictures (its test patterns, colour bars, a
fractal, plain black and white, and the photo given; with `picture`, that
one alone: testsrc2, bars, fractal, black, white or photo), each as it is,
darker
and brighter, in every form planejoin reads, full and limited range. Each
frame, as one .yuv file and, where planar, as plane files, is converted
with its own form: no depth warning may appear (no false alarm), and the
status must be 0. Then the mix-ups the warnings are for, on the same
pictures' 10-bit frames: read as 8-bit, and as 12 and 16-bit, each must be
named with the form that fits and status 2. Prints how many inputs were
tried and how many alarms each kind raised; exits 77 (skipped) where
ffmpeg is missing.
"""
import os
import pathlib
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
SOURCES = {
    "testsrc2": ["-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}"],
    "bars": ["-f", "lavfi", "-i", f"smptehdbars=size={WIDTH}x{HEIGHT}"],
    "fractal": ["-f", "lavfi", "-i", f"mandelbrot=size={WIDTH}x{HEIGHT}"],
    "black": ["-f", "lavfi", "-i", f"color=black:size={WIDTH}x{HEIGHT}"],
    "white": ["-f", "lavfi", "-i", f"color=white:size={WIDTH}x{HEIGHT}"],
    "photo": ["-i", photo],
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
WARNINGS = ("like", "no sample above")


def frame(source, light, form, folder, range_name):
    """One frame of `source` in `form` as one raw file."""
    out = folder / f"{source}-{form}.yuv"
    full = "full" if form.startswith("yuvj") or range_name == "pc" else "tv"
    subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", *SOURCES[source],
                    "-frames:v", "1", "-vf",
                    f"scale={WIDTH}:{HEIGHT}:out_range={full},{LIGHTS[light]}"
                    f"format={form}", "-f", "rawvideo", str(out)],
                   check=True)
    return out


def split(raw, across, down, sample, folder):
    """The planes of a planar frame as plane files; their base name."""
    data = raw.read_bytes()
    luma = WIDTH * HEIGHT * sample
    chroma = (WIDTH // across) * (HEIGHT // down) * sample
    base = folder / "planes"
    base.with_suffix(".Y").write_bytes(data[:luma])
    base.with_suffix(".U").write_bytes(data[luma:luma + chroma])
    base.with_suffix(".V").write_bytes(data[luma + chroma:luma + 2 * chroma])
    return base


def run(args):
    result = subprocess.run([binary, *args], capture_output=True,
                            check=False)
    return result.returncode, result.stderr.decode(errors="replace")


def main():
    tried = 0
    false_alarms = []
    named = {"read as 8-bit": [0, 0], "read as 12-bit": [0, 0],
             "read as 16-bit": [0, 0]}
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for source in [only] if only else SOURCES:
            for light in LIGHTS:
                for range_name in ("tv", "pc"):
                    for form, across, down, sample, planar in FORMS:
                        if form.startswith("yuvj") and range_name == "tv":
                            continue
                        raw = frame(source, light, form, folder, range_name)
                        inputs = [["--one-file", str(raw)]]
                        if planar:
                            inputs.append([str(split(raw, across, down,
                                                     sample, folder))])
                        for operands in inputs:
                            tried += 1
                            status, err = run([f"--pix-fmt={form}",
                                               *operands, str(WIDTH),
                                               str(HEIGHT)])
                            if status != 0 or any(w in err for w in WARNINGS):
                                false_alarms.append(
                                    f"{source}, {light}, {range_name}, {form} "
                                    f"{'planes' if len(operands) == 1 else 'file'}"
                                    f": status {status}: {err.strip()}")
                # The mix-ups: 10-bit frames given as other depths.
                raw = frame(source, light, "yuv420p10le", folder, "tv")
                base = split(raw, 2, 2, 2, folder)
                for kind, option in (("read as 8-bit", []),
                                     ("read as 12-bit",
                                      ["--pix-fmt=yuv420p12le"]),
                                     ("read as 16-bit",
                                      ["--pix-fmt=yuv420p16le"])):
                    status, err = run([*option, str(base), str(WIDTH),
                                       str(HEIGHT)])
                    named[kind][0] += 1
                    if status == 2 and "give --pix-fmt=yuv420p10le" in err:
                        named[kind][1] += 1
    print(f"{tried} inputs of the right form tried, "
          f"{len(false_alarms)} false alarms")
    for alarm in false_alarms:
        print("  " + alarm)
    missed = 0
    for kind, (cases, caught) in named.items():
        print(f"10-bit frames {kind}: {caught} of {cases} named")
        missed += cases - caught
    return 1 if false_alarms or missed else 0


sys.exit(main())
