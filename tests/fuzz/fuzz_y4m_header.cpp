// Fuzz target for the Y4M header reader: the input is a header line. What
// must always hold: no crash or undefined behaviour; a line it takes
// begins with the signature and gives the width and height as its last W
// and H tags, each 1 to 2^31 - 1, and a form; a line it refuses gets a reason
// that quotes it in printable characters.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/source/y4m_header.hpp"

using namespace planejoin;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// The value of the last token of the line that begins with `tag`, read as
// decimal digits; -1 where there is none or it is no number.
long long last_value(const std::string& line, char tag) {
  long long value = -1;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) {
      end = line.size();
    }
    const std::string token = line.substr(start, end - start);
    if (!token.empty() && token[0] == tag) {
      const std::string digits = token.substr(1);
      const bool number =
          !digits.empty() && digits.size() <= 18 &&
          digits.find_first_not_of("0123456789") == std::string::npos;
      value = number ? std::stoll(digits) : -1;
    }
    start = end + 1;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  is_y4m_frame_line(line);
  const y4m_reading r = read_y4m_header(line);
  if (!r.stream) {
    check(!r.fault.empty(), "a reason");
    for (const char c : r.fault) {
      check(c >= 0x20 && c < 0x7f, "a printable reason");
    }
    return 0;
  }
  check(line.rfind(std::string(y4m_signature), 0) == 0, "the signature");
  check(r.stream->width >= 1 && r.stream->height >= 1, "a size");
  check(last_value(line, 'W') == r.stream->width &&
            last_value(line, 'H') == r.stream->height,
        "the size the W and H tags give");
  check(r.stream->format != nullptr, "a form");
  return 0;
}
