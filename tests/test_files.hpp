#ifndef PLANEJOIN_TESTS_TEST_FILES_HPP
#define PLANEJOIN_TESTS_TEST_FILES_HPP

// Whole files in and out, for the tests that run the program.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void write_file(const std::string& path,
                       const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A folder of plane files for a test suite: made empty, filled by
// write_planes, removed with what it holds by the process that made it (a
// child that ends through exit() leaves it be).
class plane_folder {
 public:
  plane_folder() : owner_(getpid()) {
    char pattern[] = "/tmp/planejoin-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      path_ = pattern;
    }
  }
  ~plane_folder() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (getpid() == owner_ && !path_.empty() &&
        std::system(command.c_str()) != 0) {
      std::abort();
    }
  }
  plane_folder(const plane_folder&) = delete;
  plane_folder& operator=(const plane_folder&) = delete;

  const std::string& path() const { return path_; }

  template <typename planes>
  void write_planes(const std::string& base, const planes& p) const {
    write_file(path_ + "/" + base + ".Y", p.y);
    write_file(path_ + "/" + base + ".U", p.u);
    write_file(path_ + "/" + base + ".V", p.v);
  }

 private:
  pid_t owner_;
  std::string path_;
};

#endif  // PLANEJOIN_TESTS_TEST_FILES_HPP
