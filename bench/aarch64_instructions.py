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
the default conversion, -ccir601, --matrix=bt709 and both together.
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


def count(work, path, cpu, options, width):
    """Instructions run converting the row pair `width` pixels wide."""
    log = work / "qemu.log"
    long_options = [o for o in options if o.startswith("--")]
    studio = [o for o in options if not o.startswith("--")]
    environment = dict(os.environ, QEMU_CPU=cpu, PLANEJOIN_MAX_PATH=path)
    subprocess.run(["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "-d",
                    "in_asm,exec,nochain", "-D", str(log), str(program),
                    *long_options, str(work / f"p{width}"), str(width), "2",
                    *studio],
                   env=environment, stdout=subprocess.DEVNULL, check=True)
    return instructions_run(log)


def main():
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        for width in (1024, 2048):
            for plane, size in (("Y", 2 * width), ("U", width // 2),
                                ("V", width // 2)):
                (work / f"p{width}.{plane}").write_bytes(os.urandom(size))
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


main()
