#include "app/frame_names.hpp"

#include <optional>

namespace planejoin {

namespace {

// One piece of a numbered name: text as it stands, or the number.
struct name_piece {
  std::string text;
  bool number = false;
  int width = 0;  // at least this many digits, zeros in front
};

// The pieces of `pattern` in order, or nothing where it is no numbered
// name. Calls `piece` for each.
template <typename Take>
bool read_pattern(std::string_view pattern, Take piece) {
  int numbers = 0;
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      text += pattern[i];
      continue;
    }
    ++i;
    if (i < pattern.size() && pattern[i] == '%') {
      text += '%';
      continue;
    }
    int width = 0;
    if (i < pattern.size() && pattern[i] == '0') {
      ++i;
      const std::size_t digits = i;
      while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' &&
             i - digits < 2) {
        width = width * 10 + (pattern[i] - '0');
        ++i;
      }
      if (i == digits || width > 20) {
        return false;
      }
    }
    if (i >= pattern.size() || pattern[i] != 'd') {
      return false;
    }
    ++numbers;
    piece(name_piece{text, false, 0});
    text.clear();
    piece(name_piece{"", true, width});
  }
  piece(name_piece{text, false, 0});
  return numbers == 1;
}

}  // namespace

bool numbered_name(std::string_view pattern) {
  return read_pattern(pattern, [](const name_piece&) {});
}

std::string numbered_file(std::string_view pattern, std::uint64_t frame) {
  std::string name;
  read_pattern(pattern, [&](const name_piece& piece) {
    if (!piece.number) {
      name += piece.text;
      return;
    }
    const std::string digits = std::to_string(frame);
    if (static_cast<int>(digits.size()) < piece.width) {
      name.append(static_cast<std::size_t>(piece.width) - digits.size(), '0');
    }
    name += digits;
  });
  return name;
}

}  // namespace planejoin
