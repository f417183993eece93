#!/usr/bin/python3
"""--compare run end to end: its lines, statuses, reports and pictures.

Usage: compare_cli.py <planejoin binary>

Planes are made here with numpy. Each case runs the program and checks what
it prints and leaves: identical inputs (infinite PSNR, SSIM 1, no
difference, a difference picture of flat mid grey in PPM and PNG), one
changed luma and chroma sample (the first difference named, the picture
grey but for the pixels a model of the drawing gives), the CSV and JSON
reports read back with Python's csv and json modules (every figure the
stdout line's, only the metrics asked for), the side-by-side picture (its
left half the program's own image of INPUT), frames in order with --jobs,
a range of frames, pipes, --fail-under, and the refusals: a size, a form or
a frame count that is not INPUT's, an option without --compare.
"""
import csv
import io
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

binary = os.path.realpath(sys.argv[1])
W, H = 37, 22  # odd: a last column of its own chroma
CW, CH = (W + 1) // 2, (H + 1) // 2


def run(args, folder, status=0, stdin=None):
    result = subprocess.run([binary, *args], cwd=folder, capture_output=True,
                            input=stdin, timeout=60)
    assert result.returncode == status, (args, result.returncode,
                                         result.stderr.decode())
    return result.stdout.decode(), result.stderr.decode()


def planes(seed, frames=3):
    """Frames of 4:2:0 planes of noise, luma and chroma."""
    random = numpy.random.default_rng(seed)
    return [(random.integers(16, 236, (H, W), numpy.uint8),
             random.integers(16, 241, (CH, CW), numpy.uint8),
             random.integers(16, 241, (CH, CW), numpy.uint8))
            for _ in range(frames)]


def write_yuv(path, frames):
    path.write_bytes(b"".join(p.tobytes() for f in frames for p in f))


def noisy(frames, seed):
    random = numpy.random.default_rng(seed)
    return [tuple(numpy.clip(p.astype(int) + random.integers(-6, 7, p.shape),
                             0, 255).astype(numpy.uint8) for p in f)
            for f in frames]


def read_ppm(path):
    data = path.read_bytes()
    magic, width, height, maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and maxval == b"255", data[:20]
    return numpy.frombuffer(pixels, numpy.uint8).reshape(int(height),
                                                          int(width), 3)


def frame_lines(out):
    return [line for line in out.splitlines() if line.startswith("frame ")]


def figures_of_line(line):
    """PSNR Y U V all, then SSIM Y U V all, as a line prints them."""
    words = line.replace(";", "").split()
    values = []
    for i, w in enumerate(words):
        if w in ("Y", "U", "V", "all"):
            values.append(float(words[i + 1]))
    return values


def check_identical(folder):
    frames = planes(1)
    write_yuv(folder / "a.yuv", frames)
    write_yuv(folder / "same.yuv", frames)
    for picture in ("same.ppm", "same.png"):
        out, err = run(["--compare=same.yuv", "a.yuv", f"{W}x{H}",
                        "--odd=keep", f"--output={picture}"], folder)
        assert err == "", err
        [line] = frame_lines(out)
        assert line == ("frame 0: PSNR Y inf U inf V inf all inf dB; "
                        "SSIM Y 1.0000 U 1.0000 V 1.0000 all 1.0000"), line
        assert out.splitlines()[-1] == ("no difference: every sample of "
                                        "the frames compared is the same")
        image = numpy.asarray(Image.open(folder / picture).convert("RGB"))
        assert image.shape == (H, W, 3) and (image == 128).all(), picture


def check_one_difference(folder):
    frames = planes(2, frames=2)
    other = [tuple(p.copy() for p in f) for f in frames]
    other[1][0][5, 30] += 3       # luma, frame 1, row 5, column 30
    other[1][1][8, 4] -= 2        # U of the block at rows 16-17, columns 8-9
    other[1][0][9, 2] -= 1        # a later luma difference
    write_yuv(folder / "b.yuv", frames)
    write_yuv(folder / "b2.yuv", other)
    out, _ = run(["--compare=b2.yuv", "--frame=all", "--odd=keep", "b.yuv",
                  f"{W}", f"{H}", "--output=d%d.ppm", "--diff-scale=10"],
                 folder)
    value = int(frames[1][0][5, 30])
    assert (f"first difference: frame 1, plane Y, row 5, column 30: "
            f"{value} against {value + 3}") in out, out
    assert frame_lines(out)[0].startswith("frame 0: PSNR Y inf"), out
    assert (read_ppm(folder / "d0.ppm") == 128).all()
    picture = read_ppm(folder / "d1.ppm").astype(int)
    # The model: grey 128 + 10 times the luma difference (INPUT less
    # OTHER), the chroma differences times 10 as colour differences of
    # full-range BT.601.
    def drawn(dy, du, dv):
        g = min(255, max(0, 128 + 10 * dy))
        u, v = max(-128, min(127, 10 * du)), max(-128, min(127, 10 * dv))
        return [min(255, max(0, round(x))) for x in
                (g + 1.402 * v, g - 0.344136 * u - 0.714136 * v,
                 g + 1.772 * u)]
    expected = numpy.full((H, W, 3), 128)
    expected[5, 30] = drawn(-3, 0, 0)
    expected[9, 2] = drawn(1, 0, 0)
    expected[16:18, 8:10] = drawn(0, 2, 0)
    assert numpy.abs(picture - expected).max() <= 1, numpy.argwhere(
        numpy.abs(picture - expected) > 1)[:5]


