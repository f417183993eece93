#!/usr/bin/python3
"""Remakes examples/sample.{Y,U,V} from a photo shipped by Debian.

The photo is grace_hopper.jpg from the python-matplotlib-data package. Pillow
(python3-pil) scales it to 352x288 and converts it to full-range YCbCr; the
chroma planes are averaged over 2x2 blocks with numpy (python3-numpy), the
4:2:0 layout that planejoin reads. Usage: examples/make-sample.py [photo]
"""
import pathlib
import sys

import numpy
from PIL import Image

PHOTO = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"
WIDTH, HEIGHT = 352, 288

photo = Image.open(sys.argv[1] if len(sys.argv) > 1 else PHOTO).convert("RGB")
# Scale to the sample width and keep a band around the face.
scaled = photo.resize((WIDTH, round(photo.height * WIDTH / photo.width)),
                      Image.Resampling.LANCZOS)
top = min(40, scaled.height - HEIGHT)
ycbcr = numpy.asarray(scaled.crop((0, top, WIDTH, top + HEIGHT)).convert("YCbCr"),
                      dtype=numpy.uint16)

luma = ycbcr[:, :, 0].astype(numpy.uint8)
blocks = ycbcr[:, :, 1:].reshape(HEIGHT // 2, 2, WIDTH // 2, 2, 2)
chroma = ((blocks.sum(axis=(1, 3)) + 2) // 4).astype(numpy.uint8)

out = pathlib.Path(__file__).with_name("sample")
out.with_suffix(".Y").write_bytes(luma.tobytes())
out.with_suffix(".U").write_bytes(chroma[:, :, 0].tobytes())
out.with_suffix(".V").write_bytes(chroma[:, :, 1].tobytes())
print(f"wrote {out}.Y .U .V ({WIDTH}x{HEIGHT})")
