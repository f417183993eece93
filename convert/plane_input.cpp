#include "convert/plane_input.hpp"

#include <cerrno>

void read_plane_row(std::FILE* plane,
                    std::uint8_t* row,
                    std::size_t length,
                    plane_shortfall& shortfall) {
  shortfall.bytes_needed += length;
  if (length == 0) {
    return;
  }
  // Items of one byte, so a partial read still stores what it got.
  errno = 0;
  const std::size_t got = std::fread(row, 1, length, plane);
  if (got == length) {
    return;
  }
  shortfall.bytes_missing += length - got;
  if (shortfall.read_error == 0 && std::ferror(plane)) {
    shortfall.read_error = errno != 0 ? errno : EIO;
  }
}
