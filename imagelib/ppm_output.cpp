#include <cerrno>
#include <cstdio>

#include "imagelib/failure.hpp"
#include "imagelib/imagelib.hpp"

namespace {

// Rows are packed into this buffer and handed to the stream whole; rows
// wider than it go out in a few pieces, so memory stays fixed for any width.
constexpr int pixels_per_chunk = 16384;
unsigned char packed[pixels_per_chunk * 3];

[[noreturn]] void fail_writing(int errnum) {
  pm_fail_with_errno("error writing the image", errnum);
}

}  // namespace

void ppm_writeppminit(std::FILE* file,
                      int cols,
                      int rows,
                      int maxval,
                      int /*forceplain*/) {
  errno = 0;
  if (std::fprintf(file, "P6\n%d %d\n%d\n", cols, rows, maxval) < 0) {
    fail_writing(errno);
  }
}

void ppm_writeppmrow(std::FILE* file,
                     const pixel* row,
                     int cols,
                     int /*maxval*/,
                     int /*forceplain*/) {
  for (int start = 0; start < cols; start += pixels_per_chunk) {
    const int count =
        cols - start < pixels_per_chunk ? cols - start : pixels_per_chunk;
    unsigned char* out = packed;
    for (const pixel* p = row + start; p != row + start + count; ++p) {
      *out++ = static_cast<unsigned char>(p->r);
      *out++ = static_cast<unsigned char>(p->g);
      *out++ = static_cast<unsigned char>(p->b);
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * 3;
    errno = 0;
    if (std::fwrite(packed, 1, bytes, file) != bytes) {
      fail_writing(errno);
    }
  }
}

void pm_close(std::FILE* file) {
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    fail_writing(errno);
  }
  errno = 0;
  if (std::fclose(file) != 0) {
    fail_writing(errno);
  }
}
