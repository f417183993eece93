#include "lib/sinks/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/run_end.hpp"
#include "lib/sinks/ppm_output.hpp"

namespace {

std::string directory_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

image_file::image_file(const std::string& name)
    : name_(name), directory_(directory_of(name)) {
  // Hidden, in the same directory (so the rename stays on one file
  // system), and short whatever the name's length.
  temporary_ = directory_ + "/.planejoin-XXXXXX";
  errno = 0;
  const int fd = mkstemp(temporary_.data());
  if (fd < 0) {
    const int error = errno != 0 ? errno : EIO;
    pm_fatal_output(error, "cannot create a file in %s: %s", directory_.c_str(),
                    std::strerror(error));
  }
  pm_remove_on_failure(temporary_.c_str());
  // The permissions a file made by the shell's > would have.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    pm_fatal_errno(("cannot set the permissions of " + temporary_).c_str(),
                   errno);
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    pm_fatal_errno("cannot write the image", errno);
  }
}

void image_file::commit(ppm_sink& sink) {
  sink.flush();
  errno = 0;
  if (std::fflush(stream_) != 0) {
    pm_fatal_write(errno);
  }
  if (fsync(fileno(stream_)) != 0) {
    pm_fatal_write(errno);
  }
  pm_close(sink);
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0) {
    const int error = errno;
    pm_fatal_output(error, "cannot put the image under the name %s: %s",
                    name_.c_str(), std::strerror(error));
  }
  pm_remove_on_failure(nullptr);
  // The rename itself to the disk; the image is in place whatever this
  // says, so a failure here is not the run's.
  const int directory = open(directory_.c_str(), O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}
