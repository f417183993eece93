#!/usr/bin/python3
"""Runs the README's recipes as the README prints them.

Usage: recipes.py <planejoin binary> <README.md>

The photo recipe on a JPEG of an odd size (65x49): ffmpeg's planes must be
65x49 luma and 33x25 chroma samples, and the image exactly what an
independent statement of the layout and the classic formula gives. The
video recipe on a 12-second 1920x1080 clip tagged BT.709 studio range: it
must write exactly one frame into each plane file (W x H and W x H / 4
bytes), and its image must be within one level of the real-number BT.709
conversion of those planes, their chroma interpolated at the left siting,
and close to zimg's conversion of the frame (ffmpeg's zscale). The HDR
recipe on a 1280x720 10-bit clip tagged BT.2020 PQ studio range: an 8-bit
picture (PNG, tagged sRGB) within one level of the tests' model of the
pipeline (hdr_model.py), at most 1 % of its components off the model's
rounding. The
one-file recipes on the same clips: the frame of the .yuv file (its size
read from its name), of the Y4M
file and of the Y4M pipe, and the 10-bit frame of the Y4M file (with
--transfer), each
exactly what planejoin gives of that frame's planes cut out of the file
here as plane files; the every-frame recipe must write one PNG per frame,
each the image of that frame alone, and the stream recipe must give ffmpeg
every frame's image in order, each the image of that frame alone. The photo recipe once more, its photo broken and run
without `set -e`: it must fail and convert nothing. Exits 77 (skipped)
where ffmpeg is missing. Needs numpy.
"""
import csv
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zlib
from xml.etree import ElementTree

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import hdr_model  # noqa: E402

binary = os.path.realpath(sys.argv[1])
readme = pathlib.Path(sys.argv[2]).read_text()
ffmpeg = shutil.which("ffmpeg")


def recipe(marker):
    """The first shell block after the marker line."""
    lines = readme.split(f"<!-- recipe: {marker} -->", 1)[1].splitlines()
    start = lines.index("```sh") + 1
    return "\n".join(lines[start:lines.index("```", start)])


def run_recipe(marker, folder, strict=True):
    """Runs a recipe, under `set -euo pipefail` where `strict`, as a user's
    shell would otherwise; returns its status."""
    options = ["-euo", "pipefail"] if strict else []
    # Standard input of its own: ffmpeg reads commands from it, and another
    # test's output on a shared one would end its frames early.
    return subprocess.run(["bash", *options, "-c", recipe(marker)],
                          cwd=folder, check=strict, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL,
                          stderr=None if strict else subprocess.DEVNULL,
                          env={**os.environ,
                               "PATH": f"{folder / 'bin'}:{os.environ['PATH']}"}
                          ).returncode


def cut_frame(data, frame, frame_bytes, plane_bytes, folder, base,
              y4m=False):
    """Frame `frame` of a one-file input written as plane files."""
    offset = 0
    if y4m:
        offset = data.index(b"\n") + 1
        for _ in range(frame):
            offset = data.index(b"\n", offset) + 1 + frame_bytes
        offset = data.index(b"\n", offset) + 1
    else:
        offset = frame * frame_bytes
    for suffix, size in zip("YUV", plane_bytes):
        (folder / f"{base}.{suffix}").write_bytes(data[offset:offset + size])
        offset += size


def planejoin_of(folder, args):
    return subprocess.run([binary, *args], cwd=folder, capture_output=True,
                          check=True).stdout


def image(path, maxval=255):
    data = path.read_bytes()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    assert fields[0] == b"P6" and fields[3] == b"%d" % maxval, data[:20]
    kind = numpy.uint8 if maxval < 256 else numpy.dtype(">u2")
    return numpy.frombuffer(fields[4], kind).reshape(height, width, 3)


def png_difference(made, expected):
    """How two PNG files differ: in their chunks other than the image data,
    in the filtered rows the image data inflates to, or only in how those
    were compressed."""
    def parts(data):
        chunks, rows, at = [], b"", 8
        while at < len(data):
            length = int.from_bytes(data[at:at + 4], "big")
            kind = data[at + 4:at + 8]
            if kind == b"IDAT":
                rows += data[at + 8:at + 8 + length]
            else:
                chunks.append(data[at:at + 12 + length])
            at += 12 + length
        return chunks, zlib.decompress(rows)
    (made_chunks, made_rows), (chunks, rows) = parts(made), parts(expected)
    if made_chunks != chunks:
        return "their chunks other than the image data differ"
    if made_rows != rows:
        differing = sum(a != b for a, b in zip(made_rows, rows))
        return (f"{differing} bytes of the filtered rows differ "
                f"({len(made_rows)} and {len(rows)} bytes)")
    return (f"only their compression differs ({len(made)} and "
            f"{len(expected)} bytes)")


