/*
 * One read fills the caller's buffer with at most size - 1 bytes; a failure leaves it empty.
 */
#include "imagelib/system_text.hpp"

#include <fcntl.h>
#include <unistd.h>

void pm_read_system_text(const char* path, char* text, std::size_t size) {
  text[0] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  const ssize_t got = ::read(fd, text, size - 1);
  ::close(fd);
  text[got > 0 ? got : 0] = '\0';
}
