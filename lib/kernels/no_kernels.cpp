// A build without the vector kernels: the records path only.

#include "lib/kernels/kernel_table.hpp"

namespace planejoin {

std::span<const compiled_kernel> compiled_kernels() {
  return {};
}

}  // namespace planejoin