def planes(folder, base, width, height, sample=numpy.uint8, sited=None):
    """4:2:0 planes of one- or two-byte (little-endian) samples, each pixel
    with the chroma of the block it is in, or, with `sited` (halves of a
    luma sample across and down), interpolated between the samples around
    it as players show it."""
    size = numpy.dtype(sample).itemsize
    cw, ch = (width + 1) // 2, (height + 1) // 2
    sizes = {"Y": width * height * size, "U": cw * ch * size,
             "V": cw * ch * size}
    found = {s: (folder / f"{base}.{s}").read_bytes() for s in sizes}
    for suffix, length in sizes.items():
        assert len(found[suffix]) == length, (
            f"{base}.{suffix} holds {len(found[suffix])} bytes, not {length}")
    y = numpy.frombuffer(found["Y"], sample).reshape(height, width)
    u = numpy.frombuffer(found["U"], sample).reshape(ch, cw)
    v = numpy.frombuffer(found["V"], sample).reshape(ch, cw)
    if sited is None:
        rows = numpy.arange(height)[:, None] // 2
        columns = numpy.arange(width)[None, :] // 2
        return (y.astype(numpy.int64), u[rows, columns].astype(numpy.int64),
                v[rows, columns].astype(numpy.int64))
    return (y.astype(numpy.float64), bilinear(u, width, height, *sited),
            bilinear(v, width, height, *sited))


def bilinear(plane, width, height, across, down):
    """A chroma plane at every pixel: each pixel's place on the chroma grid
    is (2 x - across) / 4 and (2 y - down) / 4 samples, its chroma the
    straight line between the samples around it, the edge sample standing
    for those beyond the plane."""
    plane = plane.astype(numpy.float64)
    ch, cw = plane.shape
    qx = (2 * numpy.arange(width) - across) / 4
    qy = (2 * numpy.arange(height) - down) / 4
    x0, y0 = numpy.floor(qx).astype(int), numpy.floor(qy).astype(int)
    fx, fy = (qx - x0)[None, :], (qy - y0)[:, None]
    xa, xb = numpy.clip(x0, 0, cw - 1), numpy.clip(x0 + 1, 0, cw - 1)
    ya, yb = numpy.clip(y0, 0, ch - 1), numpy.clip(y0 + 1, 0, ch - 1)
    top = plane[ya][:, xa] * (1 - fx) + plane[ya][:, xb] * fx
    bottom = plane[yb][:, xa] * (1 - fx) + plane[yb][:, xb] * fx
    return top * (1 - fy) + bottom * fy


