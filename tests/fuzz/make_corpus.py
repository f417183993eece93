#!/usr/bin/python3
"""Writes the seed corpus of the three fuzz targets: one file per edge case.

convert_planes inputs: width and height (two bytes each, little end
first; the height's top two bits choose the matrix: 0 the classic one, 1
bt601, 2 bt709, 3 bt2020; the width's top four bits and the height's bits
12-13, together, choose the form: an index into the program's forms, plus
25 for an 8-bit image and 50 for a 16-bit one), a flags byte (bit 0 the switch; two bits per
plane, Y, U, V: 0 as given, 1 empty, 2 half, 3 past the end; bit 7 odd
sizes kept whole), then the plane bytes.
operands inputs: the arguments after the program name, split by zero bytes.
y4m_header inputs: a header line without its newline.
"""
import pathlib
import random

here = pathlib.Path(__file__).parent
rng = random.Random(2026)


def planes_case(width, height, switch=0, modes=(0, 0, 0), extra=0, fill=None,
                matrix=0, keep=False, form=0):
    flags = (switch | modes[0] << 1 | modes[1] << 3 | modes[2] << 5 |
             (0x80 if keep else 0))
    if keep:
        count = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    else:
        ew, eh = width & ~1, height & ~1
        count = ew * eh + 2 * (width // 2) * (eh // 2)
    count += extra
    if form:
        count = 6 * width * height + extra  # enough for any form
    body = bytes(fill if fill is not None else rng.randrange(256)
                 for _ in range(count))
    return ((width - 1) | (form & 15) << 12).to_bytes(2, "little") + (
        (height - 1) | (form >> 4) << 12 | matrix << 14).to_bytes(
            2, "little") + bytes([flags]) + body


planes = {
    "1x1": planes_case(1, 1),
    "1x2": planes_case(1, 2),
    "2x1": planes_case(2, 1),
    "2x2": planes_case(2, 2),
    "2x2-ccir601": planes_case(2, 2, switch=1),
    "3x3": planes_case(3, 3),
    "4x4": planes_case(4, 4),
    "4x4-ccir601": planes_case(4, 4, switch=1),
    "5x4": planes_case(5, 4),
    "4x5": planes_case(4, 5),
    "6x5": planes_case(6, 5, switch=1),
    "34x6": planes_case(34, 6),
    "130x4-tails": planes_case(130, 4, switch=1),
    "200x2-white": planes_case(200, 2, fill=255),
    "200x2-black-ccir601": planes_case(200, 2, switch=1, fill=0),
    "4x4-v-short": planes_case(4, 4, modes=(0, 0, 2)),
    "4x4-y-short": planes_case(4, 4, modes=(2, 0, 0)),
    "4x4-all-empty": planes_case(4, 4, modes=(1, 1, 1)),
    "6x4-u-empty": planes_case(6, 4, modes=(0, 1, 0), switch=1),
    "8x8-long": planes_case(8, 8, modes=(3, 3, 3), extra=21),
    "10x6-input-ends-early": planes_case(10, 6)[:40],
    "1x4096-narrow": planes_case(1, 4096),
    "4096x1-flat": planes_case(4096, 1),
    "256x256-ccir601": planes_case(256, 256, switch=1),
    "too-short": b"\x01\x00",
    "130x4-bt709-studio": planes_case(130, 4, switch=1, matrix=2),
    "131x5-bt2020": planes_case(131, 5, matrix=3),
    "200x2-white-bt601-studio": planes_case(200, 2, switch=1, fill=255,
                                            matrix=1),
    "6x4-bt709-v-short": planes_case(6, 4, modes=(0, 0, 2), matrix=2),
    "65x49-kept": planes_case(65, 49, keep=True),
    "1x1-kept": planes_case(1, 1, keep=True),
    "131x3-kept-bt709-studio": planes_case(131, 3, switch=1, matrix=2,
                                           keep=True),
    "7x5-kept-y-short": planes_case(7, 5, modes=(2, 0, 0), keep=True),
    "7x5-yuv422p": planes_case(7, 5, form=1),
    "7x5-kept-yuv444p-studio": planes_case(7, 5, switch=1, keep=True, form=2),
    "37x5-yuv420p10le": planes_case(37, 5, form=9),
    "37x5-kept-yuv422p12le-bt709": planes_case(37, 5, keep=True, matrix=2,
                                               form=13),
    "70x3-yuv444p16le-studio": planes_case(70, 3, switch=1, form=20),
    "37x5-yuv420p10le-to-8-bits": planes_case(37, 5, form=9 + 25),
    "37x5-yuv420p-to-16-bits-v-short": planes_case(37, 5, modes=(0, 0, 2),
                                                   form=0 + 50),
    "6x4-nv12": planes_case(6, 4, form=21),
    "7x5-kept-nv21-studio": planes_case(7, 5, switch=1, keep=True, form=22),
    "37x5-p010le": planes_case(37, 5, form=23),
    "37x5-p010le-uv-short": planes_case(37, 5, modes=(0, 2, 0), form=23),
    "34x3-p016le-to-8-bits": planes_case(34, 3, form=24 + 25),
    "33x4-yuv444p9le-white": planes_case(33, 4, fill=255, form=8),
}

operands = {
    "none": b"",
    "one": b"pic",
    "plain": b"pic\x00640\x00480",
    "ccir601": b"pic\x00640\x00480\x00-ccir601",
    "c-alone": b"pic\x004\x004\x00-c",
    "option-upper-case": b"pic\x004\x004\x00-C",
    "option-dash": b"pic\x004\x004\x00-",
    "five": b"pic\x004\x004\x00-c\x00x",
    "letters-after": b"pic\x00640abc\x00480x",
    "blanks-plus": b"pic\x00 \t+12\x00\n-0",
    "zero": b"pic\x000\x004",
    "negative": b"pic\x00-4\x004",
    "no-digits": b"pic\x00abc\x004",
    "sign-only": b"pic\x00+\x00-",
    "int32-max": b"pic\x002147483647\x002",
    "int32-max-plus-one": b"pic\x002147483648\x002",
    "int32-min": b"pic\x00-2147483648\x002",
    "300-digits": b"pic\x00" + b"9" * 300 + b"\x004",
    "leading-zeros": b"pic\x00" + b"0" * 300 + b"640\x004",
    "hex": b"pic\x000x10\x004",
    "separator": b"--\x00-pic\x004\x004",
    "help-late": b"pic\x004\x004\x00--help",
    "matrix-first": b"--matrix=bt709\x00pic\x004\x004",
    "matrix-last-counts": b"--matrix=bt601\x00pic\x004\x004\x00-c\x00--matrix=bt2020",
    "matrix-unknown": b"pic\x004\x004\x00--matrix=bt470",
    "matrix-alone": b"--matrix\x00bt709\x00pic\x004\x004",
    "matrix-after-separator": b"--\x00pic\x004\x004\x00--matrix=bt709",
    "odd-keep": b"--odd=keep\x00pic\x005\x003",
    "odd-alone": b"pic\x005\x003\x00--odd",
    "odd-unknown": b"pic\x005\x003\x00--odd=pad",
    "pix-fmt-10-bit": b"--pix-fmt=yuv420p10le\x00pic\x004\x004",
    "pix-fmt-full-range-studio": b"--pix-fmt=yuvj422p\x00pic\x004\x004\x00-c",
    "pix-fmt-big-endian": b"--pix-fmt=yuv420p10be\x00pic\x004\x004",
    "out-depth": b"pic\x004\x004\x00--out-depth=16\x00-c",
    "out-depth-refused": b"--out-depth=7\x00pic\x004\x004",
    "unknown-option": b"pic\x004\x004\x00--ccir601",
    "one-file-alone": b"clip.Y4M",
    "one-file-studio": b"--one-file\x00/dev/stdin\x00-c",
    "one-file-half-size": b"clip.yuv\x00640",
    "one-file-flag-value": b"--one-file=1\x00pic\x004\x004",
    "frame": b"--frame=0299\x00clip.yuv\x00640\x00480",
    "frame-too-long": b"--frame=18446744073709551616\x00pic\x004\x004",
    "range-tv": b"--range=tv\x00--matrix=bt470bg\x00pic\x004\x004",
    "range-conflict": b"--range=pc\x00pic\x004\x004\x00-c",
    "nv12-split": b"--pix-fmt=nv12\x00pic\x004\x004",
    "p010-one-file": b"--pix-fmt=p010le\x00c.yuv\x004\x004\x00-c",
    "output-file": b"--output=dir/out.PPM\x00pic\x004\x004",
    "output-png": b"pic\x004\x004\x00--output=out.png\x00--format=ppm",
    "output-hidden": b"--output=.hidden\x00pic\x004\x004",
}

y4m_header = {
    "ffmpeg-420": b"YUV4MPEG2 W1920 H1080 F25:1 Ip A1:1 C420jpeg "
                  b"XYSCSS=420JPEG XCOLORRANGE=LIMITED",
    "paldv-interlaced": b"YUV4MPEG2 W720 H576 F25:1 Ib A59:54 C420paldv",
    "422p10-full": b"YUV4MPEG2 W6 H4 C422p10 XCOLORRANGE=FULL",
    "444p16": b"YUV4MPEG2 C444p16 H3 W5",
    "no-c": b"YUV4MPEG2 W4 H2",
    "no-width": b"YUV4MPEG2 H4 C420",
    "mono": b"YUV4MPEG2 W6 H4 Cmono",
    "width-too-large": b"YUV4MPEG2 W2147483648 H4",
    "control-bytes": b"YUV4MPEG2 W6 H4 C\x01\xff",
    "doubled-spaces": b"YUV4MPEG2 W6  H4  Ip",
}

for folder, cases in (("convert_planes", planes), ("operands", operands),
                      ("y4m_header", y4m_header)):
    target = here / "corpus" / folder
    target.mkdir(parents=True, exist_ok=True)
    for name, data in cases.items():
        (target / name).write_bytes(data)
print("written")
