#include <fcntl.h>

#include <cstdlib>

#include "platform/pipe_widening.hpp"
#include "platform/system_files.hpp"

namespace planejoin {

namespace {

// The largest pipe an unprivileged process may ask for; the kernel's own
// default limit when the setting cannot be read.
int pipe_size_limit() {
  char text[32];
  read_system_text("/proc/sys/fs/pipe-max-size", text, sizeof text);
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 && value <= (1L << 30) ? static_cast<int>(value) : 1 << 20;
}

}  // namespace

// A pipe's default 64 KiB make the writer and the reader take turns every
// few rows. Refusal (the user's pipes already hold their share of memory)
// leaves it as it was.
void widen_pipe(int fd) {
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

}  // namespace planejoin
