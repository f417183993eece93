// A build without the vector kernels: the records path only.

#include "lib/kernels/kernel_table.hpp"

std::span<const compiled_kernel> compiled_kernels() {
  return {};
}
