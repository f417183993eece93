"""The Python module held to the program: every array byte for byte what
the program writes for the same input and options, its errors and
warnings the program's words, and a conversion that lets other Python
threads run. PLANEJOIN_BINARY names the program."""

import os
import pathlib
import random
import subprocess
import sys
import threading
import warnings

import numpy
import pytest

import planejoin

BINARY = os.environ.get("PLANEJOIN_BINARY", "planejoin")


def program(args, cwd):
    """The program's run: status, standard output, standard error."""
    done = subprocess.run(["planejoin", *args], executable=BINARY, cwd=cwd,
                          capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr.decode()


def ppm_pixels(data):
    """The pixels of a binary PPM as an array of (rows, columns, 3)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height, maxval = (int(f) for f in fields[1:])
    pixels = data[at + 1:]
    dtype = ">u2" if maxval > 255 else "u1"
    return numpy.frombuffer(pixels, dtype=dtype).reshape(height, width, 3)


def planes_of(folder, base, width, height, bits=8, chroma=(2, 2), seed=1):
    """Random planes of a form, written as base.Y, .U and .V; returns
    their bytes."""
    rng = random.Random(seed)
    sample = 2 if bits > 8 else 1
    chroma_width = -(-width // chroma[0])
    chroma_height = -(-height // chroma[1])
    largest = (1 << bits) - 1

    def plane(count):
        if sample == 1:
            return bytes(rng.randrange(256) for _ in range(count))
        values = [rng.randrange(largest + 1) for _ in range(count)]
        return numpy.array(values, dtype="<u2").tobytes()

    data = {"Y": plane(width * height),
            "U": plane(chroma_width * chroma_height),
            "V": plane(chroma_width * chroma_height)}
    for suffix, content in data.items():
        (folder / f"{base}.{suffix}").write_bytes(content)
    return data


FORMS = [  # pix_fmt, bits, chroma subsampling
    ("yuv420p", 8, (2, 2)),
    ("yuv422p", 8, (2, 1)),
    ("yuv444p", 8, (1, 1)),
    ("yuv420p10le", 10, (2, 2)),
    ("yuv422p12le", 12, (2, 1)),
    ("yuv444p16le", 16, (1, 1)),
]

OPTIONS = [  # Python's options, and the program's words for them
    ({}, []),
    ({"range": "tv"}, ["--range=tv"]),
    ({"matrix": "bt709", "range": "tv"}, ["--matrix=bt709", "--range=tv"]),
    ({"matrix": "bt2020", "chroma": "bilinear", "chroma_loc": "center"},
     ["--matrix=bt2020", "--chroma=bilinear", "--chroma-loc=center"]),
    ({"matrix": "bt601", "out_depth": 16}, ["--matrix=bt601",
                                            "--out-depth=16"]),
    ({"odd": "keep", "chroma": "bilinear"}, ["--odd=keep",
                                             "--chroma=bilinear"]),
    ({"transfer": "pq"}, ["--transfer=pq"]),
    ({"transfer": "arib-std-b67", "chroma": "bilinear", "peak": 600,
      "sdr_white": 100}, ["--transfer=arib-std-b67", "--chroma=bilinear",
                          "--peak=600", "--sdr-white=100"]),
]


@pytest.mark.parametrize("form,bits,chroma", FORMS)
@pytest.mark.parametrize("options,words", OPTIONS)
def test_read_gives_the_programs_image(tmp_path, form, bits, chroma, options,
                                       words):
    width, height = 13, 7
    planes_of(tmp_path, "p", width, height, bits,
              chroma if options.get("odd") == "keep" else chroma, seed=bits)
    if options.get("odd") != "keep":
        # The crop layout of odd sizes: rows of the even width.
        even_w = width & ~1 if chroma[0] == 2 else width
        even_h = height & ~1 if chroma[1] == 2 else height
        planes_of(tmp_path, "p", even_w, even_h, bits, chroma, seed=bits)
    status, out, _ = program([*words, f"--pix-fmt={form}", "p", str(width),
                              str(height)], tmp_path)
    assert status in (0, 2)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        got = planejoin.read(str(tmp_path / "p"), size=(width, height),
                             pix_fmt=form, **options)
    want = ppm_pixels(out)
    assert got.dtype == (numpy.uint16 if want.dtype.itemsize == 2
                         else numpy.uint8)
    assert numpy.array_equal(got, want.astype(got.dtype))


def test_the_hdr_still_is_the_signal(tmp_path):
    """--tone-map=none: R'G'B' as it stands, 16 bits, BT.2020 studio range
    where nothing says otherwise; the program writes it as PNG only."""
    planes_of(tmp_path, "p", 12, 6, 10, seed=3)
    status, out, _ = program(["--matrix=bt2020", "--range=tv",
                              "--out-depth=16", "--pix-fmt=yuv420p10le", "p",
                              "12", "6"], tmp_path)
    assert status in (0, 2)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        got = planejoin.read(str(tmp_path / "p"), size=(12, 6),
                             pix_fmt="yuv420p10le", transfer="pq",
                             tone_map="none")
    assert got.dtype == numpy.uint16
    assert numpy.array_equal(got, ppm_pixels(out))
    status, _, err = program(["--transfer=pq", "--tone-map=none",
                              "--pix-fmt=yuv420p10le", "p", "12", "6"],
                             tmp_path)
    assert status == 1 and "only a PNG image carries" in err


def one_file(folder, name, frames, width, height, form="yuv420p", seed=5):
    """A file of `frames` random frames of a form; returns its bytes."""
    rng = random.Random(seed)
    sizes = {"yuv420p": width * height * 3 // 2, "nv12": width * height * 3 // 2,
             "nv21": width * height * 3 // 2,
             "p010le": width * height * 3}
    data = bytes(rng.randrange(256) for _ in range(frames * sizes[form]))
    if form == "p010le":
        # The value in the high bits of each little-endian sample.
        samples = numpy.frombuffer(data, dtype="<u2") & 0xFFC0
        data = samples.astype("<u2").tobytes()
    (folder / name).write_bytes(data)
    return data


@pytest.mark.parametrize("form", ["yuv420p", "nv12", "nv21", "p010le"])
def test_frames_of_one_file_as_the_program_gives_them(tmp_path, form):
    data = one_file(tmp_path, "clip.yuv", 3, 10, 6, form)
    got = list(planejoin.frames(str(tmp_path / "clip.yuv"), size="10x6",
                                pix_fmt=form, matrix="bt709"))
    assert len(got) == 3
    for k, image in enumerate(got):
        status, out, _ = program([f"--pix-fmt={form}", "--matrix=bt709",
                                  f"--frame={k}", "clip.yuv", "10", "6"],
                                 tmp_path)
        assert status == 0
        assert numpy.array_equal(image, ppm_pixels(out).astype(image.dtype))
        # The same as read() of that frame, and of the bytes and an open file.
        assert numpy.array_equal(
            image, planejoin.read(str(tmp_path / "clip.yuv"), size=(10, 6),
                                  pix_fmt=form, frame=k, matrix="bt709"))
        assert numpy.array_equal(
            image, planejoin.read(data, size=(10, 6), pix_fmt=form, frame=k,
                                  matrix="bt709"))
        with open(tmp_path / "clip.yuv", "rb") as opened:
            assert numpy.array_equal(
                image, planejoin.read(opened, size=(10, 6), pix_fmt=form,
                                      frame=k, matrix="bt709"))


def y4m(width, height, frames, seed=9):
    rng = random.Random(seed)
    frame = width * height * 3 // 2
    return (f"YUV4MPEG2 W{width} H{height} F25:1 C420mpeg2\n".encode() +
            b"".join(b"FRAME\n" + bytes(rng.randrange(256)
                                        for _ in range(frame))
                     for _ in range(frames)))


def test_a_pipes_frames_in_turn(tmp_path):
    stream = y4m(8, 4, 4)
    (tmp_path / "clip.y4m").write_bytes(stream)
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as out:
            out.write(stream)

    writer = threading.Thread(target=feed)
    writer.start()
    with os.fdopen(read_end, "rb") as pipe:
        got = list(planejoin.frames(pipe))
    writer.join()
    assert len(got) == 4
    for k, image in enumerate(got):
        _, out, _ = program([f"--frame={k}", "clip.y4m"], tmp_path)
        assert numpy.array_equal(image, ppm_pixels(out))
    # A range of frames of the file.
    some = list(planejoin.frames(str(tmp_path / "clip.y4m"),
                                 range_of_frames=range(1, 3)))
    assert [numpy.array_equal(a, b) for a, b in zip(some, got[1:3])] == \
        [True, True]


def test_planes_are_the_samples_as_they_are(tmp_path):
    data = planes_of(tmp_path, "deep", 6, 4, 10, (2, 2))
    y, u, v = planejoin.planes(str(tmp_path / "deep"), size=(6, 4),
                               pix_fmt="yuv420p10le")
    assert y.dtype == numpy.uint16 and y.shape == (4, 6)
    assert u.shape == (2, 3) and v.shape == (2, 3)
    assert y.tobytes() == data["Y"] and u.tobytes() == data["U"]
    assert v.tobytes() == data["V"]
    raw = one_file(tmp_path, "p.yuv", 1, 4, 2, "p010le")
    y, u, v = planejoin.planes(raw, size=(4, 2), pix_fmt="p010le")
    samples = numpy.frombuffer(raw, dtype="<u2")
    assert numpy.array_equal(y.ravel(), samples[:8] >> 6)
    assert numpy.array_equal(u.ravel(), samples[8::2] >> 6)
    assert numpy.array_equal(v.ravel(), samples[9::2] >> 6)


def program_lines(err):
    """The program's message lines, without its name and the usage."""
    return [line.removeprefix("planejoin: ") for line in err.splitlines()
            if not line.startswith(("usage:", "   or:", "options:",
                                    "         ", "Try "))]


def test_failures_and_warnings_in_the_programs_words(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    planes_of(tmp_path, "pic", 6, 4)
    cases = [  # the program's words, and read()'s arguments
        (["--matrix=bt470", "pic", "6", "4"],
         dict(path="pic", size=(6, 4), matrix="bt470")),
        (["nothere", "6", "4"], dict(path="nothere", size=(6, 4))),
        (["pic", "0", "4"], dict(path="pic", size=(0, 4))),
        (["--pix-fmt=yuv420p10", "pic", "6", "4"],
         dict(path="pic", size=(6, 4), pix_fmt="yuv420p10")),
    ]
    for args, call in cases:
        status, _, err = program(args, tmp_path)
        assert status == 1
        with pytest.raises(planejoin.Error) as raised:
            planejoin.read(**call)
        assert isinstance(raised.value, ValueError)
        assert str(raised.value).splitlines() == program_lines(err), args
    # A short plane: the program's warnings, the image written all the same.
    status, _, err = program(["pic", "12", "8"], tmp_path)
    assert status == 2
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        image = planejoin.read("pic", size=(12, 8))
    assert image.shape == (8, 12, 3)
    assert all(w.category is planejoin.Warning for w in seen)
    assert [str(w.message) for w in seen] == program_lines(err)


def bt709_studio_model(y, u, v):
    """BT.709, studio range, 8 bits: the standard's real numbers, rounded
    and limited (an independent statement of the conversion)."""
    kr, kb = 0.2126, 0.0722
    kg = 1 - kr - kb
    yy = (y - 16) / 219
    cb = (u - 128) / 224
    cr = (v - 128) / 224
    r = yy + 2 * (1 - kr) * cr
    g = yy - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr
    b = yy + 2 * (1 - kb) * cb
    return numpy.clip(numpy.rint(numpy.stack([r, g, b], -1) * 255), 0, 255)


def test_the_picture_is_the_standards(tmp_path):
    data = planes_of(tmp_path, "m", 64, 32, 8, (1, 1), seed=3)
    image = planejoin.read(str(tmp_path / "m"), size=(64, 32),
                           pix_fmt="yuv444p", matrix="bt709", range="tv")
    y, u, v = (numpy.frombuffer(data[p], dtype=numpy.uint8)
               .reshape(32, 64).astype(float) for p in "YUV")
    model = bt709_studio_model(y, u, v)
    difference = numpy.abs(image.astype(float) - model)
    assert difference.max() <= 1
    assert numpy.count_nonzero(difference) <= 0.01 * difference.size


def test_a_conversion_lets_other_threads_run(tmp_path):
    """The planes come through a FIFO that another thread of the same
    process writes: a conversion that held the GIL would wait for it
    forever. In a process of its own, so that a hang fails in time."""
    script = f"""
import os, sys, threading
sys.path.insert(0, {str(pathlib.Path(planejoin.__file__).parent.parent)!r})
import planejoin
fifo = {str(tmp_path / 'frames.yuv')!r}
os.mkfifo(fifo)
def feed():
    with open(fifo, "wb") as out:
        out.write(bytes(range(256)) * (64 * 48 * 3 // 2 // 256))
threading.Thread(target=feed).start()
image = planejoin.read(fifo, size=(64, 48), one_file=True)
print(image.shape)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True,
                          timeout=60, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "(48, 64, 3)"


def test_help_says_what_each_call_does():
    for call in (planejoin.read, planejoin.frames, planejoin.planes):
        assert call.__doc__ and "numpy" not in call.__name__
    assert "matrix" in planejoin.read.__doc__


def test_info_is_the_programs(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "clip.y4m").write_bytes(y4m(8, 4, 3))
    status, out, _ = program(["--info=json", "clip.y4m"], tmp_path)
    assert status == 0
    import json
    assert planejoin.info("clip.y4m") == json.loads(out)
    assert planejoin.info("clip.y4m")["nb_frames"] == 3


def test_compare_is_the_programs_report(tmp_path, monkeypatch):
    import json
    import math
    monkeypatch.chdir(tmp_path)
    one_file(tmp_path, "a.yuv", 3, 16, 8, seed=11)
    data = bytearray((tmp_path / "a.yuv").read_bytes())
    data[40] ^= 0x55  # frame 0's luma differs in one sample
    (tmp_path / "b.yuv").write_bytes(bytes(data))
    status, _, _ = program(["--compare=b.yuv", "--frame=all",
                            "--report=r.json", "a.yuv", "16", "8"], tmp_path)
    assert status == 0
    report = json.loads((tmp_path / "r.json").read_text())
    got = planejoin.compare("a.yuv", bytes(data), size=(16, 8), frames="all")

    def same(ours, theirs):
        if isinstance(theirs, dict):
            return all(same(ours[k], v) for k, v in theirs.items())
        if isinstance(theirs, list):
            return len(ours) == len(theirs) and all(
                same(a, b) for a, b in zip(ours, theirs))
        if theirs is None:  # JSON's null: PSNR infinite, SSIM no number
            return math.isinf(ours) or math.isnan(ours)
        if isinstance(theirs, float):
            return math.isclose(ours, theirs, rel_tol=1e-6, abs_tol=1e-9)
        return ours == theirs

    assert same(got["frames"], report["frames"])
    assert same(got["pooled"], report["pooled"])
    assert got["first_difference"]["frame"] == 0
    assert got["first_difference"]["plane"] == "Y"
    assert math.isinf(got["frames"][1]["psnr"]["all"])


def test_three_plane_paths_of_their_own(tmp_path):
    planes_of(tmp_path, "p", 8, 6, seed=21)
    for suffix in "YUV":
        (tmp_path / f"p.{suffix}").rename(tmp_path / f"plane_{suffix.lower()}.raw")
    names = [str(tmp_path / f"plane_{c}.raw") for c in "yuv"]
    got = planejoin.read(names, size=(8, 6), matrix="bt709")
    for suffix in "YUV":
        (tmp_path / f"plane_{suffix.lower()}.raw").rename(tmp_path / f"p.{suffix}")
    _, out, _ = program(["--matrix=bt709", "p", "8", "6"], tmp_path)
    assert numpy.array_equal(got, ppm_pixels(out))
    with pytest.raises(planejoin.Error) as raised:
        planejoin.read(names, size=(8, 6))
    assert str(raised.value).splitlines()[-1].startswith(
        "error opening input files: ")
