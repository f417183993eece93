#!/usr/bin/python3
"""Holds the SDR pictures of HDR planes to the tests' model and to zimg.

Usage: hdr_check.py <planejoin binary> [random|bands|frames|zscale ...]

random: planes of random samples, PQ and HLG, 4:2:0, 4:2:2 and 4:4:4, 10
and 12 bits, nearest and bilinear chroma, several peaks, whites and
primaries, 8 and 16-bit pictures, against hdr_model.py (double precision,
from the formulas): every component within one level of the model's, and
at most 1 % of them off its rounding.

bands: pictures large enough to go in bands shared among threads, 4:2:0,
4:2:2 and 4:4:4, odd sizes among them: the same bytes as on one processor,
and the model's picture.

frames: ffmpeg's test pictures (testsrc2, smptehdbars, a gradient) made
PQ and HLG BT.2020 frames by zscale, held to the model alike.

zscale: where the tone map is the identity (light below the knee, colours
inside BT.709's gamut, 4:4:4), against zscale's own chain to linear light,
BT.709 and sRGB (agamma=0): within one level.

Runs all four without arguments; prints the largest differences. Exits 77
(skipped) for the parts that need ffmpeg and its zscale filter where they
are missing, 1 on a failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import hdr_model  # noqa: E402

binary = os.path.realpath(sys.argv[1])
parts = sys.argv[2:] or ["random", "bands", "frames", "zscale"]
ffmpeg = shutil.which("ffmpeg")
LAYOUTS = {"420": (2, 2), "422": (2, 1), "444": (1, 1)}


def read_ppm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    kind = ">u2" if maxval > 255 else "u1"
    size = width * height * 3
    pixels = numpy.frombuffer(data[len(data) - size * numpy.dtype(kind).itemsize:],
                              kind)
    return pixels.reshape(height, width, 3).astype(float)


def run(scratch, planes, width, height, form, options):
    base = os.path.join(scratch, "planes")
    for name, plane in zip("YUV", planes):
        plane.astype("<u2").tofile(f"{base}.{name}")
    out = os.path.join(scratch, "out.ppm")
    subprocess.run([binary, f"--pix-fmt={form}", *options, base, str(width),
                    str(height), f"--output={out}"], check=True)
    return read_ppm(out)


class Tally:
    def __init__(self, what):
        self.what = what
        self.worst = 0.0
        self.worst_level = 0
        self.off = 0.0
        self.components = 0
        self.failures = []

    def add(self, case, got, want, bits):
        worst, worst_level, share = hdr_model.compare(got, want)
        # In levels at 8 bits for a deeper picture's.
        scale = 257 if bits > 8 else 1
        self.worst = max(self.worst, worst)
        self.worst_level = max(self.worst_level, worst_level)
        self.off = max(self.off, share)
        self.components += got.size
        if worst_level > 1 or share > 0.01:
            self.failures.append(f"{case}: {worst_level} levels off the "
                                 f"rounding, {100 * share:.3f} % off it")
        return worst / scale

    def report(self):
        print(f"{self.what}: {self.components} components, largest "
              f"difference from the model {self.worst:.3f} (unrounded), "
              f"{self.worst_level} from its rounding, at most "
              f"{100 * self.off:.3f} % of a case off it")
        for failure in self.failures:
            print("  " + failure)
        return not self.failures


def random_planes():
    rng = numpy.random.default_rng(39)
    width, height = 98, 66
    cases = []
    for transfer in ("pq", "hlg"):
        for layout in LAYOUTS:
            for bits in (10, 12):
                for bilinear in (False, True):
                    if layout == "444" and bilinear:
                        continue
                    cases.append(dict(transfer=transfer, layout=layout,
                                      bits=bits, bilinear=bilinear))
    # Peaks, whites, primaries, depths, sitings and tone maps in turn.
    looks = [dict(peak=1000, white=203, primaries="bt2020", out=8,
                  siting="left", tone="bt2390"),
             dict(peak=4000, white=100, primaries="bt2020", out=16,
                  siting="topleft", tone="bt2390"),
             dict(peak=600, white=300, primaries="p3", out=8,
                  siting="center", tone="bt2390"),
             dict(peak=10000, white=203, primaries="bt709", out=16,
                  siting="bottom", tone="clip"),
             dict(peak=150, white=203, primaries="bt2020", out=8,
                  siting="left", tone="bt2390"),
             dict(peak=2000, white=20, primaries="bt2020", out=10,
                  siting="left", tone="bt2390")]
    tallies = {}
    with tempfile.TemporaryDirectory() as scratch:
        for i, case in enumerate(cases):
            look = looks[i % len(looks)]
            across, down = LAYOUTS[case["layout"]]
            bits = case["bits"]
            y = rng.integers(0, 2 ** bits, (height, width))
            u = rng.integers(0, 2 ** bits, (height // down, width // across))
            v = rng.integers(0, 2 ** bits, (height // down, width // across))
            form = f"yuv{case['layout']}p{bits}le"
            options = [f"--transfer={case['transfer']}",
                       f"--peak={look['peak']}", f"--sdr-white={look['white']}",
                       f"--primaries={look['primaries']}",
                       f"--tone-map={look['tone']}",
                       f"--out-depth={look['out']}",
                       f"--chroma-loc={look['siting']}",
                       "--chroma=" + ("bilinear" if case["bilinear"]
                                      else "nearest")]
            got = run(scratch, (y, u, v), width, height, form, options)
            rgb = hdr_model.signal(y, u, v, bits, chroma=(across, down),
                                   bilinear=case["bilinear"],
                                   siting=look["siting"])
            want = hdr_model.picture(rgb, case["transfer"], look["tone"],
                                     look["peak"], look["white"],
                                     look["primaries"], look["out"])
            bits = look["out"]
            tally = tallies.setdefault(
                bits, Tally(f"random planes, {bits}-bit pictures"))
            tally.add(" ".join(options + [form]), got, want, bits)
    return all([t.report() for _, t in sorted(tallies.items())])


def one_processor():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def banded():
    """Pictures large enough to go in bands (the threads share a band's
    rows): the same bytes as on one processor, where they go a row at a
    time, and the model's picture."""
    rng = numpy.random.default_rng(2160)
    tally = Tally("banded pictures")
    differ = []
    with tempfile.TemporaryDirectory() as scratch:
        base = os.path.join(scratch, "planes")
        for layout, bilinear, width, height, transfer in (
                ("420", False, 1280, 720, "pq"),
                ("420", True, 1281, 721, "hlg"),
                ("422", True, 1024, 601, "pq"),
                ("444", False, 1000, 555, "hlg")):
            across, down = LAYOUTS[layout]
            cw, ch = -(-width // across), -(-height // down)
            y = rng.integers(0, 1024, (height, width))
            u = rng.integers(0, 1024, (ch, cw))
            v = rng.integers(0, 1024, (ch, cw))
            for name, plane in zip("YUV", (y, u, v)):
                plane.astype("<u2").tofile(f"{base}.{name}")
            options = [f"--transfer={transfer}", f"--pix-fmt=yuv{layout}p10le",
                       "--odd=keep", "--chroma=" + ("bilinear" if bilinear
                                                    else "nearest"),
                       base, str(width), str(height)]
            outputs = []
            for one in (False, True):
                out = os.path.join(scratch, f"out{int(one)}.ppm")
                subprocess.run([binary, *options, f"--output={out}"],
                               check=True,
                               preexec_fn=one_processor if one else None)
                outputs.append(open(out, "rb").read())
            if outputs[0] != outputs[1]:
                differ.append(" ".join(options[:4]))
            got = read_ppm(os.path.join(scratch, "out0.ppm"))
            rgb = hdr_model.signal(y, u, v, 10, chroma=(across, down),
                                   bilinear=bilinear)
            want = hdr_model.picture(rgb, transfer)
            tally.add(" ".join(options[:4]), got, want, 8)
    for d in differ:
        print(f"  {d}: other bytes on one processor")
    return tally.report() and not differ


def zscale_available():
    if ffmpeg is None:
        print("skipped: ffmpeg is not installed")
        return False
    filters = subprocess.run([ffmpeg, "-hide_banner", "-filters"],
                             capture_output=True, text=True).stdout
    if " zscale " not in filters:
        print("skipped: this ffmpeg has no zscale filter")
        return False
    return True


def make_frames(scratch, source, transfer, width, height, form, light=None):
    """A frame of ffmpeg's test source made an HDR frame by zscale: its
    planes, read back."""
    raw = os.path.join(scratch, "frame.yuv")
    npl = f":npl={light}" if light else ""
    zscale = (f"zscale=tin=iec61966-2-1:pin=709:min=gbr:rin=full:"
              f"t={transfer}:p=2020:m=2020_ncl:r=limited{npl}:agamma=0,"
              f"format={form}")
    subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                    "-i", f"{source}=size={width}x{height}", "-frames:v", "1",
                    "-vf", f"format=gbrp,{zscale}", "-f", "rawvideo", raw],
                   check=True)
    return raw


