#ifndef PLANEJOIN_TESTS_TEST_FILES_HPP
#define PLANEJOIN_TESTS_TEST_FILES_HPP

// Whole files in and out, for the tests that run the program.

#include <cstdint>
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

#endif  // PLANEJOIN_TESTS_TEST_FILES_HPP
