#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "imagelib/imagelib.hpp"

void* pm_allocrow(int count, int size) {
  // The width can reach INT32_MAX and a pixel is 12 bytes: the product is
  // formed in size_t and checked before it is trusted.
  const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) : 1;
  const std::size_t element_size =
      size > 0 ? static_cast<std::size_t>(size) : 1;
  if (elements > SIZE_MAX / element_size) {
    std::fprintf(stderr,
                 "%s: out of memory (a row of %d elements of %d bytes "
                 "is too large)\n",
                 pm_progname(), count, size);
    std::exit(EXIT_FAILURE);
  }
  const std::size_t bytes = elements * element_size;
  void* row = std::malloc(bytes);
  if (row == nullptr) {
    std::fprintf(stderr, "%s: out of memory (asked for %zu bytes)\n",
                 pm_progname(), bytes);
    std::exit(EXIT_FAILURE);
  }
  return row;
}

void pm_releaserow(void* row) {
  std::free(row);
}
