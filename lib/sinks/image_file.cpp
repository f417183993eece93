#include "lib/sinks/image_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "lib/sinks/ppm_output.hpp"

namespace planejoin {

namespace {

std::string directory_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

// "what: reason", an errnum of 0 (a failure the system did not explain)
// reading as an input/output error.
std::string with_reason(const std::string& what, int errnum) {
  return what + ": " + std::strerror(errnum != 0 ? errnum : EIO);
}

}  // namespace

image_file::image_file(std::string name, observer& watch)
    : name_(std::move(name)), directory_(directory_of(name_)), watch_(watch) {}

image_file::~image_file() {
  if (!committed_) {
    remove_temporary();
  }
}

void image_file::remove_temporary() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
    watch_.temporary_file(nullptr);
  }
}

status image_file::open() {
  // Hidden, in the same directory (so the rename stays on one file
  // system), and short whatever the name's length.
  std::string pattern = directory_ + "/.planejoin-XXXXXX";
  // No signal is handled between the file's making and the observer's
  // hearing of it, which would leave the file behind.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  errno = 0;
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    const int e = errno != 0 ? errno : EIO;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error(failure_kind::output,
                 with_reason("cannot create a file in " + directory_, e), e);
  }
  temporary_ = pattern;
  watch_.temporary_file(temporary_.c_str());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The permissions a file made by the shell's > would have.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    const int e = errno;
    close(fd);
    return error(failure_kind::output,
                 with_reason("cannot set the permissions of " + temporary_, e));
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int e = errno;
    close(fd);
    return error(failure_kind::output,
                 with_reason("cannot write the image", e));
  }
  return {};
}

status image_file::commit(ppm_sink& sink) {
  sink.flush();
  if (sink.failed()) {
    return sink.failure();
  }
  errno = 0;
  if (std::fflush(stream_) != 0) {
    return image_write_failure(errno);
  }
  if (fsync(fileno(stream_)) != 0) {
    return image_write_failure(errno);
  }
  stream_ = nullptr;  // pm_close closes it, whatever it says
  PLANEJOIN_TRY(pm_close(sink));
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0) {
    const int e = errno;
    return error(failure_kind::output,
                 with_reason("cannot put the image under the name " + name_, e),
                 e);
  }
  committed_ = true;
  watch_.temporary_file(nullptr);
  // The rename itself to the disk; the image is in place whatever this
  // says, so a failure here is not the run's.
  const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return {};
}

}  // namespace planejoin