def classic(y, u, v):
    """The classic conversion, full range: 16.16 sums, fractions dropped."""
    u, v = u - 128, v - 128
    base = y * 65536
    rgb = [base + 91880 * v, base - 22580 * u - 46799 * v, base + 116128 * u]
    return numpy.stack([numpy.clip(c // 65536, 0, 255) for c in rgb], -1)


def studio(y, u, v, kr, kb, bits=8):
    """The real-number conversion of studio-range samples of `bits` bits to
    an image of as many, rounded."""
    kg = 1 - kr - kb
    step = 2 ** (bits - 8)
    top = 2 ** bits - 1
    y = (y - 16 * step) / (219 * step)
    u = (u - 128 * step) / (224 * step)
    v = (v - 128 * step) / (224 * step)
    rgb = [y + 2 * (1 - kr) * v,
           y - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v,
           y + 2 * (1 - kb) * u]
    return numpy.stack([numpy.clip(c * top, 0, top) for c in rgb], -1)


# Video's chroma is sited left: co-sited across, half a row down.
LEFT = (0, 1)


def main():
    if ffmpeg is None or shutil.which("ffprobe") is None:
        print("skipped: ffmpeg and ffprobe are not installed")
        return 77
    folder = pathlib.Path(tempfile.mkdtemp(prefix="planejoin-recipes-"))
    try:
        (folder / "bin").mkdir()
        (folder / "bin" / "planejoin").symlink_to(binary)
        quiet = ["-v", "error", "-nostdin", "-y"]

        # A photo of an odd size.
        subprocess.run([ffmpeg, *quiet, "-f", "lavfi", "-i",
                        "testsrc=size=65x49", "-frames:v", "1", "-pix_fmt",
                        "yuvj444p", str(folder / "photo.jpg")], check=True)
        run_recipe("photo", folder)
        got = image(folder / "photo.ppm")
        expected = classic(*planes(folder, "photo", 65, 49))
        assert got.shape == (49, 65, 3), got.shape
        assert (got == expected).all(), "the photo differs from the model"
        print("photo recipe: 65x49 planes as ffmpeg writes them, image exact")

        # Twelve seconds of HD video, BT.709 studio range.
        subprocess.run([ffmpeg, *quiet, "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=2:duration=12",
                        "-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p",
                        "-colorspace", "bt709", "-color_primaries", "bt709",
                        "-color_trc", "bt709", "-color_range", "tv",
                        str(folder / "video.mp4")], check=True)
        run_recipe("video frame", folder)
        samples = planes(folder, "frame", 1920, 1080, sited=LEFT)
        got = image(folder / "frame.ppm").astype(numpy.int64)
        difference = numpy.abs(got - studio(*samples, 0.2126, 0.0722))
        assert difference.max() <= 1, difference.max()
        theirs = subprocess.run(
            [ffmpeg, *quiet, "-ss", "10", "-i", str(folder / "video.mp4"),
             "-frames:v", "1", "-vf",
             "zscale=min=709:rin=limited:cin=left:m=gbr:r=full,format=gbrp",
             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, check=True).stdout
        theirs = numpy.frombuffer(theirs, numpy.uint8).reshape(1080, 1920, 3)
        mean = float(numpy.abs(got - theirs).mean())
        assert mean < 1.0, f"mean difference from ffmpeg's frame {mean:.2f}"
        print(f"video recipe: one frame in each plane, within one level of "
              f"the BT.709 model with its chroma interpolated, {mean:.3f} "
              f"from zimg's frame on average")

        # Three seconds of 10-bit video, BT.2020 studio range with PQ.
        subprocess.run([ffmpeg, *quiet, "-f", "lavfi", "-i",
                        "testsrc2=size=1280x720:rate=2:duration=3",
                        "-c:v", "ffv1", "-pix_fmt", "yuv420p10le",
                        "-colorspace", "bt2020nc", "-color_primaries",
                        "bt2020", "-color_trc", "smpte2084", "-color_range",
                        "tv", str(folder / "hdr.mkv")], check=True)
        run_recipe("10-bit video frame", folder)
        y, u, v = (numpy.fromfile(folder / f"hdr.{p}", "<u2").astype(int)
                   for p in "YUV")
        y, u, v = y.reshape(720, 1280), u.reshape(360, 640), v.reshape(360, 640)
        picture = hdr_model.picture(hdr_model.signal(y, u, v, 10,
                                                     bilinear=True))
        png = folder / "hdr.png"
        with Image.open(png) as shown:
            got = numpy.asarray(shown.convert("RGB")).astype(int)
        worst, off, share = hdr_model.compare(got, picture)
        assert off <= 1 and share <= 0.01, (worst, off, share)
        assert b"sRGB" in png.read_bytes()[:200], "no sRGB chunk"
        print(f"HDR recipe: an 8-bit picture within one level of the model "
              f"of PQ's light tone-mapped, {100 * share:.3f} % off its "
              f"rounding, tagged sRGB")

        # One file of frames, raw and Y4M, from a file and from a pipe.
        hd = (1920 * 1080, 960 * 540, 960 * 540)
        run_recipe("frame of a yuv file", folder)
        raw = (folder / "clip_1920x1080.yuv").read_bytes()
        assert len(raw) % sum(hd) == 0 and len(raw) // sum(hd) >= 21
        cut_frame(raw, 20, sum(hd), hd, folder, "f20")
        expected = planejoin_of(folder, ["--matrix=bt709", "--chroma=bilinear",
                                         "f20", "1920", "1080", "-ccir601"])
        assert (folder / "frame20.ppm").read_bytes() == expected, \
            "frame 20 of the .yuv file differs from its planes'"
        run_recipe("frame of a Y4M file or pipe", folder)
        # The Y4M header's C tag says where its chroma was sited.
        header = (folder / "clip.y4m").read_bytes().split(b"\n", 1)[0]
        siting = {b"C420jpeg": "center", b"C420": "center",
                  b"C420mpeg2": "left", b"C420paldv": "topleft"}.get(
            next((t for t in header.split() if t.startswith(b"C")), b""),
            "left")
        expected = planejoin_of(folder, ["--matrix=bt709", "--chroma=bilinear",
                                         f"--chroma-loc={siting}", "f20",
                                         "1920", "1080", "-ccir601"])
        for name in ("frame20.ppm", "frame20-piped.ppm"):
            assert (folder / name).read_bytes() == expected, \
                f"{name} of the Y4M differs from the frame's planes'"
        print("one-file recipes: frame 20 of the .yuv file, the Y4M file and "
              "the Y4M pipe, each as its planes give it")
        run_recipe("every frame of a file", folder)
        made = sorted(p.name for p in (folder / "frames").iterdir())
        assert made == [f"f{k:04d}.png" for k in range(24)], made
        for k in (0, 20, 23):
            expected = planejoin_of(folder, ["--matrix=bt709",
                                             "--chroma=bilinear",
                                             f"--frame={k}", "--format=png",
                                             "clip.y4m"])
            written = (folder / "frames" / made[k]).read_bytes()
            assert written == expected, (
                f"frame {k} of the every-frame recipe differs: "
                f"{png_difference(written, expected)}")
        print("every-frame recipe: 24 PNG files, each the image of its frame")
        run_recipe("frames into another program", folder)
        decoded = subprocess.run(
            [ffmpeg, "-v", "error", "-i", str(folder / "frames.mkv"), "-f",
             "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, check=True).stdout
        hd_image = 1920 * 1080 * 3
        assert len(decoded) == 24 * hd_image, len(decoded)
        for k in (0, 20, 23):
            (folder / "alone.ppm").write_bytes(planejoin_of(
                folder, ["--matrix=bt709", "--chroma=bilinear",
                         f"--frame={k}", "clip.y4m"]))
            got = decoded[k * hd_image:(k + 1) * hd_image]
            assert got == image(folder / "alone.ppm").tobytes(), \
                f"frame {k} of the stream ffmpeg read differs from the frame's"
        print("stream recipe: ffmpeg read 24 PPM images off the stream, each "
              "the image of its frame")
        run_recipe("compare", folder)
        with open(folder / "scores.csv", newline="") as f:
            rows = list(csv.DictReader(f))
        assert [r["frame"] for r in rows] == [str(k) for k in range(24)] + [
            "mean", "min", "harmonic_mean"], [r["frame"] for r in rows]
        subprocess.run([ffmpeg, *quiet, "-i", str(folder / "decoded.y4m"),
                        "-i", str(folder / "source.y4m"), "-lavfi",
                        "[0][1]psnr,metadata=mode=print:file="
                        f"{folder / 'psnr.log'}", "-f", "null", "-"],
                       check=True)
        theirs = [float(line.split("=")[1]) for line in
                  (folder / "psnr.log").read_text().splitlines()
                  if line.startswith("lavfi.psnr.psnr_avg=")]
        ours = [float(r["psnr_all"]) for r in rows[:24]]
        assert len(theirs) == 24 and max(
            abs(a - b) for a, b in zip(ours, theirs)) < 0.01, (ours, theirs)
        ElementTree.parse(folder / "scores.svg")
        pictures = sorted(p.name for p in folder.glob("diff*.png"))
        assert pictures == [f"diff{k:02d}.png" for k in range(24)], pictures
        print("compare recipe: 24 frames' PSNR within 0.01 dB of ffmpeg's, "
              "a plot, a difference picture a frame")
        run_recipe("10-bit frame of a Y4M file", folder)
        deep = (1280 * 720 * 2, 640 * 360 * 2, 640 * 360 * 2)
        cut_frame((folder / "hdr.y4m").read_bytes(), 2, sum(deep), deep,
                  folder, "h2", y4m=True)
        expected = planejoin_of(folder, ["--pix-fmt=yuv420p10le",
                                         "--matrix=bt2020", "--chroma=bilinear",
                                         "--transfer=pq", "h2", "1280", "720",
                                         "-c"])
        assert (folder / "hdr2.ppm").read_bytes() == expected, \
            "frame 2 of the 10-bit Y4M differs from its planes'"
        print("10-bit Y4M recipe: frame 2 as its planes give it, studio "
              "range from the header")

        # A broken photo: the recipe fails and converts nothing, not even
        # the planes an earlier run left behind.
        (folder / "photo.jpg").write_bytes(b"not a JPEG")
        (folder / "photo.ppm").unlink()
        status = run_recipe("photo", folder, strict=False)
        assert status != 0, "the recipe succeeded on a broken photo"
        assert not (folder / "photo.ppm").exists(), "stale planes converted"
        print("photo recipe on a broken photo: fails, converts nothing")
        return 0
    except (AssertionError, subprocess.CalledProcessError) as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


sys.exit(main())
