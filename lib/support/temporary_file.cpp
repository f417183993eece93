/*
 * Creates a uniquely named file in a chosen directory and tells the observer its path, with
 * helpers to find a name's directory and to sync one.
 */
#include "lib/support/temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace planejoin {

std::string directory_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // For "/a" the part before the slash is empty, so the root is named outright.
  return slash == 0 ? "/" : name.substr(0, slash);
}

temporary_file_made make_temporary_file(const std::string& directory,
                                        observer& watch,
                                        std::string& path) {
  // Short whatever the name's length.
  std::string pattern = directory + "/.planejoin-XXXXXX";
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  // Signals stay blocked until the observer has the path, so no handler on this thread runs while
  // the file exists unannounced.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  errno = 0;
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    const int e = errno != 0 ? errno : EIO;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return {-1, false, e};
  }
  path = pattern;
  watch.temporary_file(path.c_str());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  const mode_t mask = umask(0);
  umask(mask);
  // mkstemp makes the file 0600; with a mask of 022 this gives 0644, like an ordinary new file.
  if (fchmod(fd, 0666 & ~mask) != 0) {
    const int e = errno;
    close(fd);
    return {-1, true, e};
  }
  return {fd, true, 0};
}

void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace planejoin
