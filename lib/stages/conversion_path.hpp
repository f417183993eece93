#ifndef PLANEJOIN_LIB_STAGES_CONVERSION_PATH_HPP
#define PLANEJOIN_LIB_STAGES_CONVERSION_PATH_HPP

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/row_pair.hpp"

namespace planejoin {

// The ways a row pair can be converted: the records path (convert_block
// into pixel records, packed by ppm_writeppmrow), and the vector kernels
// compiled for each Highway target of this architecture (lib/kernels/),
// which convert straight into packed bytes. The run control passes the fastest
// that runs here to the row-pair loop; the tests run every one.
struct conversion_path {
  const char* name;               // "records", "sse4", "avx2", "neon", ...
  packed_row_pair_kernel kernel;  // null on the records path
  const char* unavailable;  // why this build or processor cannot run it, or
                            // null when it can
  // The stages of interpolated chroma: the scalar references on the
  // records path, the target's vector forms on the others.
  const interpolation_stages* stages = &records_stages;
  // The Highway target (a bit such as HWY_AVX2) whose forms the path runs,
  // for the modules that look theirs up in their own dispatch tables; 0
  // on the records path and where the path does not run.
  std::int64_t target = 0;
};

// Every path this build knows, whether or not it runs here: the records
// path first, then the kernels, slowest first.
std::span<const conversion_path> conversion_paths();

// The path called `name`, or null.
const conversion_path* find_conversion_path(std::string_view name);

// The fastest path this build and processor run (at least the records
// path).
const conversion_path& fastest_conversion_path();

// The fastest path this build and processor run that is not faster than
// `limit` (one of conversion_paths()): at least the records path.
const conversion_path& fastest_conversion_path_up_to(
    const conversion_path& limit);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_CONVERSION_PATH_HPP
