#!/usr/bin/python3
"""Reads planejoin's output back with Pillow, an independent PPM reader.

Usage: pillow_readback.py <planejoin binary> <sample base name>
Checks the size and mode Pillow sees, a few pixels of a tiny plane set
against worked values, and every pixel of the bundled sample (352x288)
against a numpy statement of the colour formula, with and without -ccir601.
Exits 77 (skipped) when Pillow or numpy is not installed.
"""
import io
import pathlib
import subprocess
import sys
import tempfile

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
