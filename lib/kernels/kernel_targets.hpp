#ifndef PLANEJOIN_KERNELS_KERNEL_TARGETS_HPP
#define PLANEJOIN_KERNELS_KERNEL_TARGETS_HPP

// The instruction-set targets the vector kernels are compiled for,
// included first by every kernel module (before Highway's
// foreach_target.h) and by the kernel table, so that all of them compile
// the same targets and each target's pieces find each other.
//
// The records path serves wherever no target here runs, so Highway's SSSE3
// target would be dead weight (its emulated one is compiled empty), and the
// fixed-length SVE variants add nothing to SVE and SVE2 for these kernels.
// The AVX-512 target with byte permutes (Ice Lake, Zen 4 and later) is
// wanted.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SVE_256 | HWY_SVE2_128)
#define HWY_WANT_AVX3_DL

// Highway always compiles its portable fallback too; the records path is
// this program's, so the modules compile no kernel for it (only the empty
// entries of their dispatch tables).
#define PLANEJOIN_VECTOR_TARGET \
  (HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128)

#endif  // PLANEJOIN_KERNELS_KERNEL_TARGETS_HPP
