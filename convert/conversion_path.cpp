// The one place where the processor's features choose the paths.

#include "convert/conversion_path.hpp"

#include "convert/packed_kernels.hpp"

namespace {

// The order is the ranking, slowest first: fastest_conversion_path searches from the back, so a
// faster path belongs after the slower ones.
struct path_table {
  conversion_path paths[3];
};

path_table paths_of_this_processor() {
  // "records" has no kernel yet counts as available, because a null `unavailable` is what marks a
  // path usable.
  path_table t{{{"records", nullptr, nullptr},
                {"avx2", nullptr, "this build has no vector kernels"},
                {"avx512", nullptr, "this build has no vector kernels"}}};
#if defined(PLANEJOIN_X86_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    t.paths[1] = {"avx2", convert_row_pair_avx2, nullptr};
  } else {
    t.paths[1].unavailable = "this processor lacks AVX2";
  }
  // All three features are required; a processor with F and BW but no VBMI falls back to "avx2" if
  // it has that.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    t.paths[2] = {"avx512", convert_row_pair_avx512, nullptr};
  } else {
    t.paths[2].unavailable = "this processor lacks AVX-512 F, BW or VBMI";
  }
#endif
  return t;
}

const path_table& known_paths() {
  // Built once, on first use, and static so that the pointers, references and spans handed out
  // stay valid.
  static const path_table table = paths_of_this_processor();
  return table;
}

}  // namespace

std::span<const conversion_path> conversion_paths() {
  return known_paths().paths;
}

// Exact match, or null; the path found may still be unavailable here.
const conversion_path* find_conversion_path(std::string_view name) {
  for (const conversion_path& path : conversion_paths()) {
    if (name == path.name) {
      return &path;
    }
  }
  return nullptr;
}

const conversion_path& fastest_conversion_path() {
  const std::span<const conversion_path> paths = conversion_paths();
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
    if (path->unavailable == nullptr) {
      return *path;
    }
  }
  return paths.front();
}
