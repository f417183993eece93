#ifndef PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP
#define PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP

#include <cstdio>
#include <string>

#include "lib/sinks/ppm_sink.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// An image written to a named file whole or not at all: into a temporary
// file in the same directory, flushed to the file system, and renamed over
// the name only once complete. Until then the temporary file is the
// observer's to know of (a program removes it when a signal stops it), and
// an image_file that ends uncommitted removes it: a file of that name that
// existed is left as it was.
class image_file {
 public:
  image_file(std::string name, observer& watch);
  ~image_file();
  image_file(const image_file&) = delete;
  image_file& operator=(const image_file&) = delete;

  // Makes the temporary file.
  status open();

  std::FILE* stream() const { return stream_; }

  // After the whole image is in `sink`: writes it out, to the disk, then
  // under its name. On a failure the name is untouched.
  status commit(ppm_sink& sink);

 private:
  void remove_temporary();

  std::string name_;
  std::string directory_;
  std::string temporary_;
  observer& watch_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP
