// A build without the vector kernels: the comparison's sums take their
// references on every path.

#include "lib/compare/sum_kernels.hpp"

namespace planejoin {

const compare_sum_kernels& sum_kernels_for(const conversion_path&) {
  return reference_sum_kernels();
}

}  // namespace planejoin
