#ifndef PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP
#define PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP

#include <cstdio>
#include <string>

#include "lib/sinks/ppm_sink.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// An image written to a named file as the shell's > would put it there,
// but whole or not at all where the name holds a file (or nothing): into a
// temporary file in the same directory, flushed to the file system, and
// renamed over the name only once complete. Until then the temporary file
// is the observer's to know of (a program removes it when a signal stops
// it), and an image_file that ends uncommitted removes it: a file of that
// name that existed is left as it was.
//
// A symbolic link is followed, so the file it points to is replaced (or
// made) and the link kept. A device, FIFO or socket is opened and written
// into, with nothing to replace. A file without write permission for this
// process, or with no write bit at all (for root too, who may write
// anything), is refused as > refuses it.
class image_file {
 public:
  image_file(std::string name, observer& watch);
  ~image_file();
  image_file(const image_file&) = delete;
  image_file& operator=(const image_file&) = delete;

  // Finds what the name holds, and makes the temporary file or opens the
  // node.
  status open();

  std::FILE* stream() const { return stream_; }

  // After the whole image is in `sink`: writes it out, to the disk, then
  // under its name. On a failure a file of that name is untouched.
  status commit(ppm_sink& sink);

 private:
  void remove_temporary();
  status make_temporary();
  status open_node(int fd);

  std::string name_;    // as given
  std::string target_;  // the name, its links followed
  std::string directory_;
  std::string temporary_;
  observer& watch_;
  std::FILE* stream_ = nullptr;
  bool into_node_ = false;  // a device or FIFO, written into
  bool block_device_ = false;
  bool committed_ = false;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_IMAGE_FILE_HPP
