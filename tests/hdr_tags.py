#!/usr/bin/python3
"""The colour tags of HDR pictures and stills, read back.

Usage: hdr_tags.py <planejoin binary>

From HDR planes, through both PNG writers (ISA-L's at --compression=fast,
libpng's at small): the SDR picture carries an sRGB chunk (rendering intent
0), the HDR still a cICP chunk (primaries, transfer, 0, 1: 9 16 0 1 for
BT.2100 PQ, 9 18 0 1 for HLG, 12 16 0 1 for P3), and mDCV and cLLI where
--mastering-display and --content-light give them (chromaticities as 16-bit
units of 0.00002 in the order red, green, blue, white, then the largest and
least luminance in 32-bit units of 0.0001 cd/m²; MaxCLL and MaxFALL alike),
each after IHDR and before IDAT, in that order. A reader of this script's
own checks every chunk's CRC, order and bytes, and Pillow's PNG reader reads
the same chunks and the pixels; the still's pixels are those of the same
planes converted without --transfer (BT.2020, studio range, 16 bits), and a
run without --transfer writes no tag at all.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    import numpy
    from PIL import Image, PngImagePlugin
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

binary = os.path.realpath(sys.argv[1])
WIDTH, HEIGHT = 37, 11
MASTERING = "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)"
# mDCV: red, green, blue, white (x, y each), then max and min luminance.
MDCV = struct.pack(">8H2I", 34000, 16000, 13250, 34500, 7500, 3000, 15635,
                   16450, 10000000, 50)
CLLI = struct.pack(">2I", 1000 * 10000, 400 * 10000)


def chunks(data):
    """(type, data) of each chunk, every CRC checked."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    found = []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), kind
        found.append((kind.decode(), body))
        at += 12 + length
    assert found[-1][0] == "IEND"
    return found


def pixels(found):
    """The rows as numbers, from IHDR and the IDAT chunks (Up filter and
    none, as the writers use; libpng's others undone too)."""
    ihdr = dict(found)["IHDR"]
    width, height, depth = struct.unpack(">IIB", ihdr[:9])
    raw = zlib.decompress(b"".join(b for k, b in found if k == "IDAT"))
    step = 6 if depth == 16 else 3
    stride = width * step
    rows = []
    above = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - step] if i >= step else 0
            b = above[i]
            c = above[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                row[i] = (row[i] + pred) & 255
        rows.append(bytes(row))
        above = row
    kind = ">u2" if depth == 16 else "u1"
    return numpy.frombuffer(b"".join(rows), kind).reshape(height, width, 3)


def pillow_chunks(path):
    """The chunks Pillow's PNG reader finds, its CRC check on each."""
    found = []
    with open(path, "rb") as f:
        assert f.read(8) == PngImagePlugin._MAGIC
        stream = PngImagePlugin.PngStream(f)
        while True:
            kind, at, length = stream.read()
            body = f.read(length)
            stream.crc(kind, body)
            found.append((kind.decode(), body))
            if kind == b"IEND":
                break
    return found


def main():
    rng = numpy.random.default_rng(9)
    cases = [
        # (options, the chunks between IHDR and IDAT, 16-bit)
        (["--transfer=pq"], [("sRGB", b"\x00")], False),
        (["--transfer=hlg", "--out-depth=16"], [("sRGB", b"\x00")], True),
        (["--transfer=pq", "--tone-map=none"], [("cICP", bytes([9, 16, 0, 1]))],
         True),
        (["--transfer=arib-std-b67", "--tone-map=none"],
         [("cICP", bytes([9, 18, 0, 1]))], True),
        (["--transfer=smpte2084", "--primaries=smpte432", "--tone-map=none",
          f"--mastering-display={MASTERING}", "--content-light=1000,400"],
         [("cICP", bytes([12, 16, 0, 1])), ("mDCV", MDCV), ("cLLI", CLLI)],
         True),
        (["--transfer=pq", "--tone-map=none", "--content-light=1000,400"],
         [("cICP", bytes([9, 16, 0, 1])), ("cLLI", CLLI)], True),
        ([], [], True),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        base = os.path.join(scratch, "planes")
        y = rng.integers(0, 1024, (HEIGHT, WIDTH))
        u = rng.integers(0, 1024, ((HEIGHT + 1) // 2, (WIDTH + 1) // 2))
        v = rng.integers(0, 1024, ((HEIGHT + 1) // 2, (WIDTH + 1) // 2))
        for name, plane in zip("YUV", (y, u, v)):
            plane.astype("<u2").tofile(f"{base}.{name}")
        common = ["--pix-fmt=yuv420p10le", "--odd=keep", base, str(WIDTH),
                  str(HEIGHT)]
        plain = os.path.join(scratch, "plain.png")
        subprocess.run([binary, *common, "--matrix=bt2020", "-ccir601",
                        "--out-depth=16", f"--output={plain}"], check=True)
        plain_pixels = pixels(chunks(open(plain, "rb").read()))
        for options, tags, deep in cases:
            for compression in ("fast", "small"):
                out = os.path.join(scratch, f"{compression}.png")
                run = [binary, *options, f"--compression={compression}",
                       *common, f"--output={out}"]
                if not options:
                    run[-1:-1] = ["--matrix=bt2020", "-ccir601",
                                  "--out-depth=16"]
                subprocess.run(run, check=True)
                data = open(out, "rb").read()
                own = chunks(data)
                kinds = [k for k, _ in own]
                between = own[1:kinds.index("IDAT")]
                between = [(k, b) for k, b in between if k != "sBIT"]
                what = f"{' '.join(options) or 'no --transfer'} " \
                       f"({compression})"
                if between != tags:
                    print(f"{what}: chunks {between}, not {tags}")
                    failures += 1
                if pillow_chunks(out) != own:
                    print(f"{what}: Pillow reads other chunks")
                    failures += 1
                image = Image.open(out)
                image.load()
                if image.size != (WIDTH, HEIGHT):
                    print(f"{what}: Pillow reads {image.size}")
                    failures += 1
                bits = struct.unpack(">B", dict(own)["IHDR"][8:9])[0]
                if bits != (16 if deep else 8):
                    print(f"{what}: {bits}-bit")
                    failures += 1
                if "cICP" in dict(between) or not options:
                    if not numpy.array_equal(pixels(own), plain_pixels):
                        print(f"{what}: the still's pixels are not the "
                              "signal's")
                        failures += 1
    print(f"{len(cases) * 2} PNG images read back, {failures} failures")
    return 1 if failures else 0


sys.exit(main())
