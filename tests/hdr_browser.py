#!/usr/bin/python3
"""An HDR still as a browser shows it: headless Chromium, and seen.

Usage: hdr_browser.py <planejoin binary>

Planes of a PQ grey ramp (10-bit 4:4:4, BT.2020 studio range) become the
program's HDR still (--tone-map=none, tagged cICP 9 16 0 1) and the same
pixels untagged (the plain conversion into a 16-bit PNG); this script also
writes a PQ ramp of its own, tagged and not, with a PNG writer of its own.
Chromium shows each on a page, and its screenshots of the tagged images
must differ from those of the untagged ones (the tag changes what the
pixels mean), as they do for the script's own image, and the program's
tagged still must look like the script's tagged ramp where their signals
agree. Exits 77 (skipped) where chromium is missing.
"""
import os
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

binary = os.path.realpath(sys.argv[1])
chromium = shutil.which("chromium") or shutil.which("chromium-browser")
if chromium is None:
    print("skipped: chromium is missing")
    sys.exit(77)

WIDTH, HEIGHT = 256, 32


def png(path, pixels, cicp=None):
    """A 16-bit RGB PNG of `pixels` (rows x columns x 3), tagged where
    `cicp` gives the chunk's four bytes."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))
    height, width, _ = pixels.shape
    rows = b"".join(b"\x00" + pixels[y].astype(">u2").tobytes()
                    for y in range(height))
    data = b"\x89PNG\r\n\x1a\n" + chunk(
        b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0))
    if cicp is not None:
        data += chunk(b"cICP", bytes(cicp))
    data += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    path.write_bytes(data)


def shot(folder, image):
    """Chromium's screenshot of a page that shows `image` at its own size,
    as numbers: the image's row of pixels."""
    page = folder / f"{image.stem}.html"
    page.write_text(
        "<!doctype html><html><body style='margin:0;background:#000'>"
        f"<img src='{image.name}' width='{WIDTH}' height='{HEIGHT}' "
        "style='display:block;image-rendering:pixelated'></body></html>")
    out = folder / f"{image.stem}-shot.png"
    flags = ["--headless", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={folder / 'profile'}",
             f"--screenshot={out}", f"--window-size={WIDTH},{HEIGHT * 2}",
             "--hide-scrollbars", "--force-color-profile=srgb"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    subprocess.run([chromium, *flags, page.as_uri()], check=True,
                   capture_output=True, timeout=120)
    pixels = numpy.asarray(Image.open(out).convert("RGB")).astype(int)
    return pixels[HEIGHT // 2, :WIDTH]


def main():
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        # Luma from 64 to 940 across, neutral chroma: grey, PQ coded.
        luma = numpy.round(numpy.linspace(64, 940, WIDTH)).astype(int)
        y = numpy.tile(luma, (HEIGHT, 1))
        c = numpy.full((HEIGHT, WIDTH), 512)
        base = folder / "ramp"
        for plane, samples in zip("YUV", (y, c, c)):
            samples.astype("<u2").tofile(f"{base}.{plane}")
        common = ["--pix-fmt=yuv444p10le", str(base), str(WIDTH), str(HEIGHT)]
        tagged = folder / "tagged.png"
        untagged = folder / "untagged.png"
        subprocess.run([binary, "--transfer=pq", "--tone-map=none", *common,
                        f"--output={tagged}"], check=True)
        subprocess.run([binary, "--matrix=bt2020", "--range=tv", "--out-depth=16",
                        *common, f"--output={untagged}"], check=True)
        # The script's own: the same grey ramp, code value (Y - 64) / 876.
        code = numpy.clip((luma - 64) / 876, 0, 1)
        ramp = numpy.repeat(numpy.round(code * 65535)[None, :, None], 3, 2)
        ramp = numpy.repeat(ramp, HEIGHT, 0).astype(int)
        own_tagged = folder / "own-tagged.png"
        own_untagged = folder / "own-untagged.png"
        png(own_tagged, ramp, (9, 16, 0, 1))
        png(own_untagged, ramp)
        seen = {p.stem: shot(folder, p)
                for p in (tagged, untagged, own_tagged, own_untagged)}
    failures = []
    for a, b in (("tagged", "untagged"), ("own-tagged", "own-untagged")):
        difference = numpy.abs(seen[a] - seen[b]).mean()
        print(f"{a} against {b}: mean difference {difference:.1f} levels; "
              f"at code 0.5 {seen[a][WIDTH // 2].tolist()} against "
              f"{seen[b][WIDTH // 2].tolist()}")
        if difference < 8:
            failures.append(f"{a} shows as {b} does")
    alike = numpy.abs(seen["tagged"] - seen["own-tagged"]).max()
    print(f"the program's still against the script's ramp: at most {alike} "
          "levels apart")
    if alike > 3:
        failures.append("the program's still looks other than the ramp")
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


sys.exit(main())
