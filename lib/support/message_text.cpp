/*
 * Pure functions over their arguments: they share no state and need no order of calls.
 */
#include "lib/support/message_text.hpp"

namespace planejoin {

std::string joined_list(const std::vector<std::string>& items,
                        std::string_view last_joint) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last joint needs an item before it, so a single item stands bare and an empty list gives
    // empty text.
    if (i + 1 == items.size() && i > 0) {
      text.append(" ").append(last_joint).append(" ");
    } else if (i > 0) {
      text.append(", ");
    }
    text.append(items[i]);
  }
  return text;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t longest = 80;
  std::string out = "'";
  for (const char c : text.substr(0, longest)) {
    // Unsigned, so that byte 0xe9 shifts to index 14 and gives \xe9; a negative char would index
    // outside hex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  // Measured on the input, since 80 escaped bytes already make 320 characters.
  if (text.size() > longest) {
    out += "...";
  }
  return out + "'";
}

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool ends_with_any_case(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) {
    return false;
  }
  const std::string_view end = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // Only the name is lowered, so a suffix holding a capital never matches.
    const char c = end[i] >= 'A' && end[i] <= 'Z' ? end[i] - 'A' + 'a' : end[i];
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace planejoin
