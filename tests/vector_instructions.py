#!/usr/bin/python3
"""Checks that each instruction set stays inside the kernel compiled for it.

Usage: vector_instructions.py [--kernels=N_X,N_Y,...] <binary> [<binary> ...]

The vector kernels (the Highway modules of lib/kernels/) are compiled once
per Highway target, each form in the target's namespace (N_SSE4, N_AVX2,
N_AVX3, N_AVX3_DL on x86-64; N_NEON, N_SVE, N_SVE2 on aarch64), with that
target's instruction sets enabled for its functions only. A function that runs on every processor and holds an instruction of a
later set would end the program with an illegal instruction on an older
one. So every function of each binary is disassembled with objdump (the
binary's own architecture's), and:

- on x86-64, a VEX or EVEX instruction (AVX in any form, the mask-register
  and VEX-encoded bit-manipulation ones) may stand only in an AVX target's
  functions, a 512-bit or mask-register one only in an AVX-512 target's, and
  an SSSE3, SSE4, AES or carry-less multiply one only in a target's;
- on aarch64, an instruction on SVE registers may stand only in an SVE
  target's functions, and no function may hold an AES, SHA or polynomial
  multiply instruction (the NEON form runs on processors without them).

With --kernels, the functions of each target it names (the targets of the
build's paths, from lib/kernels/path_names.hpp) must also be found, so that
a disassembly that finds nothing cannot pass. Exits 1 on any misplaced
instruction, 77 (skipped) where objdump is missing.
"""
import re
import shutil
import subprocess
import sys

# The namespaces of Highway's targets of each architecture that the rules
# below know (Highway's fallbacks, N_SCALAR and N_EMU128, run everywhere).
X86_TARGETS = ("N_SSSE3", "N_SSE4", "N_AVX2", "N_AVX3", "N_AVX3_DL")
ARM_TARGETS = ("N_NEON", "N_SVE", "N_SVE2", "N_SVE_256", "N_SVE2_128")

# The virtual-machine and segment-check instructions are the only ones
# whose names begin with v or k and that are not VEX or EVEX encoded.
NOT_VEX = {"verr", "verw", "vmcall", "vmlaunch", "vmresume", "vmxoff",
           "vmxon", "vmread", "vmwrite", "vmptrld", "vmptrst", "vmclear",
           "vmfunc", "vmrun", "vmload", "vmsave", "vmmcall"}
VEX_GENERAL = {"andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "mulx",
               "pdep", "pext", "rorx", "sarx", "shlx", "shrx"}
# SSSE3, SSE4.1, SSE4.2, AES and PCLMUL, in their legacy encodings.
AFTER_SSE2 = set("""
pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw
pmaddubsw pmulhrsw pshufb psignb psignw psignd
blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa
mpsadbw packusdw pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw
pinsrb pinsrd pinsrq pmaxsb pmaxsd pmaxud pmaxuw pminsb pminsd pminud pminuw
pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw pmovzxbd
pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld ptest roundpd roundps
roundsd roundss
pcmpgtq pcmpestri pcmpestrm pcmpistri pcmpistrm crc32
aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist pclmulqdq
""".split())
ARM_CRYPTO = re.compile(r"^(aes[a-z]*|sha[0-9a-z]*|pmull2?|sm[34][a-z0-9]*)$")
SVE_REGISTER = re.compile(r"\b[zp]([0-9]|[12][0-9]|3[01])(\.[bhsdq])?\b")

FUNCTION = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSTRUCTION = re.compile(
    r"^\s+[0-9a-f]+:\s+(?:\{[^}]*\}\s+)?([a-z][a-z0-9.]*)\s*(.*)$")


def machine(binary):
    with open(binary, "rb") as f:
        header = f.read(20)
    return int.from_bytes(header[18:20], "little")  # e_machine


def target_of(name, targets):
    """The kernel target whose namespace holds the function, or None."""
    found = [t for t in targets if f"::{t}::" in name]
    return max(found, key=len) if found else None


def x86_fault(mnemonic, operands, target):
    """Why this instruction may not stand in `target`'s function, or None."""
    vex = mnemonic not in NOT_VEX and (mnemonic[0] in "vk" or
                                       mnemonic in VEX_GENERAL)
    if vex and target not in ("N_AVX2", "N_AVX3", "N_AVX3_DL"):
        return "a VEX or EVEX instruction"
    wide = "%zmm" in operands or re.search(r"%k[0-7]\b", operands) or \
        mnemonic.startswith("k")
    if vex and wide and target not in ("N_AVX3", "N_AVX3_DL"):
        return "an AVX-512 instruction"
    if mnemonic in AFTER_SSE2 and target is None:
        return "an instruction after SSE2"
    return None


def arm_fault(mnemonic, operands, target):
    if ARM_CRYPTO.match(mnemonic):
        return "a cryptography instruction"
    if SVE_REGISTER.search(operands) and target not in (
            "N_SVE", "N_SVE2", "N_SVE_256", "N_SVE2_128"):
        return "an SVE instruction"
    return None


def check(binary, expected, failures):
    arm = machine(binary) == 183  # EM_AARCH64
    objdump = "aarch64-linux-gnu-objdump" if arm else "objdump"
    if not shutil.which(objdump):
        return False
    targets = ARM_TARGETS if arm else X86_TARGETS
    fault_of = arm_fault if arm else x86_fault
    listing = subprocess.run(
        [objdump, "-d", "-w", "-C", "--no-show-raw-insn", binary],
        capture_output=True, text=True, check=True).stdout
    seen = set()
    name = None
    target = None
    reported = set()
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            name = start.group(2)
            target = target_of(name, targets)
            if target:
                seen.add(target)
            continue
        instruction = INSTRUCTION.match(line)
        if name is None or not instruction or name in reported:
            continue
        fault = fault_of(instruction.group(1), instruction.group(2), target)
        if fault:
            reported.add(name)
            failures.append(f"{binary}: {name} holds {fault} "
                            f"({instruction.group(1)})")
    print(f"{binary}: kernel targets found: "
          f"{', '.join(sorted(seen)) or 'none'}")
    for t in expected:
        if t not in targets:
            failures.append(f"{binary}: {t} is no target of this architecture")
        elif t not in seen:
            failures.append(f"{binary}: no function of {t} found")
    return True


def main():
    args = sys.argv[1:]
    expected = [t for a in args if a.startswith("--kernels=")
                for t in a.split("=", 1)[1].split(",") if t]
    binaries = [a for a in args if not a.startswith("--kernels")]
    failures = []
    for binary in binaries:
        if not check(binary, expected, failures):
            print("skipped: objdump for this architecture is missing")
            return 77
    for failure in failures:
        print(failure)
    return 1 if failures else 0


sys.exit(main())
