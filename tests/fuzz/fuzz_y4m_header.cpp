// Fuzz target for the Y4M header reader: the input is a header line. What
// must always hold: no crash or undefined behaviour; a line it takes
// begins with the signature and gives the width and height as its W and H
// tags, each 1 to 2^31 - 1, and a form; a line it refuses gets a reason
// that quotes it in printable characters.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/y4m_header.hpp"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Whether the line holds the tag `tag` with the value `value` as a token.
bool has_token(const std::string& line, char tag, std::int32_t value) {
  std::string token(1, ' ');
  token += tag;
  token += std::to_string(value);
  token += ' ';
  std::string spaced = line;
  spaced += ' ';
  return spaced.find(token) != std::string::npos;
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
  check(has_token(line, 'W', r.stream->width) &&
            has_token(line, 'H', r.stream->height),
        "the size the W and H tags give");
  check(r.stream->format != nullptr, "a form");
  return 0;
}
