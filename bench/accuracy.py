#!/usr/bin/python3
"""How near each converter comes to the standard colour matrices.

Usage: bench/accuracy.py [build folder, default build]

Makes the all-combination plane set, a 4096x4096 image whose 2x2 blocks
hold every (Y, U, V) once (each U, V pair in 64 blocks, their 256 luma
samples the values 0..255), converts it with planejoin, with libyuv (the
build's libyuv_convert, from Debian's libyuv-dev) and with ffmpeg (Debian's
ffmpeg, default flags and accurate_rnd+full_chroma_int+neighbor, which
keeps each chroma sample for its own block), for each matrix
(BT.601, BT.709, BT.2020 non-constant luminance) in full and studio range,
and compares every component with the real-number conversion rounded to
nearest and limited to 0..255: the largest difference, the mean difference
and the share of components that differ. The classic conversion (no
--matrix) is compared with BT.601. Prints a Markdown table; converters that
are not installed are left out. Needs numpy (Debian's python3-numpy).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
planejoin = build / "planejoin"
libyuv = build / "libyuv_convert"
ffmpeg = shutil.which("ffmpeg")
SIZE = 4096

# (name, Kr, Kb, libyuv's full and studio constants, ffmpeg's name)
MATRICES = [("bt601", 0.299, 0.114, "JPEG", "I601", "bt601"),
            ("bt709", 0.2126, 0.0722, "F709", "H709", "bt709"),
            ("bt2020", 0.2627, 0.0593, "V2020", "2020", "bt2020")]


def all_combinations():
    """The Y, U and V planes, and each pixel's (Y, U, V)."""
    blocks = numpy.arange((SIZE // 2) ** 2)
    pair, k = blocks // 64, blocks % 64
    u_plane = (pair // 256).astype(numpy.uint8).reshape(SIZE // 2, SIZE // 2)
    v_plane = (pair % 256).astype(numpy.uint8).reshape(SIZE // 2, SIZE // 2)
    y_plane = numpy.empty((SIZE, SIZE), numpy.uint8)
    k = k.reshape(SIZE // 2, SIZE // 2)
    for dy in (0, 1):
        for dx in (0, 1):
            y_plane[dy::2, dx::2] = 4 * k + 2 * dy + dx
    u_full = numpy.repeat(numpy.repeat(u_plane, 2, 0), 2, 1)
    v_full = numpy.repeat(numpy.repeat(v_plane, 2, 0), 2, 1)
    return y_plane, u_plane, v_plane, (y_plane, u_full, v_full)


def real_conversion(samples, kr, kb, studio):
    """R, G, B of every pixel, rounded to nearest and limited."""
    y, u, v = (s.astype(numpy.float64) for s in samples)
    if studio:
        y = (y - 16) * 255 / 219
        u = (u - 128) * 255 / 224
        v = (v - 128) * 255 / 224
    else:
        u, v = u - 128, v - 128
    kg = 1 - kr - kb
    rgb = numpy.stack([y + 2 * (1 - kr) * v,
                       y - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v,
                       y + 2 * (1 - kb) * u], axis=-1)
    return numpy.clip(numpy.floor(rgb + 0.5), 0, 255).astype(numpy.int16)


def read_ppm(data):
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and int(fields[1]) == SIZE
    return numpy.frombuffer(fields[4], numpy.uint8).reshape(SIZE, SIZE, 3)


def compare(got, expected):
    difference = numpy.abs(got.astype(numpy.int16) - expected)
    return (int(difference.max()), float(difference.mean()),
            float((difference != 0).mean()))


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="planejoin-accuracy-"))
    try:
        y_plane, u_plane, v_plane, samples = all_combinations()
        base = work / "all"
        for suffix, plane in (("Y", y_plane), ("U", u_plane), ("V", v_plane)):
            (work / f"all.{suffix}").write_bytes(plane.tobytes())
        planes = y_plane.tobytes() + u_plane.tobytes() + v_plane.tobytes()
        rows = []

        def measure(label, matrix, studio, converter, command, stdin=None):
            result = subprocess.run(command, input=stdin, capture_output=True,
                                    check=True)
            data = result.stdout
            got = (read_ppm(data) if data.startswith(b"P6") else
                   numpy.frombuffer(data, numpy.uint8).reshape(SIZE, SIZE, 3))
            expected = references[(matrix, studio)]
            rows.append((label, "studio" if studio else "full", converter,
                         *compare(got, expected)))

        references = {}
        for name, kr, kb, *_ in MATRICES:
            for studio in (False, True):
                references[(name, studio)] = real_conversion(samples, kr, kb,
                                                             studio)
        for name, kr, kb, yuv_full, yuv_studio, ff_name in MATRICES:
            for studio in (False, True):
                range_options = ["-ccir601"] if studio else []
                if name == "bt601":
                    measure("BT.601", name, studio,
                            "planejoin, classic (no --matrix)",
                            [str(planejoin), str(base), str(SIZE), str(SIZE),
                             *range_options])
                measure(name.upper().replace("BT", "BT."), name, studio,
                        f"planejoin --matrix={name}",
                        [str(planejoin), str(base), str(SIZE), str(SIZE),
                         *range_options, f"--matrix={name}"])
                if libyuv.exists():
                    measure(name.upper().replace("BT", "BT."), name, studio,
                            "libyuv " + ("I420ToRGB24Matrix(kYvu" +
                                         (yuv_studio if studio else yuv_full) +
                                         "Constants)"),
                            [str(libyuv), yuv_studio if studio else yuv_full,
                             str(SIZE), str(SIZE)], stdin=planes)
                if ffmpeg:
                    for flags in ("", "accurate_rnd+full_chroma_int+neighbor"):
                        scale = (f"scale=in_color_matrix={ff_name}:in_range="
                                 f"{'tv' if studio else 'pc'}:out_range=pc")
                        if flags:
                            scale += f":flags={flags}"
                        measure(name.upper().replace("BT", "BT."), name,
                                studio,
                                "ffmpeg, " + (flags or "default flags"),
                                [ffmpeg, "-v", "error", "-nostdin", "-f",
                                 "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                 f"{SIZE}x{SIZE}", "-i",
                                 f"concat:{base}.Y|{base}.U|{base}.V", "-vf",
                                 scale, "-f", "rawvideo", "-pix_fmt", "rgb24",
                                 "-"])
        print("| matrix | range | converter | largest difference | mean "
              "difference | components off |")
        print("|---|---|---|---|---|---|")
        for label, range_name, converter, largest, mean, off in rows:
            print(f"| {label} | {range_name} | {converter} | {largest} | "
                  f"{mean:.3f} | {100 * off:.2f} % |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
