// The one place where the processor's features choose the paths.

#include "lib/stages/conversion_path.hpp"

#include <cstddef>

#include "lib/stages/row_pair_kernels.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace planejoin {

namespace {

// Every vector path this architecture has, slowest first, and whether the
// processor runs the target it was compiled for: the instruction sets that
// Highway enables for that target, as it checks them itself.
struct vector_path {
  const char* name;
  bool (*runs_here)();
  const char* lacking;  // the reason when it does not
};

#if defined(__x86_64__)
// A feature bit of CPUID leaf 1 or 7 that not every compiler's
// __builtin_cpu_supports names (F16C, VAES); the state the instructions
// use is the AVX state, checked with AVX.
bool cpuid_bit(unsigned leaf, int word, unsigned bit) {
  unsigned r[4] = {};
  if (__get_cpuid_count(leaf, 0, &r[0], &r[1], &r[2], &r[3]) == 0) {
    return false;
  }
  return (r[word] >> bit & 1u) != 0;
}
constexpr int ecx = 2;
bool has_f16c() {
  return cpuid_bit(1, ecx, 29);
}
bool has_vaes() {
  return cpuid_bit(7, ecx, 9);
}

bool has_sse4() {
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
         __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("aes");
}
bool has_avx2() {
  return has_sse4() && __builtin_cpu_supports("avx") &&
         __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
         has_f16c();
}
bool has_avx512() {
  return has_avx2() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw");
}
bool has_avx512vbmi() {
  return has_avx512() && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("avx512vnni") &&
         __builtin_cpu_supports("avx512bitalg") &&
         __builtin_cpu_supports("avx512vpopcntdq") &&
         __builtin_cpu_supports("vpclmulqdq") && has_vaes();
}
constexpr vector_path vector_paths[] = {
    {"sse4", has_sse4,
     "this processor lacks SSSE3, SSE4.1, SSE4.2, PCLMUL or AES"},
    {"avx2", has_avx2, "this processor lacks AVX2, BMI1, BMI2, FMA or F16C"},
    {"avx512", has_avx512, "this processor lacks AVX-512 F, VL, DQ or BW"},
    {"avx512vbmi", has_avx512vbmi,
     "this processor lacks AVX-512 VBMI, VBMI2, VNNI, BITALG or VPOPCNTDQ, "
     "VPCLMULQDQ or VAES"},
};
#elif defined(__aarch64__) && defined(__linux__)
// Every 64-bit ARM processor has NEON. The kernel uses none of the AES
// instructions that Highway's NEON target may use.
bool has_neon() {
  return true;
}
// The kernel's zips and narrowings take the vector in halves, which needs
// a length that is a power of two (as the architecture now requires; early
// SVE allowed any multiple of 16 bytes).
bool has_sve() {
  if ((getauxval(AT_HWCAP) & HWCAP_SVE) == 0) {
    return false;
  }
  const int length = prctl(PR_SVE_GET_VL) & PR_SVE_VL_LEN_MASK;
  return length > 0 && (length & (length - 1)) == 0;
}
bool has_sve2() {
  return has_sve() && (getauxval(AT_HWCAP2) & HWCAP2_SVE2) != 0;
}
constexpr vector_path vector_paths[] = {
    {"neon", has_neon, "this processor lacks NEON"},
    {"sve", has_sve,
     "this processor lacks SVE, or its vector length is not a power of two"},
    {"sve2", has_sve2,
     "this processor lacks SVE2, or its vector length is not a power of two"},
};
#else
constexpr vector_path vector_paths[] = {{nullptr, nullptr, nullptr}};
#endif

constexpr std::size_t vector_path_count =
    vector_paths[0].name == nullptr ? 0 : std::size(vector_paths);

struct path_table {
  conversion_path paths[1 + std::size(vector_paths)];
  std::size_t count;
};

const compiled_kernel* compiled_form(const char* name) {
  for (const compiled_kernel& k : compiled_kernels()) {
    if (std::string_view(k.name) == name) {
      return &k;
    }
  }
  return nullptr;
}

path_table paths_of_this_processor() {
  path_table t{};
  t.paths[0] = {"records", nullptr, nullptr, &records_stages};
  t.count = 1;
#if defined(__x86_64__)
  __builtin_cpu_init();
#endif
  for (std::size_t i = 0; i < vector_path_count; ++i) {
    const vector_path& v = vector_paths[i];
    conversion_path& path = t.paths[t.count++];
    const compiled_kernel* form = compiled_form(v.name);
    path = {v.name, form != nullptr ? form->kernel : nullptr, nullptr,
            form != nullptr ? form->stages : &records_stages};
    if (path.kernel == nullptr) {
      path.unavailable = "this build has no vector kernels";
    } else if (!v.runs_here()) {
      path.kernel = nullptr;
      path.stages = &records_stages;
      path.unavailable = v.lacking;
    }
  }
  return t;
}

const path_table& known_paths() {
  static const path_table table = paths_of_this_processor();
  return table;
}

}  // namespace

std::span<const conversion_path> conversion_paths() {
  return {known_paths().paths, known_paths().count};
}

const conversion_path* find_conversion_path(std::string_view name) {
  for (const conversion_path& path : conversion_paths()) {
    if (name == path.name) {
      return &path;
    }
  }
  return nullptr;
}

const conversion_path& fastest_conversion_path() {
  return fastest_conversion_path_up_to(conversion_paths().back());
}

const conversion_path& fastest_conversion_path_up_to(
    const conversion_path& limit) {
  const std::span<const conversion_path> paths = conversion_paths();
  const conversion_path* chosen = &paths.front();
  for (const conversion_path& path : paths) {
    if (path.unavailable == nullptr) {
      chosen = &path;
    }
    if (&path == &limit) {
      break;
    }
  }
  return *chosen;
}

}  // namespace planejoin
