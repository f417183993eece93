#include "platform/system_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

const char* files_root = "";

}  // namespace

const char* system_files_root() {
  return files_root;
}

void set_system_files_root(const char* root) {
  files_root = root;
}

void read_system_text(const char* path, char* text, std::size_t size) {
  text[0] = '\0';
  char full[1024];
  const int n = std::snprintf(full, sizeof full, "%s%s", files_root, path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof full) {
    return;
  }
  const int fd = ::open(full, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  const ssize_t got = ::read(fd, text, size - 1);
  ::close(fd);
  text[got > 0 ? got : 0] = '\0';
}
