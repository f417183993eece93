#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "imagelib/failure.hpp"
#include "imagelib/imagelib.hpp"
#include "imagelib/pack_pixels.hpp"

namespace {

// Rows are packed into one block and handed to the system in large writes.
// 126 KiB: smaller blocks cost more system calls (96 KiB ran 5% slower on
// an 8192x8192 image), larger ones barely help and make the peak memory of
// a tall image exceed that of a short one by more than they save.
constexpr std::size_t block_pixels = 43008;
alignas(64) unsigned char block[3 * block_pixels];
std::size_t block_used = 0;
std::FILE* block_stream = nullptr;

pixel_pack_kernel packer = nullptr;

[[noreturn]] void fail_writing(int errnum) {
  pm_fail_with_errno("error writing the image", errnum);
}

// Writes everything or ends the run. Streams with a descriptor are written
// to directly (the stream's own buffer is flushed first, so the header keeps
// its place); others, such as memory streams, through stdio.
void write_block(std::FILE* file, const unsigned char* data, std::size_t n) {
  errno = 0;
  const int fd = fileno(file);
  if (fd < 0) {
    if (std::fwrite(data, 1, n, file) != n) {
      fail_writing(errno);
    }
    return;
  }
  if (std::fflush(file) != 0) {
    fail_writing(errno);
  }
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {  // a sink that takes nothing must not spin forever
      fail_writing(written < 0 ? errno : EIO);
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
}

void flush_block() {
  if (block_used > 0) {
    write_block(block_stream, block, block_used);
    block_used = 0;
  }
}

}  // namespace

void ppm_writeppminit(std::FILE* file,
                      int cols,
                      int rows,
                      int maxval,
                      int /*forceplain*/) {
  flush_block();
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
  if (packer == nullptr) {
    packer = usable_pixel_pack_kernels().back().kernel;
  }
  if (file != block_stream) {
    flush_block();
    block_stream = file;
  }
  auto left = static_cast<std::size_t>(cols > 0 ? cols : 0);
  while (left > 0) {
    const std::size_t room = block_pixels - block_used / 3;
    const std::size_t count = left < room ? left : room;
    packer(row, count, block + block_used);
    block_used += 3 * count;
    row += count;
    left -= count;
    if (block_used == sizeof block) {
      flush_block();
    }
  }
}

void pm_close(std::FILE* file) {
  if (file == block_stream) {
    flush_block();
    block_stream = nullptr;
  }
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    fail_writing(errno);
  }
  errno = 0;
  if (std::fclose(file) != 0) {
    fail_writing(errno);
  }
}
