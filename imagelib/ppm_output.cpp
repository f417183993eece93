#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "imagelib/imagelib.hpp"
#include "imagelib/pack_pixels.hpp"
#include "imagelib/run_end.hpp"
#include "imagelib/system_text.hpp"

namespace {

// The largest pipe an unprivileged process may ask for; the kernel's own
// default limit when the setting cannot be read.
int pipe_size_limit() {
  char text[32];
  pm_read_system_text("/proc/sys/fs/pipe-max-size", text, sizeof text);
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 && value <= (1L << 30) ? static_cast<int>(value) : 1 << 20;
}

// A pipe's default 64 KiB make the writer and the reader take turns every
// few rows. Refusal (the user's pipes already hold their share of memory)
// leaves it as it was.
void widen_if_pipe(std::FILE* file) {
  const int fd = fileno(file);
  if (fd < 0) {
    return;
  }
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size < 0) {
    return;  // not a pipe
  }
  const int limit = pipe_size_limit();
  if (size < limit) {
    ::fcntl(fd, F_SETPIPE_SZ, limit);
  }
}

}  // namespace

void ppm_writeppminit(std::FILE* file,
                      int cols,
                      int rows,
                      int maxval,
                      int /*forceplain*/) {
  widen_if_pipe(file);
  errno = 0;
  if (std::fprintf(file, "P6\n%d %d\n%d\n", cols, rows, maxval) < 0) {
    pm_fatal_write(errno);
  }
}

void ppm_writeppmrow(std::FILE* file,
                     const pixel* row,
                     int cols,
                     int /*maxval*/,
                     int /*forceplain*/) {
  // Packed a piece at a time on the stack; the stream buffers the pieces.
  constexpr std::size_t piece_pixels = 2048;
  unsigned char packed[3 * piece_pixels];
  auto left = static_cast<std::size_t>(cols > 0 ? cols : 0);
  while (left > 0) {
    const std::size_t count = left < piece_pixels ? left : piece_pixels;
    pack_pixels(row, count, packed);
    errno = 0;
    if (std::fwrite(packed, 3, count, file) != count) {
      pm_fatal_write(errno);
    }
    row += count;
    left -= count;
  }
}

void pm_flush(std::FILE* file) {
  errno = 0;
  if (std::fflush(file) != 0) {
    pm_fatal_write(errno);  // the reason of the write that failed
  }
  if (std::ferror(file)) {
    // A failure earlier, of a write not made here; its reason is gone.
    pm_fatal_write(0);
  }
}

void pm_close(std::FILE* file) {
  pm_flush(file);
  errno = 0;
  if (std::fclose(file) != 0) {
    pm_fatal_write(errno);
  }
}
