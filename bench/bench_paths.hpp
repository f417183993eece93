#ifndef PLANEJOIN_BENCH_BENCH_PATHS_HPP
#define PLANEJOIN_BENCH_BENCH_PATHS_HPP

// The paths a benchmark runs, held to PLANEJOIN_MAX_PATH as the program is
// (app/path_limit.cpp): the fastest this processor runs up to the one the
// setting names, and no path beyond it. With PLANEJOIN_BENCH_LIBYUV, also
// libyuv's processor flags for the same instruction set.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/stages/conversion_path.hpp"

#if defined(PLANEJOIN_BENCH_LIBYUV)
#include <libyuv/cpu_id.h>
#endif

namespace planejoin {

// The fastest path PLANEJOIN_MAX_PATH allows: every path when it is unset.
// A name this build does not know ends the benchmark, as it ends the
// program, with the names it knows.
inline const conversion_path& bench_limit() {
  static const conversion_path& limit = [&]() -> const conversion_path& {
    const char* name = std::getenv("PLANEJOIN_MAX_PATH");
    if (name == nullptr || *name == '\0') {
      return conversion_paths().back();
    }
    const conversion_path* named = find_conversion_path(name);
    if (named == nullptr) {
      std::string known;
      for (const conversion_path& p : conversion_paths()) {
        known += (known.empty() ? "" : ", ") + std::string(p.name);
      }
      std::fprintf(stderr,
                   "PLANEJOIN_MAX_PATH=%s names no conversion path; this "
                   "build has %s\n",
                   name, known.c_str());
      std::exit(1);
    }
    return *named;
  }();
  return limit;
}

// The path the program takes here under the setting.
inline const conversion_path& bench_path() {
  return fastest_conversion_path_up_to(bench_limit());
}

// Whether `path` (one of conversion_paths()) is within the setting and runs
// here: the vector paths a benchmark measures one by one.
inline bool bench_runs(const conversion_path& path) {
  return path.kernel != nullptr && &path <= &bench_limit();
}

#if defined(PLANEJOIN_BENCH_LIBYUV) && defined(__x86_64__)
// libyuv's code for processors of no more than the instruction set of our
// path `name`, or -1 where there is no such cap (the AVX-512 paths: libyuv
// takes AVX-512 where it has a form for it).
inline int libyuv_flags_up_to(const char* name) {
  using namespace libyuv;
  const int avx512 = kCpuHasAVX512BW | kCpuHasAVX512VL | kCpuHasAVX512VNNI |
                     kCpuHasAVX512VBMI | kCpuHasAVX512VBMI2 |
                     kCpuHasAVX512VBITALG | kCpuHasAVX512VPOPCNTDQ |
                     kCpuHasGFNI;
  const int avx2 = kCpuHasAVX | kCpuHasAVX2 | kCpuHasFMA3 | kCpuHasF16C;
  if (std::strcmp(name, "sse4") == 0) {
    return ~(avx2 | avx512);
  }
  if (std::strcmp(name, "avx2") == 0) {
    return ~avx512;
  }
  if (std::strcmp(name, "avx512") == 0) {
    return ~(kCpuHasAVX512VBMI | kCpuHasAVX512VBMI2);
  }
  return -1;
}
#endif

#if defined(PLANEJOIN_BENCH_LIBYUV)
// libyuv's flags held to `path` for the life of the value (off x86, its
// fastest code).
class libyuv_held_to {
 public:
  explicit libyuv_held_to([[maybe_unused]] const conversion_path& path) {
#if defined(__x86_64__)
    libyuv::MaskCpuFlags(libyuv_flags_up_to(path.name));
#endif
  }
  ~libyuv_held_to() {
    libyuv::MaskCpuFlags(-1);
  }
  libyuv_held_to(const libyuv_held_to&) = delete;
  libyuv_held_to& operator=(const libyuv_held_to&) = delete;
};

// A libyuv result's label: its function, and the path whose instruction set
// held it where that masked any of its flags.
inline std::string libyuv_label(const char* function,
                                const conversion_path& path) {
#if defined(__x86_64__)
  if (libyuv_flags_up_to(path.name) != -1) {
    return std::string(function) + " (held to " + path.name + ")";
  }
#endif
  (void)path;
  return function;
}
#endif

}  // namespace planejoin

#endif  // PLANEJOIN_BENCH_BENCH_PATHS_HPP
