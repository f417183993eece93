#ifndef PLANEJOIN_LIB_SUPPORT_MESSAGE_TEXT_HPP
#define PLANEJOIN_LIB_SUPPORT_MESSAGE_TEXT_HPP

// The small pieces of text the program's messages are made of, written
// once for every message that uses them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace planejoin {

// "a, b or c" (with `last_joint` "or"), "a and b", "a".
std::string joined_list(const std::vector<std::string>& items,
                        std::string_view last_joint);

// Text between single quotes for a message: bytes other than printable
// ASCII as \xNN, and at most 80 characters of it (then "...").
std::string quoted(std::string_view text);

// "1920x1080".
std::string size_text(std::int64_t width, std::int64_t height);

// Whether `name` ends in `suffix` (lower case) in any case: .Y4M, .y4m.
bool ends_with_any_case(std::string_view name, std::string_view suffix);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SUPPORT_MESSAGE_TEXT_HPP
