// A build without the vector kernel: the records path only.

#include "lib/stages/row_pair_kernels.hpp"

namespace planejoin {

std::span<const compiled_kernel> compiled_kernels() {
  return {};
}

}  // namespace planejoin
