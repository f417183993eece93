#include "lib/sinks/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/sinks/ppm_output.hpp"
#include "lib/support/temporary_file.hpp"

namespace planejoin {

namespace {

// "what: reason", an errnum of 0 (a failure the system did not explain)
// reading as an input/output error.
std::string with_reason(const std::string& what, int errnum) {
  return what + ": " + std::strerror(errnum != 0 ? errnum : EIO);
}

// A failure of the name itself, as the shell's > reports it ("out.ppm:
// Permission denied"). It carries no error number: it is this name's, not
// one that every frame's file would meet.
error name_failure(const std::string& name, int errnum) {
  return error(failure_kind::output, with_reason(name, errnum));
}

// What a name leads to once its symbolic links are followed, as open()
// follows them: the path, and what lies there, if anything does.
struct found_name {
  std::string path;
  bool exists = false;
  struct stat status {};
};

// The kernel's own limit on links followed in one lookup.
constexpr int most_links = 40;

// A lookup failure that means nothing is there to write into or replace;
// making the file then fails for the directory, and says so as before.
bool nothing_there(int errnum) {
  return errnum == ENOENT || errnum == ENOTDIR || errnum == EACCES ||
         errnum == ELOOP || errnum == ENAMETOOLONG;
}

result<found_name> follow_links(const std::string& name) {
  found_name found{name};
  for (int links = 0;; ++links) {
    errno = 0;
    if (lstat(found.path.c_str(), &found.status) != 0) {
      const int e = errno != 0 ? errno : EIO;
      if (nothing_there(e)) {
        return found;
      }
      return name_failure(name, e);
    }
    if (!S_ISLNK(found.status.st_mode)) {
      found.exists = true;
      return found;
    }
    if (links == most_links) {
      return name_failure(name, ELOOP);
    }
    std::string link(std::max<std::size_t>(
                         static_cast<std::size_t>(found.status.st_size), 64) +
                         1,
                     '\0');
    for (;;) {
      errno = 0;
      const ssize_t n = readlink(found.path.c_str(), link.data(), link.size());
      if (n < 0) {
        return name_failure(name, errno);
      }
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(2 * link.size());
    }
    // A relative link is read from the link's own directory.
    const std::size_t slash = found.path.rfind('/');
    if ((!link.empty() && link.front() == '/') || slash == std::string::npos) {
      found.path = link;
    } else {
      found.path = found.path.substr(0, slash + 1) + link;
    }
  }
}

bool written_into(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// Refuses a file this process may not write, as > does; and, since root
// may write any file, one with no write bit at all, as rm asks before it
// removes a write-protected file.
status refuse_write_protected(const std::string& name,
                              const std::string& path,
                              const struct stat& status) {
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return name_failure(name, EACCES);
  }
  errno = 0;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
      errno == EACCES) {
    return name_failure(name, EACCES);
  }
  return {};
}

}  // namespace

image_file::image_file(std::string name, observer& watch)
    : name_(std::move(name)), watch_(watch) {}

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
  result<found_name> found = follow_links(name_);
  if (!found) {
    return found.take_failure();
  }
  target_ = found->path;
  directory_ = directory_of(target_);
  if (!found->exists) {
    return make_temporary();
  }
  if (written_into(found->status.st_mode)) {
    // As > opens it: a FIFO waits for its reader, and a terminal does not
    // become this process's own.
    errno = 0;
    const int fd =
        ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return name_failure(name_, errno);
    }
    return open_node(fd);
  }
  if (S_ISREG(found->status.st_mode)) {
    PLANEJOIN_TRY(refuse_write_protected(name_, target_, found->status));
  }
  return make_temporary();
}

status image_file::open_node(int fd) {
  // What was opened, not what was looked at: a node the name no longer
  // holds is not written into.
  struct stat opened {};
  errno = 0;
  if (fstat(fd, &opened) != 0) {
    const int e = errno;
    close(fd);
    return name_failure(name_, e);
  }
  if (!written_into(opened.st_mode)) {
    close(fd);
    if (S_ISREG(opened.st_mode)) {
      PLANEJOIN_TRY(refuse_write_protected(name_, target_, opened));
    }
    return make_temporary();
  }
  into_node_ = true;
  block_device_ = S_ISBLK(opened.st_mode);
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int e = errno;
    close(fd);
    return error(failure_kind::output,
                 with_reason("cannot write the image", e));
  }
  return {};
}

status image_file::make_temporary() {
  const temporary_file_made made =
      make_temporary_file(directory_, watch_, temporary_);
  if (!made.made) {
    return error(
        failure_kind::output,
        with_reason("cannot create a file in " + directory_, made.error),
        made.error);
  }
  if (made.fd < 0) {
    return error(
        failure_kind::output,
        with_reason("cannot set the permissions of " + temporary_, made.error));
  }
  stream_ = fdopen(made.fd, "wb");
  if (stream_ == nullptr) {
    const int e = errno;
    close(made.fd);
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
  if (into_node_) {
    // Written into as it went; a block device may fail a write only as it
    // reaches the device.
    if (block_device_ && fsync(fileno(stream_)) != 0) {
      return image_write_failure(errno);
    }
    stream_ = nullptr;  // pm_close closes it, whatever it says
    PLANEJOIN_TRY(pm_close(sink));
    committed_ = true;
    return {};
  }
  if (fsync(fileno(stream_)) != 0) {
    return image_write_failure(errno);
  }
  stream_ = nullptr;  // pm_close closes it, whatever it says
  PLANEJOIN_TRY(pm_close(sink));
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    return error(
        failure_kind::output,
        with_reason("cannot put the image under the name " + target_, e), e);
  }
  committed_ = true;
  watch_.temporary_file(nullptr);
  sync_directory(directory_);
  return {};
}

}  // namespace planejoin
