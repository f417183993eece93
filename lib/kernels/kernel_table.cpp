// The targets the kernel modules were compiled for (Highway's own list,
// HWY_TARGETS), and whether this processor runs each (as Highway's
// detection decides), worked out once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/kernels/kernel_targets.hpp"

#include <hwy/targets.h>

#include "lib/kernels/kernel_table.hpp"

#if HWY_ARCH_X86
#include <cpuid.h>
#elif HWY_ARCH_ARM_A64 && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace planejoin {

namespace {

// Highway's portable fallbacks, for which the records path stands.
constexpr std::int64_t fallbacks = HWY_SCALAR | HWY_EMU128;
constexpr std::int64_t vector_targets = HWY_TARGETS & ~fallbacks;

#if HWY_ARCH_X86
// The registers of the CPUID leaves the targets need, each read once (in a
// virtual machine every CPUID leaves it for the host: tens of them took
// 60 microseconds of every run).
struct cpuid_leaves {
  unsigned leaf[3][4] = {};  // 1, 7 and 0x80000001; eax, ebx, ecx, edx
};
constexpr unsigned leaves[3] = {1, 7, 0x80000001};

cpuid_leaves read_leaves() {
  cpuid_leaves c;
  for (int i = 0; i < 3; ++i) {
    unsigned* r = c.leaf[i];
    if (__get_cpuid_count(leaves[i], 0, &r[0], &r[1], &r[2], &r[3]) == 0) {
      r[0] = r[1] = r[2] = r[3] = 0;
    }
  }
  return c;
}

// The instruction sets each of Highway's x86 targets needs besides those
// of the target before it, as CPUID leaf (an index in `leaves`), register
// and bit.
struct feature {
  int leaf;
  int word;
  int bit;
};
constexpr int ebx = 1;
constexpr int ecx = 2;
constexpr int edx = 3;
constexpr feature sse4_features[] = {
    {0, edx, 25}, {0, edx, 26}, {0, ecx, 0},   // SSE, SSE2, SSE3
    {0, ecx, 9},  {0, ecx, 19}, {0, ecx, 20},  // SSSE3, SSE4.1, SSE4.2
    {0, ecx, 1},  {0, ecx, 25}};               // PCLMUL, AES
constexpr feature avx2_features[] = {{0, ecx, 28}, {1, ebx, 5},
                                     {0, ecx, 29},  // AVX, AVX2, F16C
                                     {0, ecx, 12}, {2, ecx, 5},   // FMA, LZCNT
                                     {1, ebx, 3},  {1, ebx, 8}};  // BMI1, BMI2
constexpr feature avx3_features[] = {{1, ebx, 16},
                                     {1, ebx, 31},  // AVX-512 F, VL
                                     {1, ebx, 17},
                                     {1, ebx, 30}};  // DQ, BW
constexpr feature avx3_dl_features[] = {
    {1, ecx, 11}, {1, ecx, 10}, {1, ecx, 1},   // VNNI, VPCLMULQDQ, VBMI
    {1, ecx, 6},  {1, ecx, 9},  {1, ecx, 14},  // VBMI2, VAES, VPOPCNTDQ
    {1, ecx, 12}};                             // BITALG

bool has(const cpuid_leaves& c, const feature& f) {
  return (c.leaf[f.leaf][f.word] >> f.bit & 1u) != 0;
}

template <std::size_t n>
bool has_all(const cpuid_leaves& c, const feature (&features)[n]) {
  for (const feature& f : features) {
    if (!has(c, f)) {
      return false;
    }
  }
  return true;
}

// The lower half of extended control register 0: the register state the
// operating system saves.
unsigned saved_state() {
  unsigned low = 0;
  unsigned high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}
#endif

}  // namespace

// As Highway 1.0.3's own detection (hwy::SupportedTargets, in its library)
// decides, but for NEON. The program does not link that library: its
// load-time initializer times the clock for Highway's benchmarks, which
// made every start 2.7 ms longer and, under a tight address-space limit,
// ended the run with an uncaught exception before main. The unit tests
// hold this to the library's answer (KernelTargets in kernel_table_test).
std::int64_t kernel::targets_of_this_processor() {
  std::int64_t targets = 0;
#if HWY_ARCH_X86
  const cpuid_leaves c = read_leaves();
  if (has_all(c, sse4_features)) {
    targets |= HWY_SSE4;
    if (has_all(c, avx2_features)) {
      targets |= HWY_AVX2;
      if (has_all(c, avx3_features)) {
        targets |= HWY_AVX3;
        if (has_all(c, avx3_dl_features)) {
          targets |= HWY_AVX3_DL;
        }
      }
    }
  }
  // Where the operating system tells which register state it saves, the
  // targets whose registers it does not save are out.
  constexpr feature osxsave = {0, ecx, 27};
  if (has(c, osxsave)) {
    const unsigned state = saved_state();
    if ((state & 0x2) == 0) {  // XMM
      targets = 0;
    }
    if ((state & 0x4) == 0) {  // YMM
      targets &= ~(HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL);
    }
    if ((state & 0xe0) != 0xe0) {  // the mask registers and ZMM
      targets &= ~(HWY_AVX3 | HWY_AVX3_DL);
    }
  }
#elif HWY_ARCH_ARM_A64 && defined(__linux__)
  // Highway takes NEON only with the AES instructions, which its target may
  // use, and warns on standard error without them; the kernels use none
  // (vector_instructions.py checks), so NEON runs on every processor (the
  // Cortex-A53 and A72 of many boards lack them).
  targets |= HWY_NEON;
  if ((getauxval(AT_HWCAP) & HWCAP_SVE) != 0) {
    targets |= HWY_SVE;
  }
  // SVE2 as Highway takes it: with SVE's AES instructions.
  constexpr unsigned long sve2_and_aes = (1ul << 1) | (1ul << 2);
  if ((getauxval(AT_HWCAP2) & sve2_and_aes) == sve2_and_aes) {
    targets |= HWY_SVE2;
  }
#endif
  return targets & vector_targets;
}

std::int64_t kernel::compiled_targets() {
  return vector_targets;
}

namespace {

struct kernel_list {
  compiled_kernel kernels[64];
  std::string reasons[64];
  std::size_t count;
};

kernel_list list_of_this_processor() {
  kernel_list list{};
  const std::int64_t runs = kernel::targets_of_this_processor();
  // Highway's better targets have the lower bits: slowest first is highest
  // bit first.
  for (int bit = 63; bit >= 0; --bit) {
    const std::int64_t target = std::int64_t{1} << bit;
    if ((vector_targets & target) == 0) {
      continue;
    }
    std::string& reason = list.reasons[list.count];
    compiled_kernel& k = list.kernels[list.count++];
    k = {hwy::TargetName(target), nullptr, &records_stages, nullptr, target};
    if ((runs & target) == 0) {
      reason = std::string(
                   "this processor lacks the instructions of "
                   "Highway's ") +
               k.target + " target";
      k.unavailable = reason.c_str();
      continue;
    }
    // The kernels' zips and narrowings take whole registers, whose length
    // must be the power of two of bytes that Highway's vectors fill: SVE's
    // is, as the architecture now requires, but early SVE allowed any
    // multiple of 16 bytes, and Highway's detection does not look.
    const std::size_t bytes = kernel::vector_bytes_of(target);
    if ((bytes & (bytes - 1)) != 0) {
      k.unavailable = "this processor's vector length is not a power of two";
      continue;
    }
    k.kernel = kernel::row_pair_kernel_of(target);
    k.stages = kernel::chroma_stages_of(target);
  }
  return list;
}

}  // namespace

std::span<const compiled_kernel> compiled_kernels() {
  static const kernel_list list = list_of_this_processor();
  return {list.kernels, list.count};
}

}  // namespace planejoin
