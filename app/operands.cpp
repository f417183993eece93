/*
 * Turns raw argument text into a verdict, with refusals handed back as values. The argument count
 * and option are judged apart from the dimensions. A dimension passes through a chain: its text is
 * parsed to a 32-bit number, the number is given a fault or none, and two faultless numbers make a
 * size. Nothing is kept between calls.
 */
#include "app/operands.hpp"

#include <cstring>

operand_decision examine_operands(int argc, const char* const* argv) {
  if (argc == 4) {
    return {true, 0, operand_refusal::none};
  }
  if (argc == 5) {
    // Only the first two characters count, so "-c" and "-ccir601" agree.
    if (std::strncmp(argv[4], "-c", 2) == 0) {
      return {true, 1, operand_refusal::none};
    }
    return {false, 0, operand_refusal::option};
  }
  return {false, 0, operand_refusal::count};
}

std::optional<std::int32_t> read_dimension(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Magnitudes are gathered in 64 bits and capped just past the int32 range,
  // so any number of digits (leading zeros included) reads safely.
  constexpr std::int64_t limit = std::int64_t{INT32_MAX} + 2;
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // The cap is INT32_MAX + 2 because INT32_MAX + 1 negated is INT32_MIN, which is accepted.
    // Capped at 2147483649, a long number is refused under either sign, while "-2147483648" still
    // reads. Capping at each digit also keeps the next multiplication by ten within 64 bits.
    if (magnitude > limit) {
      magnitude = limit;
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

dimension_reading judge_dimension(const char* text) {
  const std::optional<std::int32_t> value = read_dimension(text);
  if (!value) {
    return {dimension_fault::outside, 0};
  }
  if (*value == 0) {
    return {dimension_fault::zero, 0};
  }
  if (*value < 0) {
    return {dimension_fault::negative, *value};
  }
  return {dimension_fault::none, *value};
}

std::optional<image_size> accept_dimensions(const char* width_text,
                                            const char* height_text) {
  const dimension_reading width = judge_dimension(width_text);
  const dimension_reading height = judge_dimension(height_text);
  if (width.fault != dimension_fault::none ||
      height.fault != dimension_fault::none) {
    return std::nullopt;
  }
  return image_size{width.value, height.value};
}
