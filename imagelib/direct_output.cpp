#include "imagelib/direct_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

// 128 KiB a write: few system calls, a buffer that stays in the cache next
// to the plane blocks, and little memory.
constexpr std::size_t block_target = std::size_t{128} * 1024;

}  // namespace

std::uint64_t ppm_direct_output::storage(std::size_t largest_piece,
                                         std::uint64_t total_bytes) {
  // Whole pieces up to the target, at least one, and never more than the
  // image needs: an image of no rows needs none.
  const std::uint64_t piece = largest_piece > 0 ? largest_piece : 1;
  const std::uint64_t pieces =
      block_target / piece > 0 ? block_target / piece : 1;
  return std::min(pieces * piece, total_bytes);
}

ppm_direct_output::ppm_direct_output(std::FILE* file,
                                     std::size_t largest_piece,
                                     std::uint64_t total_bytes)
    : file_(file),
      capacity_(static_cast<std::size_t>(storage(largest_piece, total_bytes))) {
  buffer_ = static_cast<std::uint8_t*>(pm_allocate(capacity_, 1));
}

ppm_direct_output::~ppm_direct_output() {
  finish();
  pm_free(buffer_);
}

std::uint8_t* ppm_direct_output::room(std::size_t bytes) {
  if (capacity_ - used_ < bytes) {
    finish();
  }
  return buffer_ + used_;
}

void ppm_direct_output::finish() {
  if (used_ == 0) {
    return;
  }
  const std::uint8_t* data = buffer_;
  std::size_t left = used_;
  used_ = 0;
  errno = 0;
  const int fd = fileno(file_);
  if (fd < 0) {  // a stream with no descriptor, such as one in memory
    if (std::fwrite(data, 1, left, file_) != left) {
      pm_fatal_write(errno);
    }
    return;
  }
  if (std::fflush(file_) != 0) {
    pm_fatal_write(errno);
  }
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {  // a sink that takes nothing must not spin forever
      pm_fatal_write(written < 0 ? errno : 0);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}
