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

Then the same for 10-bit 4:2:0 planes (yuv420p10le: a 2048x2048 image of
random samples), against the real-number conversion at the image's depth:
planejoin to 8-, 10- and 16-bit images, ffmpeg to rgb48be, and libyuv's
I010ToAR30Matrix (10 bits a component) and I010ToARGBMatrix (8 bits), in a
second table.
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


DEEP_SIZE = 2048


def deep_planes():
    """Random 10-bit planes, and each pixel's (Y, U, V)."""
    rng = numpy.random.default_rng(2026)
    y = rng.integers(0, 1024, (DEEP_SIZE, DEEP_SIZE), numpy.uint16)
    u = rng.integers(0, 1024, (DEEP_SIZE // 2, DEEP_SIZE // 2), numpy.uint16)
    v = rng.integers(0, 1024, (DEEP_SIZE // 2, DEEP_SIZE // 2), numpy.uint16)
    full = [numpy.repeat(numpy.repeat(c, 2, 0), 2, 1) for c in (u, v)]
    return y, u, v, (y, *full)


def real_deep(samples, kr, kb, studio, bits, out_bits):
    """R, G, B of `bits`-bit samples as an image of `out_bits`, rounded."""
    y, u, v = (s.astype(numpy.float64) for s in samples)
    step = 2 ** (bits - 8)
    top = 2 ** out_bits - 1
    centre = 2 ** (bits - 1)
    if studio:
        y = (y - 16 * step) / (219 * step)
        u = (u - centre) / (224 * step)
        v = (v - centre) / (224 * step)
    else:
        y, u, v = y / (2 ** bits - 1), (u - centre) / (2 ** bits - 1), (
            v - centre) / (2 ** bits - 1)
    kg = 1 - kr - kb
    rgb = numpy.stack([y + 2 * (1 - kr) * v,
                       y - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v,
                       y + 2 * (1 - kb) * u], axis=-1)
    return numpy.clip(numpy.floor(rgb * top + 0.5), 0, top).astype(numpy.int32)


def read_deep_ppm(data, size):
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and int(fields[1]) == size
    kind = numpy.uint8 if int(fields[3]) < 256 else numpy.dtype(">u2")
    return numpy.frombuffer(fields[4], kind).reshape(size, size, 3)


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
        deep_table(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def deep_table(work):
    y, u, v, samples = deep_planes()
    base = work / "deep"
    for suffix, plane in (("Y", y), ("U", u), ("V", v)):
        (work / f"deep.{suffix}").write_bytes(plane.astype("<u2").tobytes())
    planes = b"".join(p.astype("<u2").tobytes() for p in (y, u, v))
    size = str(DEEP_SIZE)
    rows = []
    references = {}

    def reference(kr, kb, studio, out_bits):
        key = (kr, studio, out_bits)
        if key not in references:
            references[key] = real_deep(samples, kr, kb, studio, 10, out_bits)
        return references[key]

    def measure(label, studio, converter, out_bits, got, kr, kb):
        difference = numpy.abs(got.astype(numpy.int32) -
                               reference(kr, kb, studio, out_bits))
        rows.append((label, "studio" if studio else "full", converter,
                     out_bits, int(difference.max()), float(difference.mean()),
                     float((difference != 0).mean())))

    def output(command, stdin=None):
        return subprocess.run(command, input=stdin, capture_output=True,
                              check=True).stdout

    for name, kr, kb, yuv_full, yuv_studio, ff_name in MATRICES:
        label = name.upper().replace("BT", "BT.")
        for studio in (False, True):
            ours = [str(planejoin), "--pix-fmt=yuv420p10le",
                    f"--matrix={name}", str(base), size, size,
                    *(["-ccir601"] if studio else [])]
            for out_bits, extra in ((8, ["--out-depth=8"]), (10, []),
                                    (16, ["--out-depth=16"])):
                measure(label, studio, f"planejoin {' '.join(extra)}".strip(),
                        out_bits,
                        read_deep_ppm(output(ours + extra), DEEP_SIZE), kr, kb)
            if libyuv.exists():
                constants = yuv_studio if studio else yuv_full
                ar30 = numpy.frombuffer(
                    output([str(libyuv), constants, size, size, "I010ToAR30"],
                           planes), "<u4").reshape(DEEP_SIZE, DEEP_SIZE)
                measure(label, studio,
                        f"libyuv I010ToAR30Matrix(kYuv{constants}Constants)",
                        10, numpy.stack([(ar30 >> 20) & 1023,
                                         (ar30 >> 10) & 1023, ar30 & 1023],
                                        -1), kr, kb)
                argb = numpy.frombuffer(
                    output([str(libyuv), constants, size, size, "I010ToARGB"],
                           planes), numpy.uint8).reshape(DEEP_SIZE,
                                                         DEEP_SIZE, 4)
                measure(label, studio,
                        f"libyuv I010ToARGBMatrix(kYuv{constants}Constants)",
                        8, argb[:, :, 2::-1], kr, kb)
            if ffmpeg:
                for flags in ("", "accurate_rnd+full_chroma_int+neighbor"):
                    scale = (f"scale=in_color_matrix={ff_name}:in_range="
                             f"{'tv' if studio else 'pc'}:out_range=pc")
                    if flags:
                        scale += f":flags={flags}"
                    data = output(
                        [ffmpeg, "-v", "error", "-nostdin", "-f", "rawvideo",
                         "-pix_fmt", "yuv420p10le", "-s", f"{size}x{size}",
                         "-i", f"concat:{base}.Y|{base}.U|{base}.V", "-vf",
                         scale, "-f", "rawvideo", "-pix_fmt", "rgb48be", "-"])
                    measure(label, studio,
                            "ffmpeg rgb48be, " + (flags or "default flags"),
                            16, numpy.frombuffer(data, ">u2").reshape(
                                DEEP_SIZE, DEEP_SIZE, 3), kr, kb)
    print()
    print(f"10-bit 4:2:0 planes (`--pix-fmt=yuv420p10le`), a {DEEP_SIZE}x"
          f"{DEEP_SIZE} image of random samples, against the real-number "
          "conversion at the image's depth (ffmpeg's default scaler "
          "interpolates chroma between blocks, which on random samples is "
          "far from every block's own; with full_chroma_int+neighbor each "
          "block keeps its own):")
    print()
    print("| matrix | range | converter | image bits | largest difference | "
          "mean difference | components off |")
    print("|---|---|---|---|---|---|---|")
    for label, range_name, converter, bits, largest, mean, off in rows:
        print(f"| {label} | {range_name} | {converter} | {bits} | {largest} | "
              f"{mean:.3f} | {100 * off:.2f} % |")


sys.exit(main())
