#ifndef PLANEJOIN_APP_OPERANDS_HPP
#define PLANEJOIN_APP_OPERANDS_HPP

#include <cstdint>
#include <optional>

// Decisions about the command line, made without ending the process so the
// entry routine and the tests share them.

// The usage text of every usage report.
inline constexpr const char usage_text[] =
    "<basename> <width> <height> [-ccir601]";

// The operand count and the option, as left by ppm_init (argument 0
// included in `argc`).
struct operand_decision {
  bool accepted;  // three operands, or four with a fourth that starts "-c"
  int ccir601;    // 1 when the fourth operand asks for the expansion
};
operand_decision examine_operands(int argc, const char* const* argv);

// A width or height operand read as a decimal integer: leading white space,
// one optional sign, the longest run of digits; what follows is ignored and
// no digits read as 0. Empty when the value does not fit 32 signed bits.
std::optional<std::int32_t> read_dimension(const char* text);

struct image_size {
  std::int32_t width;
  std::int32_t height;
};

// Both dimensions read, then both tested: empty unless each is 1 or more.
std::optional<image_size> accept_dimensions(const char* width_text,
                                            const char* height_text);

#endif  // PLANEJOIN_APP_OPERANDS_HPP
