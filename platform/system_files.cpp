/*
 * Puts a process-wide root before a path and reads the start of that file into the caller's
 * buffer. The text is emptied first, so a path that is too long or will not open yields "" and
 * true.
 */
#include "platform/system_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace planejoin {

namespace {

const char* files_root = "";

}  // namespace

void set_system_files_root(const char* root) {
  files_root = root;
}

bool read_system_text(const char* path, char* text, std::size_t size) {
  text[0] = '\0';
  char full[1024];
  const int n = std::snprintf(full, sizeof full, "%s%s", files_root, path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof full) {
    return true;
  }
  const int fd = ::open(full, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  // Files under /proc may come in several reads.
  std::size_t filled = 0;
  ssize_t got = 0;
  while (filled < size - 1 &&
         (got = ::read(fd, text + filled, size - 1 - filled)) > 0) {
    filled += static_cast<std::size_t>(got);
  }
  char more = 0;
  // One more byte is asked for, since a full buffer alone cannot tell a file that just fits from a
  // longer one.
  const bool whole = filled < size - 1 || ::read(fd, &more, 1) <= 0;
  ::close(fd);
  text[filled] = '\0';
  return whole;
}

}  // namespace planejoin
