#!/usr/bin/python3
"""Counts the aarch64 program's instructions per pixel on each path.

Usage: bench/aarch64_instructions.py <aarch64 build folder>

A time under emulation says little about a processor, so this counts
instead: each path (held to it by PLANEJOIN_MAX_PATH) converts one row pair
1024 and 2048 pixels wide under qemu-aarch64, which logs every translated
block and every block it runs (-d in_asm,exec,nochain); the instructions
run, summed, differ between the two widths by the cost of 2048 pixels, so
reading, start-up and the header drop out. SVE runs at vector lengths of
16, 32 and 64 bytes. Prints a Markdown table of instructions per pixel for
the default conversion, -ccir601, --matrix=bt709 and both together; then
one for the deep forms (10-bit 4:2:0, 4:2:2 and 4:4:4 planes, BT.709
studio range, into 8-, 10- and 16-bit images) beside the 8-bit form of
the same layout, each cell with its ceiling: the 8-bit form's count times
the ratio of the bytes each moves a pixel (samples read and image
written).
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

build = pathlib.Path(sys.argv[1]).resolve()
program = build / "planejoin"
CONVERSIONS = (("default", []), ("-ccir601", ["-ccir601"]),
               ("--matrix=bt709", ["--matrix=bt709"]),
               ("--matrix=bt709 -ccir601", ["--matrix=bt709", "-ccir601"]))
CONFIGURATIONS = [("records", "max"), ("neon", "max")] + [
    (path, f"max,sve-default-vector-length={length}")
    for path in ("sve", "sve2") for length in (16, 32, 64)]


def instructions_run(log):
    """The instructions of every block run, from qemu's log."""
    sizes = {}
    block = None
    total = 0
    for line in log.open(errors="replace"):
        if line.startswith("IN:"):
            block = None
            continue
        code = re.match(r"^0x([0-9a-f]+):\s+[0-9a-f]{8}\s", line)
        if code:
            if block is None:
                block = int(code.group(1), 16)
                sizes[block] = 0
            sizes[block] += 1
            continue
        if line.startswith("Trace"):
            block = None
            pc = re.search(r"\[[0-9a-f]+/([0-9a-f]+)/", line)
            total += sizes.get(int(pc.group(1), 16), 0)
    return total


# The deep forms: layout (its --pix-fmt stem), chroma samples a pixel.
LAYOUTS = (("yuv420p", 0.5), ("yuv422p", 1.0), ("yuv444p", 2.0))
DEPTHS = (("8-bit form", 8, 8), ("10 to 8", 10, 8), ("10 to 10", 10, 10),
          ("10 to 16", 10, 16))


def bytes_moved(chroma, in_bits, out_bits):
    sample = 1 if in_bits == 8 else 2
    return sample * (1 + chroma) + 3 * (1 if out_bits == 8 else 2)


def count(work, path, cpu, options, width, stem="p"):
    """Instructions run converting the row pair `width` pixels wide."""
    log = work / "qemu.log"
    long_options = [o for o in options if o.startswith("--")]
    studio = [o for o in options if not o.startswith("--")]
    environment = dict(os.environ, QEMU_CPU=cpu, PLANEJOIN_MAX_PATH=path)
    subprocess.run(["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "-d",
                    "in_asm,exec,nochain", "-D", str(log), str(program),
                    *long_options, str(work / f"{stem}{width}"), str(width),
                    "2",
                    *studio],
                   env=environment, stdout=subprocess.DEVNULL, check=True)
    return instructions_run(log)


def write_planes(work, stem, width, luma_bytes, chroma_bytes, deep=False):
    """Random planes; deep ones of 10-bit samples (two bytes each, least
    significant first), so that no sample is limited."""
    for plane, size in (("Y", luma_bytes), ("U", chroma_bytes),
                        ("V", chroma_bytes)):
        data = bytearray(os.urandom(size))
        if deep:
            data[1::2] = bytes(b & 3 for b in data[1::2])
        (work / f"{stem}{width}.{plane}").write_bytes(bytes(data))


def main():
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for width in (1024, 2048):
            write_planes(work, "p", width, 2 * width, width // 2)
            for layout, chroma in LAYOUTS:
                for sample in (1, 2):
                    write_planes(work, f"{layout}_{sample}_", width,
                                 2 * sample * width,
                                 int(sample * width * chroma), sample == 2)
        print("| path | SVE vector bytes | " +
              " | ".join(f"`{name}`" for name, _ in CONVERSIONS) + " |")
        print("|---|---|" + "---|" * len(CONVERSIONS))
        for path, cpu in CONFIGURATIONS:
            length = cpu.split("=")[1] if "=" in cpu else "-"
            cells = []
            for _, options in CONVERSIONS:
                narrow = count(work, path, cpu, options, 1024)
                wide = count(work, path, cpu, options, 2048)
                cells.append(f"{(wide - narrow) / 2048:.2f}")
            print(f"| {path} | {length} | " + " | ".join(cells) + " |")
        print()
        print("Deep forms, `--matrix=bt709 -ccir601`: instructions a pixel "
              "(in brackets the ceiling, the 8-bit form's times the ratio of "
              "bytes moved):")
        print()
        print("| path | SVE vector bytes | layout | " +
              " | ".join(name for name, _, _ in DEPTHS) + " |")
        print("|---|---|---|" + "---|" * len(DEPTHS))
        for path, cpu in CONFIGURATIONS:
            if path == "records":
                continue
            length = cpu.split("=")[1] if "=" in cpu else "-"
            for layout, chroma in LAYOUTS:
                cells = []
                base = None
                for _, in_bits, out_bits in DEPTHS:
                    sample = 1 if in_bits == 8 else 2
                    pix_fmt = layout + ("" if in_bits == 8 else "10le")
                    options = ["--matrix=bt709", f"--pix-fmt={pix_fmt}",
                               "-ccir601"]
                    if out_bits != in_bits:
                        options.insert(2, f"--out-depth={out_bits}")
                    stem = f"{layout}_{sample}_"
                    narrow = count(work, path, cpu, options, 1024, stem)
                    wide = count(work, path, cpu, options, 2048, stem)
                    per_pixel = (wide - narrow) / 2048
                    if base is None:
                        base = per_pixel
                        cells.append(f"{per_pixel:.2f}")
                    else:
                        ceiling = base * bytes_moved(
                            chroma, in_bits, out_bits) / bytes_moved(
                                chroma, 8, 8)
                        cells.append(f"{per_pixel:.2f} ({ceiling:.2f})")
                print(f"| {path} | {length} | {layout[3:6]} | " +
                      " | ".join(cells) + " |")


main()
