// No request to end with the parent: a frame's process whose run ended
// without a word goes on to its end.

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/process_ties.hpp"

namespace planejoin {

bool end_with_parent(pid_t parent) {
  return getppid() == parent;
}

int unnamed_file(const char* folder) {
  std::string name = std::string(folder) + "/.planejoin-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd >= 0) {
    unlink(name.c_str());
  }
  return fd;
}

}  // namespace planejoin
