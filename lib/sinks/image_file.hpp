#ifndef PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP
#define PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP

#include <cstdio>
#include <string>

#include "lib/sinks/ppm_sink.hpp"

// An image written to a named file whole or not at all: into a temporary
// file in the same directory, flushed to the file system, and renamed over
// the name only once complete. Until then a run that fails (status 1), or
// is stopped by SIGINT, SIGTERM or SIGHUP, removes the temporary file, and
// a file of that name that existed is left as it was.
class image_file {
 public:
  // Makes the temporary file; a run that cannot ends with the reason.
  explicit image_file(const std::string& name);
  image_file(const image_file&) = delete;
  image_file& operator=(const image_file&) = delete;

  std::FILE* stream() const { return stream_; }

  // After the whole image is in `sink`: writes it out, to the disk, then
  // under its name. Any failure ends the run with status 1, the name
  // untouched.
  void commit(ppm_sink& sink);

 private:
  std::string name_;
  std::string directory_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

#endif  // PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP
