#!/usr/bin/python3
"""Holds interpolated chroma to zimg, the reference the field uses.

Usage: zimg_check.py <planejoin binary> <photo>

ffmpeg makes frames of its test picture and of the photo given, 4:2:0 and
4:2:2, 8 and 10 bits, and converts each to RGB through zscale (zimg) with
bilinear chroma at each of the six sitings, in BT.709 studio range and
BT.601 full range; planejoin converts the same planes with --chroma=bilinear
and the same siting. Every component must be within one level of zimg's
(16-bit images compared at 16 bits). Prints the largest difference and
the share of components that differ at all; exits 77 (skipped) where
ffmpeg or its zscale filter is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

binary = os.path.realpath(sys.argv[1])
photo = os.path.realpath(sys.argv[2])
ffmpeg = shutil.which("ffmpeg")
if ffmpeg is None:
    print("skipped: ffmpeg is not installed")
    sys.exit(77)
filters = subprocess.run([ffmpeg, "-hide_banner", "-filters"],
                         capture_output=True, text=True).stdout
if " zscale " not in filters:
    print("skipped: this ffmpeg has no zscale filter")
    sys.exit(77)

WIDTH, HEIGHT = 320, 180
SITINGS = ["left", "center", "topleft", "top", "bottomleft", "bottom"]
PICTURES = {"test picture": ["-f", "lavfi", "-i",
                             f"testsrc2=size={WIDTH}x{HEIGHT}"],
            "photo": ["-i", photo]}
FORMS = [("yuv420p", 8), ("yuv422p", 8), ("yuv420p10le", 10),
         ("yuv422p10le", 10)]
# (zimg's matrix and range, planejoin's options)
CONVERSIONS = [("709", "limited", ["--matrix=bt709", "--range=tv"]),
               ("470bg", "full", ["--matrix=bt601", "--range=pc"])]


def main():
    worst = 0
    differ = 0
    compared = 0
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "frame.yuv")
        ours = os.path.join(scratch, "ours.ppm")
        theirs = os.path.join(scratch, "theirs.rgb")
        for picture, source in PICTURES.items():
            for form, bits in FORMS:
                for matrix, range_name, options in CONVERSIONS:
                    subprocess.run(
                        [ffmpeg, "-nostdin", "-v", "error", "-y", *source, "-frames:v",
                         "1", "-vf",
                         f"scale={WIDTH}:{HEIGHT}:out_range="
                         f"{'tv' if range_name == 'limited' else 'pc'},"
                         f"format={form}", "-f", "rawvideo", raw], check=True)
                    for siting in SITINGS:
                        out_format = "rgb24" if bits == 8 else "rgb48be"
                        zscale = (f"zscale=min={matrix}:rin={range_name}:"
                                  f"cin={siting}:m=gbr:r=full:"
                                  f"filter=bilinear,format="
                                  f"{'gbrp' if bits == 8 else 'gbrp16le'}")
                        subprocess.run(
                            [ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "rawvideo",
                             "-pix_fmt", form, "-s", f"{WIDTH}x{HEIGHT}",
                             "-i", raw, "-vf", zscale, "-pix_fmt", out_format,
                             "-f", "rawvideo", theirs], check=True)
                        depth = ["--out-depth=16"] if bits > 8 else []
                        subprocess.run(
                            [binary, "--one-file", raw, str(WIDTH),
                             str(HEIGHT), f"--pix-fmt={form}",
                             "--chroma=bilinear", f"--chroma-loc={siting}",
                             *options, *depth, f"--output={ours}",
                             "--format=ppm"], check=True)
                        kind = ">u2" if bits > 8 else "u1"
                        size = WIDTH * HEIGHT * 3 * (2 if bits > 8 else 1)
                        got = numpy.frombuffer(open(ours, "rb").read()[-size:],
                                               kind).astype(int)
                        want = numpy.fromfile(theirs, kind).astype(int)
                        step = 257 if bits > 8 else 1  # one level at 8 bits
                        difference = numpy.abs(got - want) / step
                        worst = max(worst, difference.max())
                        differ += int((difference > 0).sum())
                        compared += difference.size
                        if difference.max() > 1:
                            failures.append(
                                f"{picture}, {form}, {matrix} {range_name}, "
                                f"{siting}: {difference.max():.2f} levels")
    print(f"{compared} components against zimg: largest difference "
          f"{worst:.2f} levels (8-bit), {100 * differ / compared:.3f} % "
          f"differ")
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


sys.exit(main())
