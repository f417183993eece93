#ifndef PLANEJOIN_KERNELS_PATH_NAMES_HPP
#define PLANEJOIN_KERNELS_PATH_NAMES_HPP

// The name of each vector path (the values of PLANEJOIN_MAX_PATH), by the
// Highway target whose kernels it runs (hwy::TargetName), slowest first:
// the one place the names are written. tests/CMakeLists.txt reads the
// names of each architecture from here, one entry a line.

namespace planejoin {

struct path_name {
  const char* target;
  const char* name;
};

#if defined(__x86_64__)
inline constexpr path_name vector_path_names[] = {
    {"SSE4", "sse4"},
    {"AVX2", "avx2"},
    {"AVX3", "avx512"},
    {"AVX3_DL", "avx512vbmi"},
};
#elif defined(__aarch64__)
inline constexpr path_name vector_path_names[] = {
    {"NEON", "neon"},
    {"SVE", "sve"},
    {"SVE2", "sve2"},
};
#else
inline constexpr path_name vector_path_names[] = {{nullptr, nullptr}};
#endif

}  // namespace planejoin

#endif  // PLANEJOIN_KERNELS_PATH_NAMES_HPP
