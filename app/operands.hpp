#ifndef PLANEJOIN_APP_OPERANDS_HPP
#define PLANEJOIN_APP_OPERANDS_HPP

#include <cstdint>
#include <optional>

// Decisions about the command line, made without ending the process so the
// entry routine and the tests share them.

// Why a command line was refused.
enum class operand_refusal {
  none,
  count,   // not 3 or 4 operands
  option,  // a fourth operand that does not begin with "-c"
};

// The operand count and the option, as left by ppm_init (argument 0
// included in `argc`).
struct operand_decision {
  bool accepted;  // three operands, or four with a fourth that starts "-c"
  int ccir601;    // 1 when the fourth operand asks for the expansion
  operand_refusal refusal;
};
operand_decision examine_operands(int argc, const char* const* argv);

// A width or height operand read as a decimal integer: leading white space,
// one optional sign, the longest run of digits; what follows is ignored and
// no digits read as 0. Empty when the value does not fit 32 signed bits.
std::optional<std::int32_t> read_dimension(const char* text);

// Why a width or height was refused.
enum class dimension_fault {
  none,
  zero,      // reads as 0, digits or none
  negative,  // reads as a negative number
  outside,   // its digits go past what 32 signed bits hold
};

struct dimension_reading {
  dimension_fault fault;
  std::int32_t value;  // as read, where it fits
};

// A width or height operand read, then judged: 1 or more is accepted.
dimension_reading judge_dimension(const char* text);

struct image_size {
  std::int32_t width;
  std::int32_t height;
};

// Both dimensions read, then both tested: empty unless each is 1 or more.
std::optional<image_size> accept_dimensions(const char* width_text,
                                            const char* height_text);

#endif  // PLANEJOIN_APP_OPERANDS_HPP
