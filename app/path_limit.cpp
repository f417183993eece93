#include "app/path_limit.hpp"

#include <cstdlib>
#include <string>

#include "imagelib/run_end.hpp"

const conversion_path& path_within_limit(const conversion_path& path) {
  const char* limit = std::getenv(path_limit_variable);
  if (limit == nullptr || *limit == '\0') {
    return path;
  }
  const conversion_path* named = find_conversion_path(limit);
  if (named == nullptr) {
    std::string known;
    for (const conversion_path& p : conversion_paths()) {
      known += (known.empty() ? "" : ", ") + std::string(p.name);
    }
    pm_fatal("%s=%s names no conversion path; this build has %s",
             path_limit_variable, limit, known.c_str());
  }
  const conversion_path& capped = fastest_conversion_path_up_to(*named);
  // Paths are listed slowest first: keep the slower of the two.
  for (const conversion_path& p : conversion_paths()) {
    if (&p == &path || &p == &capped) {
      return p;
    }
  }
  return path;
}
