// The one place where the processor's targets choose the paths.

#include "lib/stages/conversion_path.hpp"

#include <cstddef>
#include <string_view>

#include "lib/kernels/kernel_table.hpp"
#include "lib/kernels/path_names.hpp"

namespace planejoin {

namespace {

constexpr std::size_t named_path_count =
    vector_path_names[0].name == nullptr ? 0 : std::size(vector_path_names);

// Room for the records path and every vector path, named or not.
constexpr std::size_t most_paths = 1 + 64;

struct path_table {
  conversion_path paths[most_paths];
  std::size_t count;
};

// A compiled target's path name, or Highway's own name of the target where
// path_names.hpp has none.
const char* path_name_of(const char* target) {
  for (std::size_t i = 0; i < named_path_count; ++i) {
    if (std::string_view(vector_path_names[i].target) == target) {
      return vector_path_names[i].name;
    }
  }
  return target;
}

path_table paths_of_this_processor() {
  path_table t{};
  t.paths[t.count++] = {"records", nullptr, nullptr, &records_stages};
  const std::span<const compiled_kernel> kernels = compiled_kernels();
  if (kernels.empty()) {
    // Every vector path of the architecture is known by name all the same,
    // so that PLANEJOIN_MAX_PATH takes the same names in every build.
    for (std::size_t i = 0; i < named_path_count; ++i) {
      t.paths[t.count++] = {vector_path_names[i].name, nullptr,
                            "this build has no vector kernels",
                            &records_stages};
    }
    return t;
  }
  for (const compiled_kernel& k : kernels) {
    t.paths[t.count++] = {path_name_of(k.target), k.kernel, k.unavailable,
                          k.stages, k.kernel != nullptr ? k.target_bit : 0};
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
