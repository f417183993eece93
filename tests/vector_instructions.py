#!/usr/bin/python3
"""Checks that vector instructions stay inside the vector kernels.

Usage: vector_instructions.py [--kernels] <binary> [<binary> ...]

The kernel sources are compiled with AVX2 or AVX-512 enabled. A function
that such a file makes and that other code shares (an inline function or a
template of a header, emitted by the kernel file and kept by the linker)
would carry those instructions into the paths that run on every processor,
and end the program with an illegal instruction on an older one. So every
function of each binary is disassembled with objdump; those holding a VEX
or EVEX instruction (AVX in any form, the mask-register instructions, and
the VEX-encoded bit-manipulation ones) are mapped to their source with
addr2line, and each must be a kernel source. With --kernels, each kernel
source must also be found, so that a disassembly that finds nothing cannot
pass. Exits 1 on any function outside the kernels, 77 (skipped) where
objdump or addr2line is missing.
"""
import re
import shutil
import subprocess
import sys

KERNEL_SOURCES = ("convert/row_pair_avx2.cpp", "convert/row_pair_avx512.cpp")

# The virtual-machine and segment-check instructions are the only ones
# whose names begin with v or k and that are not VEX or EVEX encoded.
NOT_VEX = {"verr", "verw", "vmcall", "vmlaunch", "vmresume", "vmxoff",
           "vmxon", "vmread", "vmwrite", "vmptrld", "vmptrst", "vmclear",
           "vmfunc", "vmrun", "vmload", "vmsave", "vmmcall"}
VEX_GENERAL = {"andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "mulx",
               "pdep", "pext", "rorx", "sarx", "shlx", "shrx"}

FUNCTION = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+(?:\{[^}]*\}\s+)?([a-z][a-z0-9.]*)")


def is_vex(mnemonic):
    if mnemonic in NOT_VEX:
        return False
    return mnemonic[0] in "vk" or mnemonic in VEX_GENERAL


def functions_with_vex(binary):
    """(address, name, first VEX mnemonic) of each function holding one."""
    listing = subprocess.run(
        ["objdump", "-d", "-w", "--no-show-raw-insn", binary],
        capture_output=True, text=True, check=True).stdout
    found = []
    current = None
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            current = [start.group(1), start.group(2), None]
            continue
        instruction = INSTRUCTION.match(line)
        if current and instruction and current[2] is None:
            mnemonic = instruction.group(1)
            if is_vex(mnemonic):
                current[2] = mnemonic
                found.append(current)
    return found


def source_of(binary, address):
    """The file of the function at `address`: the outermost frame of the
    inline chain addr2line gives for its first instruction."""
    lines = subprocess.run(
        ["addr2line", "-i", "-e", binary, address],
        capture_output=True, text=True, check=True).stdout.splitlines()
    return lines[-1].rsplit(":", 1)[0] if lines else "??"


def main():
    args = sys.argv[1:]
    expect_kernels = "--kernels" in args
    binaries = [a for a in args if a != "--kernels"]
    if not shutil.which("objdump") or not shutil.which("addr2line"):
        print("skipped: objdump or addr2line is missing")
        return 77
    failures = []
    for binary in binaries:
        seen = set()
        for address, name, mnemonic in functions_with_vex(binary):
            source = source_of(binary, address)
            kernel = next((k for k in KERNEL_SOURCES if source.endswith(k)),
                          None)
            if kernel:
                seen.add(kernel)
            else:
                failures.append(f"{binary}: {name} ({source}) holds "
                                f"{mnemonic}")
        print(f"{binary}: vector instructions in "
              f"{', '.join(sorted(seen)) or 'no function'}")
        if expect_kernels:
            for kernel in KERNEL_SOURCES:
                if kernel not in seen:
                    failures.append(f"{binary}: no vector instruction found "
                                    f"in {kernel}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


sys.exit(main())
