/*
 * Caps the conversion path of a run by a name taken from the environment: the slower of that path
 * and the caller's is the upper bound.
 */
#include "app/path_limit.hpp"

#include <cstdlib>
#include <string>

#include "app/run_end.hpp"

namespace planejoin {

const conversion_path& path_within_limit(const conversion_path& path) {
  const char* limit = std::getenv(path_limit_variable);
  // Set but empty counts as unset.
  if (limit == nullptr || *limit == '\0') {
    return path;
  }
  const conversion_path* named = find_conversion_path(limit);
  if (named == nullptr) {
    std::string known;
    for (const conversion_path& p : conversion_paths()) {
      // The comma goes before each name but the first.
      known += (known.empty() ? "" : ", ") + std::string(p.name);
    }
    pm_fatal("%s=%s names no conversion path; this build has %s",
             path_limit_variable, limit, known.c_str());
  }
  // Both stand in conversion_paths(), slowest first.
  return fastest_conversion_path_up_to(&path < named ? path : *named);
}

}  // namespace planejoin