def check_reports(folder):
    write_yuv(folder / "c.yuv", planes(3))
    write_yuv(folder / "c2.yuv", noisy(planes(3), 4))
    args = ["--compare=c2.yuv", "--frame=all", "--odd=keep", "c.yuv", f"{W}",
            f"{H}"]
    out, _ = run(args + ["--report=r.csv"], folder)
    run(args + ["--report=r.json"], folder)
    lines = frame_lines(out)
    with open(folder / "r.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["frame", "psnr_y", "psnr_u", "psnr_v", "psnr_all",
                       "ssim_y", "ssim_u", "ssim_v", "ssim_all"], rows[0]
    assert [r[0] for r in rows[1:]] == ["0", "1", "2", "mean", "min",
                                        "harmonic_mean"]
    report = json.loads((folder / "r.json").read_text())
    for k, line in enumerate(lines):
        printed = figures_of_line(line)
        from_csv = [float(x) for x in rows[1 + k][1:]]
        entry = report["frames"][k]
        from_json = [entry["psnr"][c] for c in ("y", "u", "v", "all")] + [
            entry["ssim"][c] for c in ("y", "u", "v", "all")]
        assert numpy.allclose(from_csv, from_json, atol=1e-6)
        assert numpy.allclose(printed[:4], from_csv[:4], atol=0.005)
        assert numpy.allclose(printed[4:], from_csv[4:], atol=0.00005)
    psnr_all = [float(r[4]) for r in rows[1:4]]
    pooled = report["pooled"]["psnr"]
    assert math.isclose(pooled["mean"]["all"], sum(psnr_all) / 3,
                        rel_tol=1e-6)
    assert math.isclose(pooled["min"]["all"], min(psnr_all), rel_tol=1e-6)
    assert math.isclose(pooled["harmonic_mean"]["all"],
                        3 / sum(1 / x for x in psnr_all), rel_tol=1e-6)
    # The printed pooled lines are those figures, rounded as printed.
    for name, key in (("mean", "mean"), ("min", "min"),
                      ("harmonic mean", "harmonic_mean")):
        line = [x for x in out.splitlines()
                if x.startswith(f"{name} of 3 frames: ")]
        assert len(line) == 1, (name, out)
        printed = figures_of_line(line[0])
        from_csv = [float(x) for x in rows[[r[0] for r in rows].index(key)][1:]]
        assert numpy.allclose(printed[:4], from_csv[:4], atol=0.005), name
        assert numpy.allclose(printed[4:], from_csv[4:], atol=0.00005), name
    # Only PSNR: no SSIM in the line, empty SSIM columns, no "ssim" key; an
    # identical frame's infinite PSNR as inf and null.
    frames = planes(3)
    mixed = [frames[0]] + noisy(frames, 4)[1:]
    write_yuv(folder / "c3.yuv", mixed)
    out, _ = run(["--compare=c3.yuv", "--frame=all", "--odd=keep",
                  "--metrics=psnr", "c.yuv", f"{W}", f"{H}",
                  "--report=p.csv"], folder)
    assert "SSIM" not in out and frame_lines(out)[0].endswith("all inf dB")
    with open(folder / "p.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[1][1:5] == ["inf"] * 4 and rows[1][5:] == [""] * 4, rows[1]
    run(["--compare=c3.yuv", "--frame=all", "--odd=keep", "--metrics=psnr",
         "c.yuv", f"{W}", f"{H}", "--report=p.json"], folder)
    report = json.loads((folder / "p.json").read_text())
    assert report["frames"][0]["psnr"]["all"] is None
    assert "ssim" not in report["frames"][0] and "ssim" not in report["pooled"]
    out, _ = run(["--compare=c3.yuv", "--frame=all", "--odd=keep",
                  "--metrics=ssim", "c.yuv", f"{W}", f"{H}"], folder)
    assert "PSNR" not in out and "SSIM" in frame_lines(out)[0]


def check_side_by_side(folder):
    frames = planes(5, frames=1)
    write_yuv(folder / "s.yuv", frames)
    write_yuv(folder / "s2.yuv", noisy(frames, 6))
    run(["--compare=s2.yuv", "--odd=keep", "--side-by-side", "s.yuv", f"{W}",
         f"{H}", "-ccir601", "--matrix=bt709", "--output=side.ppm"], folder)
    run(["--odd=keep", "s.yuv", f"{W}", f"{H}", "-ccir601", "--matrix=bt709",
         "--output=alone.ppm"], folder)
    side = read_ppm(folder / "side.ppm")
    assert side.shape == (H, 2 * W, 3)
    assert (side[:, :W] == read_ppm(folder / "alone.ppm")).all()


def check_jobs_and_frames(folder):
    frames = planes(7, frames=9)
    write_yuv(folder / "j.yuv", frames)
    write_yuv(folder / "j2.yuv", noisy(frames, 8))
    base = ["--compare=j2.yuv", "--odd=keep", "j.yuv", f"{W}", f"{H}"]
    one, _ = run(base + ["--frame=all", "--jobs=1", "--report=j1.json"],
                 folder)
    many, _ = run(base + ["--frame=all", "--jobs=4", "--report=j4.json"],
                  folder)
    assert one == many
    assert [int(l.split(":")[0].split()[1]) for l in frame_lines(one)] == \
        list(range(9))
    assert (folder / "j1.json").read_bytes() == (folder / "j4.json").read_bytes()
    some, _ = run(base + ["--frame=3-5", "--jobs=3"], folder)
    assert frame_lines(some) == frame_lines(one)[3:6]
    single, _ = run(base + ["--frame=4"], folder)
    assert frame_lines(single) == frame_lines(one)[4:5]
    # Frames asked for that the inputs do not hold.
    _, err = run(base + ["--frame=9"], folder, status=1)
    assert "frame 9 is past the end of j.yuv, which holds 9 whole frames" in \
        err, err
    # OTHER through a pipe, INPUT too (a Y4M stream), frames in turn.
    piped, _ = run(["--compare=-", "--odd=keep", "--frame=all", "j.yuv",
                    f"{W}", f"{H}"], folder,
                   stdin=(folder / "j2.yuv").read_bytes())
    assert piped == one, (piped, one)


def check_fail_under(folder):
    write_yuv(folder / "f.yuv", planes(9))
    write_yuv(folder / "f2.yuv", noisy(planes(9), 10))
    args = ["--compare=f2.yuv", "--frame=all", "--odd=keep", "f.yuv", f"{W}",
            f"{H}"]
    out, _ = run(args, folder)
    worst = min(figures_of_line(l)[3] for l in frame_lines(out))
    run(args + [f"--fail-under={worst - 1:.2f}"], folder)
    _, err = run(args + [f"--fail-under={worst + 1:.2f}"], folder, status=1)
    assert "is below --fail-under=" in err and "3 of 3 frames" in err, err


def check_refusals(folder):
    frames = planes(11)
    write_yuv(folder / "r.yuv", frames)
    write_yuv(folder / "short.yuv", frames[:2])
    operands = ["r.yuv", f"{W}", f"{H}", "--odd=keep"]
    _, err = run(["--compare=short.yuv"] + operands, folder, status=1)
    assert err.count("\n") == 1 and "r.yuv holds 3 frames and short.yuv 2" in \
        err, err
    # A failed comparison leaves none of the files it had begun behind.
    before = set(folder.iterdir())
    for other in ("short.yuv", "missing.yuv"):
        run([f"--compare={other}", "--report=f.csv", "--plot=f.svg",
             "--output=d%d.png", "--frame=all"] + operands, folder, status=1)
        assert set(folder.iterdir()) == before, \
            sorted(p.name for p in set(folder.iterdir()) - before)
    # A Y4M OTHER of another size, and one of another form.
    for size, pix_fmt in ((f"{W + 2}x{H}", "yuv420p"), (f"{W}x{H}",
                                                         "yuv444p")):
        header = (f"YUV4MPEG2 W{size.split('x')[0]} H{size.split('x')[1]} "
                  f"F25:1 C{pix_fmt[3:6]}\n").encode()
        (folder / "o.y4m").write_bytes(header + b"FRAME\n" + bytes(10000))
        _, err = run(["--compare=o.y4m"] + operands, folder, status=1)
        assert err.count("\n") == 1 and "o.y4m holds" in err and \
            "--compare takes two inputs of one size and form" in err, err
    # A pipe that ends before INPUT does.
    _, err = run(["--compare=-", "--frame=all"] + operands, folder, status=1,
                 stdin=(folder / "short.yuv").read_bytes())
    assert "standard input ends after 2 frames and r.yuv goes on" in err, err
    for args, says in (
            (["--report=x.csv"], "'--report=x.csv' goes with --compare=OTHER"),
            (["--side-by-side"], "'--side-by-side' goes with --compare"),
            (["--compare=r.yuv", "--metrics=ssim", "--fail-under=30"],
             "judges PSNR, which --metrics=ssim leaves out"),
            (["--compare=r.yuv", "--output=-"],
             "give the difference picture a file name"),
            (["--compare=r.yuv", "--diff-scale=4"],
             "'--diff-scale' is for the difference picture"),
            (["--compare=r.yuv", "--report=x.txt"],
             "--report takes a file name ending in .csv or .json"),
            (["--compare=r.yuv", "--frame=all", "--output=d.ppm"],
             "a name for many frames holds the frame's number")):
        _, err = run(args + operands, folder, status=1)
        assert says in err and "usage:" in err, (args, err)


def main():
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        for check in (check_identical, check_one_difference, check_reports,
                      check_side_by_side, check_jobs_and_frames,
                      check_fail_under, check_refusals):
            check(folder)
    return 0


sys.exit(main())
