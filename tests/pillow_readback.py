#!/usr/bin/python3
"""Reads planejoin's output back with independent readers: Pillow for PPM
and 8-bit PNG, ffmpeg for 16-bit PNG.

Usage: pillow_readback.py <planejoin binary> <sample base name>
Checks the size and mode Pillow sees, a few pixels of a tiny plane set
against worked values, and every pixel of the bundled sample (352x288)
against a numpy statement of the colour formula, with and without -ccir601.
Then every PNG the program writes (8 bits, and 9 to 16 with sBIT, each
compression setting, to a file and to standard output) against the PPM of
the same run. Exits 77 (skipped) when Pillow or numpy is not installed.
"""
import io
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    import numpy
    from PIL import Image
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

binary, sample = sys.argv[1], sys.argv[2]


def convert(base, width, height, *option):
    run = subprocess.run([binary, base, str(width), str(height), *option],
                         capture_output=True, check=False)
    assert run.returncode == 0, (run.returncode, run.stderr)
    assert run.stderr == b"", run.stderr
    image = Image.open(io.BytesIO(run.stdout))
    image.load()
    assert image.format == "PPM" and image.mode == "RGB", image
    assert image.size == (width & ~1, height & ~1), image.size
    return image


def formula(luma, u, v, ccir601):
    """The colour formula over whole planes, in 64-bit numpy arithmetic."""
    l = luma.astype(numpy.int64)
    u = numpy.repeat(numpy.repeat(u.astype(numpy.int64) - 128, 2, 0), 2, 1)
    v = numpy.repeat(numpy.repeat(v.astype(numpy.int64) - 128, 2, 0), 2, 1)
    if ccir601:
        trunc = lambda a, d: numpy.sign(a) * (numpy.abs(a) // d)
        l, u, v = trunc((l - 16) * 255, 219), trunc(u * 255, 224), trunc(v * 255, 224)
    base = l * 65536
    sums = [base + 91880 * v, base - 22580 * u - 46799 * v, base + 116128 * u]
    return numpy.stack([numpy.clip(s // 65536, 0, 255) for s in sums], axis=-1)


# A 4x2 image of two blocks with known colours.
with tempfile.TemporaryDirectory() as folder:
    base = pathlib.Path(folder, "tiny")
    base.with_suffix(".Y").write_bytes(bytes([81, 81, 100, 100] * 2))
    base.with_suffix(".U").write_bytes(bytes([90, 128]))
    base.with_suffix(".V").write_bytes(bytes([240, 129]))
    tiny = convert(str(base), 4, 2)
    for x, y, expected in [(0, 0, (238, 14, 13)), (1, 1, (238, 14, 13)),
                           (2, 0, (101, 99, 100)), (3, 1, (101, 99, 100))]:
        assert tiny.getpixel((x, y)) == expected, (x, y, tiny.getpixel((x, y)))

width, height = 352, 288
luma = numpy.fromfile(sample + ".Y", numpy.uint8).reshape(height, width)
u = numpy.fromfile(sample + ".U", numpy.uint8).reshape(height // 2, width // 2)
v = numpy.fromfile(sample + ".V", numpy.uint8).reshape(height // 2, width // 2)
for option in ([], ["-ccir601"]):
    got = numpy.asarray(convert(sample, width, height, *option), numpy.int64)
    expected = formula(luma, u, v, bool(option))
    wrong = numpy.argwhere((got != expected).any(axis=-1))
    assert len(wrong) == 0, f"{option}: {len(wrong)} pixels differ, first {wrong[0]}"
print("Pillow reads every pixel as the formula gives it")


def ppm_samples(data):
    """The samples of a raw PPM as numpy, with its maxval."""
    fields, rest = [], data
    while len(fields) < 4:
        rest = rest.lstrip()
        end = min(i for i in (rest.find(b" "), rest.find(b"\n")) if i >= 0)
        fields.append(rest[:end])
        rest = rest[end:]
    width, height, maxval = (int(f) for f in fields[1:])
    pixels = rest[1:]
    kind = ">u2" if maxval > 255 else "u1"
    return numpy.frombuffer(pixels, kind).reshape(height, width, 3), maxval


def png_chunks(data):
    """The chunk types and contents of a PNG, each chunk's CRC checked."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, kind
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[-1][0] == b"IEND", chunks[-1][0]
    return chunks


def run_program(args):
    run = subprocess.run([binary, *args], capture_output=True, check=False)
    assert run.returncode == 0, (args, run.returncode, run.stderr)
    return run.stdout


ffmpeg = shutil.which("ffmpeg")
with tempfile.TemporaryDirectory() as folder:
    # The sample, and an odd-sized deep plane set kept whole.
    deep = pathlib.Path(folder, "deep")
    generator = numpy.random.default_rng(5)
    for suffix, count in ((".Y", 33 * 17), (".U", 17 * 9), (".V", 17 * 9)):
        samples = generator.integers(0, 1024, count, dtype="<u2")
        deep.with_suffix(suffix).write_bytes(samples.tobytes())
    cases = [[sample, "352", "288"], [sample, "352", "288", "-c"],
             ["--odd=keep", "--pix-fmt=yuv420p10le", str(deep), "33", "17"]]
    cases += [[f"--out-depth={bits}", *cases[0]] for bits in (9, 10, 12, 16)]
    cases += [["--out-depth=16", *cases[2]]]
    for case in cases:
        ppm, maxval = ppm_samples(run_program(case))
        bits = maxval.bit_length()
        for effort in ("fast", "small", "smallest"):
            target = pathlib.Path(folder, "out.png")
            run_program([f"--output={target}", f"--compression={effort}",
                         *case])
            data = target.read_bytes()
            assert run_program(["--format=png", f"--compression={effort}",
                                *case]) == data, case
            chunks = dict(png_chunks(data))
            width, height, depth, colour = struct.unpack(
                ">IIBB", chunks[b"IHDR"][:10])
            assert (height, width) == ppm.shape[:2] and colour == 2, case
            assert depth == (8 if bits == 8 else 16), (case, depth)
            if bits in (8, 16):
                assert b"sBIT" not in chunks, case
            else:
                assert chunks[b"sBIT"] == bytes([bits] * 3), case
            if depth == 8:
                image = Image.open(io.BytesIO(data))
                assert image.mode == "RGB", image.mode
                got = numpy.asarray(image)
            else:
                if ffmpeg is None:
                    print("skipped: 16-bit PNG: ffmpeg is not installed")
                    continue
                raw = subprocess.run(
                    [ffmpeg, "-nostdin", "-v", "error", "-i", str(target),
                     "-f", "rawvideo", "-pix_fmt", "rgb48be", "-"],
                    capture_output=True, check=True).stdout
                wide = numpy.frombuffer(raw, ">u2").reshape(ppm.shape)
                # The top bits are the sample; below them its own top bits
                # repeat.
                got = wide >> (16 - bits)
                repeated = (got << (16 - bits)) | (got >> (2 * bits - 16))
                assert (wide == repeated).all(), case
            assert (got == ppm).all(), (case, effort)
print("Pillow and ffmpeg read every PNG pixel as the PPM has it")
