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
  // Rows start on a cache line and span whole lines, so wide vector stores
  // fill lines without splitting them.
  constexpr std::size_t line = 64;
  if (elements > (SIZE_MAX - line) / element_size) {
    std::fprintf(stderr,
                 "%s: out of memory (a row of %d elements of %d bytes "
                 "is too large)\n",
                 pm_progname(), count, size);
    std::exit(EXIT_FAILURE);
  }
  const std::size_t bytes = (elements * element_size + line - 1) / line * line;
  void* row = std::aligned_alloc(line, bytes);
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
