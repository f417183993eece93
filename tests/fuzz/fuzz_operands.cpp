// Fuzz target for the command line decisions: the input, split at zero
// bytes, is the argument vector. The operand count and option test, and the
// reading of the width and height, are checked against the C library's
// strtoll as an independent reader.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/operands.hpp"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// strtoll takes the same white space, sign and digits; the value is usable
// when it fits 32 signed bits.
std::optional<std::int32_t> independent_reading(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> arguments{"planejoin"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 8; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (arguments.size() < 8) {
    arguments.push_back(current);
  }
  std::vector<const char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  const operand_decision decision = examine_operands(argc, argv.data());
  const bool option_ok = argc == 5 && arguments[4].size() >= 2 &&
                         arguments[4].compare(0, 2, "-c") == 0;
  check(decision.accepted == (argc == 4 || option_ok), "operand count");
  check(decision.ccir601 == (option_ok ? 1 : 0), "option sense");

  for (int i = 1; i < argc; ++i) {
    check(read_dimension(argv[i]) == independent_reading(arguments[i]),
          "dimension reading");
  }
  if (argc >= 4) {
    const auto w = independent_reading(arguments[2]);
    const auto h = independent_reading(arguments[3]);
    const bool acceptable = w && h && *w >= 1 && *h >= 1;
    const std::optional<image_size> size_read =
        accept_dimensions(argv[2], argv[3]);
    check(size_read.has_value() == acceptable, "dimensions accepted");
    if (acceptable) {
      check(size_read->width == *w && size_read->height == *h,
            "dimension values");
    }
  }
  return 0;
}
