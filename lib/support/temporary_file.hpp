#ifndef PLANEJOIN_LIB_SUPPORT_TEMPORARY_FILE_HPP
#define PLANEJOIN_LIB_SUPPORT_TEMPORARY_FILE_HPP

#include <string>

#include "planejoin/observer.hpp"

namespace planejoin {

// A file is written whole or not at all: under a hidden temporary name in
// the directory of its own name (so the rename stays on one file system),
// then renamed over it.

// The directory a file name is in: "." for a bare name.
std::string directory_of(const std::string& name);

// A new temporary file in `directory`: its path in `path`, `watch` told of
// it with every signal held off in between (a signal's handler would
// otherwise miss it and leave it behind), and the permissions a file made
// by the shell's > would have. `fd` is -1 where it failed: `made` false
// where no file could be made, true where the permissions could not be
// set (the file is `watch`'s to remove); `error` says why.
struct temporary_file_made {
  int fd = -1;
  bool made = false;
  int error = 0;
};
temporary_file_made make_temporary_file(const std::string& directory,
                                        observer& watch,
                                        std::string& path);

// The rename into `directory` to the disk; the file is in place whatever
// this finds, so nothing is reported.
void sync_directory(const std::string& directory);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SUPPORT_TEMPORARY_FILE_HPP
