#ifndef PLANEJOIN_CONVERT_PLANE_INPUT_HPP
#define PLANEJOIN_CONVERT_PLANE_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What one plane file failed to deliver over a whole run. The conversion goes
// on regardless; the caller decides how to tell the user.
struct plane_shortfall {
  std::uint64_t bytes_needed = 0;   // bytes the image takes from this plane
  std::uint64_t bytes_missing = 0;  // of those, bytes the file did not give
  int read_error = 0;               // errno of the first failed read, or 0
};

// Reads the next `length` bytes of a plane into `row` with one read. A read
// that comes short keeps the bytes it got; the rest of the row keeps what it
// held, so earlier samples stand in for the missing ones.
void read_plane_row(std::FILE* plane,
                    std::uint8_t* row,
                    std::size_t length,
                    plane_shortfall& shortfall);

#endif  // PLANEJOIN_CONVERT_PLANE_INPUT_HPP
