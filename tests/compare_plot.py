#!/usr/bin/python3
"""--plot's SVG, opened by a browser: headless Chromium, and seen.

Usage: compare_plot.py <planejoin binary>

A pair of 40 frames (one of them identical, whose PSNR is infinite) is
compared with --plot. The file must be well-formed XML with a chart for
PSNR and one for SSIM, each with its four lines (Y, U, V, all) of one point
a frame; Chromium's screenshot of it must show every line's colour and the
axes' text. Exits 77 (skipped) where chromium is missing.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy
from PIL import Image

binary = os.path.realpath(sys.argv[1])
chromium = shutil.which("chromium") or shutil.which("chromium-browser")
if chromium is None:
    print("chromium is missing", file=sys.stderr)
    sys.exit(77)

W, H, FRAMES = 64, 48, 40
COLOURS = {"Y": (0x2E, 0x7D, 0x32), "U": (0x15, 0x65, 0xC0),
           "V": (0xC6, 0x28, 0x28), "all": (0, 0, 0)}


def main():
    random = numpy.random.default_rng(40)
    frame_bytes = W * H * 3 // 2
    a = random.integers(0, 256, FRAMES * frame_bytes, numpy.uint8)
    # Noise that grows frame by frame, and none in frame 7.
    noise = numpy.concatenate([
        random.integers(-k // 4 - 1, k // 4 + 2, frame_bytes) * (k != 7)
        for k in range(FRAMES)])
    b = numpy.clip(a.astype(int) + noise, 0, 255).astype(numpy.uint8)
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        (folder / "a.yuv").write_bytes(a.tobytes())
        (folder / "b.yuv").write_bytes(b.tobytes())
        subprocess.run([binary, "--compare=b.yuv", "--frame=all", "a.yuv",
                        f"{W}x{H}", "--plot=plot.svg"], cwd=folder,
                       check=True, capture_output=True, timeout=60)
        svg = folder / "plot.svg"
        root = ElementTree.parse(svg).getroot()
        paths = [p for p in root.iter("{http://www.w3.org/2000/svg}path")
                 if p.get("class") == "series"]
        assert [p.get("data-series") for p in paths] == \
            ["all", "Y", "U", "V"] * 2, [p.get("data-series") for p in paths]
        for p in paths:
            points = p.get("d").count("M") + p.get("d").count("L")
            assert points == FRAMES, (p.get("data-series"), points)
        texts = "".join(t.text or "" for t in
                        root.iter("{http://www.w3.org/2000/svg}text"))
        for label in ("PSNR (dB)", "SSIM", "frame", "infinite PSNR"):
            assert label in texts, label
        shot = folder / "shot.png"
        flags = ["--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={folder / 'profile'}",
                 f"--screenshot={shot}", "--window-size=960,720",
                 "--hide-scrollbars"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        subprocess.run([chromium, *flags, svg.as_uri()], check=True,
                       capture_output=True, timeout=120)
        pixels = numpy.asarray(Image.open(shot).convert("RGB")).astype(int)
        for series, colour in COLOURS.items():
            near = (numpy.abs(pixels - colour).sum(axis=2) < 40).sum()
            assert near > 100, (series, near)
        # Drawn on white, and not a page of its own (an error page is small
        # text on white, no lines).
        assert (pixels == 255).all(axis=2).mean() > 0.5
    return 0


sys.exit(main())