def read_planes(raw, width, height, across, down):
    data = numpy.fromfile(raw, "<u2").astype(int)
    luma = width * height
    chroma = luma // (across * down)
    y = data[:luma].reshape(height, width)
    u = data[luma:luma + chroma].reshape(height // down, width // across)
    v = data[luma + chroma:luma + 2 * chroma].reshape(height // down,
                                                       width // across)
    return y, u, v


def ffmpeg_frames():
    if not zscale_available():
        return None
    width, height = 320, 180
    tally = Tally("ffmpeg's frames")
    with tempfile.TemporaryDirectory() as scratch:
        for source in ("testsrc2", "smptehdbars", "rgbtestsrc"):
            for transfer, name, light in (("smpte2084", "pq", 1000),
                                          ("arib-std-b67", "hlg", None)):
                for layout, bilinear in (("420", False), ("420", True),
                                         ("444", False)):
                    across, down = LAYOUTS[layout]
                    form = f"yuv{layout}p10le"
                    raw = make_frames(scratch, source, transfer, width,
                                      height, form, light)
                    y, u, v = read_planes(raw, width, height, across, down)
                    for peak, white in ((1000, 203), (400, 100)):
                        options = [f"--transfer={name}", f"--peak={peak}",
                                   f"--sdr-white={white}", "--chroma=" +
                                   ("bilinear" if bilinear else "nearest")]
                        got = run(scratch, (y, u, v), width, height, form,
                                  options)
                        rgb = hdr_model.signal(y, u, v, 10,
                                               chroma=(across, down),
                                               bilinear=bilinear)
                        want = hdr_model.picture(rgb, name, "bt2390", peak,
                                                 white)
                        tally.add(f"{source} {name} {form} " +
                                  " ".join(options), got, want, 8)
    return tally.report()


def against_zscale():
    if not zscale_available():
        return None
    width, height = 320, 180
    worst = 0
    differ = 0
    compared = 0
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for source in ("testsrc2", "smptehdbars"):
            # BT.709 colours at no more than 80 cd/m², below the knee of a
            # 1000 cd/m² peak brought to 203 (about 92 cd/m²).
            raw = make_frames(scratch, source, "smpte2084", width, height,
                              "yuv444p10le", 80)
            theirs = os.path.join(scratch, "theirs.rgb")
            chain = ("zscale=tin=smpte2084:pin=2020:min=2020_ncl:rin=limited:"
                     "t=linear:npl=203:p=709:m=gbr:r=full:agamma=0,"
                     "format=gbrpf32le,"
                     "zscale=t=iec61966-2-1:npl=203:agamma=0,format=gbrp")
            subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f",
                            "rawvideo", "-pix_fmt", "yuv444p10le", "-s",
                            f"{width}x{height}", "-i", raw, "-vf", chain,
                            "-pix_fmt", "rgb24", "-f", "rawvideo", theirs],
                           check=True)
            want = numpy.fromfile(theirs, "u1").astype(int).reshape(
                height, width, 3)
            y, u, v = read_planes(raw, width, height, 1, 1)
            got = run(scratch, (y, u, v), width, height, "yuv444p10le",
                      ["--transfer=pq", "--peak=1000"])
            difference = numpy.abs(got - want)
            worst = max(worst, difference.max())
            differ += int((difference > 0).sum())
            compared += difference.size
            if difference.max() > 1:
                failures.append(f"{source}: {difference.max():.0f} levels")
    print(f"zscale: {compared} components, largest difference {worst:.0f} "
          f"levels, {100 * differ / compared:.3f} % differ")
    for failure in failures:
        print("  " + failure)
    return not failures


def main():
    results = []
    for part in parts:
        results.append({"random": random_planes, "bands": banded,
                        "frames": ffmpeg_frames,
                        "zscale": against_zscale}[part]())
    if any(r is False for r in results):
        return 1
    if all(r is None for r in results):
        return 77
    return 0


sys.exit(main())
