#!/usr/bin/python3
"""planejoin.read from Python against what Python users write instead, one
interleaved run, medians: a 1920x1080 8-bit 4:2:0 frame from a file into an
RGB array against numpy.fromfile and OpenCV's cvtColor(COLOR_YUV2RGB_I420)
(BT.601 studio range, which planejoin is asked for too), both on one
thread, and OpenCV on all its threads; a 10-bit 4:2:0 frame into uint16
against the fastest numpy form of the same conversion written here; and
two threads reading two files against one.

Each figure is the median over the rounds of the mean of ten calls in a
row.

Usage: PYTHONPATH=<build>/python bench/python_read.py [rounds]
Prints a Markdown table. OpenCV is Debian's python3-opencv; without it its
rows are left out."""
import os
import statistics
import sys
import tempfile
import threading
import time

import numpy

import planejoin

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 31
WIDTH, HEIGHT = 1920, 1080

try:
    import cv2
except ImportError:
    cv2 = None


# Each sample is this many calls in a row: a call of a fraction of a
# millisecond alone measures the caches and clocks the run before it left.
CALLS = 10


def timed(call):
    start = time.perf_counter()
    for _ in range(CALLS):
        call()
    return (time.perf_counter() - start) / CALLS


def numpy_10bit(path):
    """BT.709 studio range, 10-bit 4:2:0 into 10-bit RGB, nearest chroma,
    rounded: as fast as numpy goes (float32, chroma repeated by
    broadcasting, the matrix as three fused sums)."""
    samples = numpy.fromfile(path, dtype="<u2")
    y = samples[:WIDTH * HEIGHT].reshape(HEIGHT, WIDTH).astype(numpy.float32)
    chroma = (WIDTH // 2) * (HEIGHT // 2)
    u = samples[WIDTH * HEIGHT:WIDTH * HEIGHT + chroma].reshape(
        HEIGHT // 2, WIDTH // 2).astype(numpy.float32)
    v = samples[WIDTH * HEIGHT + chroma:].reshape(
        HEIGHT // 2, WIDTH // 2).astype(numpy.float32)
    kr, kb = 0.2126, 0.0722
    kg = 1 - kr - kb
    scale = 1023 / (219 * 4)
    cscale = 1023 / (224 * 4)
    luma = (y - 64) * scale
    cb = (u - 512) * cscale
    cr = (v - 512) * cscale
    out = numpy.empty((HEIGHT, WIDTH, 3), dtype=numpy.uint16)
    for channel, (cu, cv) in enumerate(
            [(0, 2 * (1 - kr)), (-2 * kb * (1 - kb) / kg,
                                 -2 * kr * (1 - kr) / kg),
             (2 * (1 - kb), 0)]):
        term = cb * cu + cr * cv
        full = luma.reshape(HEIGHT // 2, 2, WIDTH // 2, 2) + \
            term[:, None, :, None]
        numpy.clip(numpy.rint(full), 0, 1023, out=full)
        out[..., channel] = full.reshape(HEIGHT, WIDTH)
    return out


def main():
    rng = numpy.random.default_rng(1)
    with tempfile.TemporaryDirectory() as folder:
        eight = os.path.join(folder, "frame8.yuv")
        ten = os.path.join(folder, "frame10.yuv")
        second = os.path.join(folder, "other10.yuv")
        frame = WIDTH * HEIGHT * 3 // 2
        rng.integers(16, 236, frame, dtype=numpy.uint8).tofile(eight)
        rng.integers(64, 941, frame, dtype=numpy.uint16).astype(
            "<u2").tofile(second)
        rng.integers(64, 941, frame, dtype=numpy.uint16).astype(
            "<u2").tofile(ten)

        def ours_8():
            planejoin.read(eight, size=(WIDTH, HEIGHT), matrix="bt601",
                           range="tv")

        def ours_10():
            planejoin.read(ten, size=(WIDTH, HEIGHT),
                           pix_fmt="yuv420p10le", matrix="bt709", range="tv")

        def opencv(threads):
            def convert():
                cv2.setNumThreads(threads)
                raw = numpy.fromfile(eight, dtype=numpy.uint8).reshape(
                    HEIGHT * 3 // 2, WIDTH)
                cv2.cvtColor(raw, cv2.COLOR_YUV2RGB_I420)
            return convert

        def ten_of(path):
            for _ in range(10):
                planejoin.read(path, size=(WIDTH, HEIGHT),
                               pix_fmt="yuv420p10le", matrix="bt709",
                               range="tv")

        def two_at_once():
            # Ten frames a thread, so that starting the threads counts
            # for little.
            threads = [threading.Thread(target=ten_of, args=(p,))
                       for p in (ten, second)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        runs = {"planejoin.read, 8-bit": ours_8,
                "planejoin.read, 10-bit into uint16": ours_10,
                "numpy, 10-bit into uint16": lambda: numpy_10bit(ten),
                "planejoin.read, ten 10-bit frames": lambda: ten_of(ten),
                "planejoin.read, ten 10-bit frames of each of two files on "
                "two threads": two_at_once}
        if cv2 is not None:
            runs["numpy.fromfile + cv2.cvtColor, one thread"] = opencv(1)
            runs["numpy.fromfile + cv2.cvtColor, all threads"] = opencv(
                os.cpu_count() or 1)
        times = {name: [] for name in runs}
        for call in runs.values():
            call()  # warm-up
        for _ in range(ROUNDS):
            for name, call in runs.items():
                times[name].append(timed(call))
        median = {name: statistics.median(t) * 1000 for name, t in
                  times.items()}
        print("| run | ms |")
        print("|---|---|")
        for name, ms in median.items():
            print(f"| {name} | {ms:.2f} |")
        ours = median["planejoin.read, 8-bit"]
        ten_bits = median["planejoin.read, 10-bit into uint16"]
        print()
        print("| against | ratio |")
        print("|---|---|")
        if cv2 is not None:
            print("| 8-bit: OpenCV on one thread ÷ planejoin | "
                  f"{median['numpy.fromfile + cv2.cvtColor, one thread'] / ours:.2f} |")
            print("| 8-bit: OpenCV on all threads ÷ planejoin | "
                  f"{median['numpy.fromfile + cv2.cvtColor, all threads'] / ours:.2f} |")
        print("| 10-bit: numpy ÷ planejoin | "
              f"{median['numpy, 10-bit into uint16'] / ten_bits:.2f} |")
        both = median["planejoin.read, ten 10-bit frames of each of two "
                      "files on two threads"]
        print("| two files on two threads ÷ one file on one | "
              f"{both / median['planejoin.read, ten 10-bit frames']:.2f} |")


main()
