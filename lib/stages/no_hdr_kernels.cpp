// A build without the vector kernels: the HDR stages take their references
// on every path.

#include "lib/stages/conversion_path.hpp"
#include "lib/stages/hdr_stages.hpp"

namespace planejoin {

const hdr_stages& hdr_stages_for(const conversion_path&) {
  return hdr_records_stages;
}

}  // namespace planejoin
