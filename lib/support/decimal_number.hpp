#ifndef PLANEJOIN_LIB_SUPPORT_DECIMAL_NUMBER_HPP
#define PLANEJOIN_LIB_SUPPORT_DECIMAL_NUMBER_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace planejoin {

// A number of decimal digits and nothing else (no sign, no space), at most
// `most_digits` of them; up to 19 always fit 64 bits.
inline std::optional<std::uint64_t> decimal_number(std::string_view text,
                                                   std::size_t most_digits) {
  if (text.empty() || text.size() > most_digits || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SUPPORT_DECIMAL_NUMBER_HPP
