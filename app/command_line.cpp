#include "app/command_line.hpp"

#include <cstring>
#include <string_view>

namespace {

// A long option the program knows: its name, and what it does with a
// value; false when it refuses the value.
struct long_option {
  std::string_view name;
  bool (*take)(std::string_view value, run_decision& decision);
};

// The long options, looked up by name. None yet.
const long_option* find_long_option(std::string_view /*name*/) {
  return nullptr;
}

// The option an argument of the form --name=value names, or null.
const long_option* long_option_of(std::string_view argument,
                                  std::string_view& value) {
  if (argument.substr(0, 2) != "--") {
    return nullptr;
  }
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    return nullptr;
  }
  value = argument.substr(equals + 1);
  return find_long_option(argument.substr(2, equals - 2));
}

}  // namespace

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

run_decision decide_run(int argc, const char* const* argv) {
  run_decision d;
  const char* operands[4] = {};
  int count = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_end) {
      if (std::strcmp(argument, "--") == 0) {
        options_end = true;
        continue;
      }
      if (std::strcmp(argument, "--help") == 0) {
        d.request = run_request::help;
        return d;
      }
      if (std::strcmp(argument, "--version") == 0) {
        d.request = run_request::version;
        return d;
      }
      std::string_view value;
      if (const long_option* option = long_option_of(argument, value)) {
        if (!option->take(value, d)) {
          d.request = run_request::refused;
          return d;
        }
        continue;
      }
    }
    if (count < 4) {
      operands[count] = argument;
    }
    ++count;
  }
  d.operand_count = count;
  if (count != 3 && count != 4) {
    d.refusal = operand_refusal::count;
    return d;
  }
  // Only the first two characters count, so "-c" and "-ccir601" agree.
  const bool studio_range =
      count == 4 && std::strncmp(operands[3], "-c", 2) == 0;
  if (count == 4 && !studio_range) {
    d.refusal = operand_refusal::option;
    d.refused_operand = operands[3];
    return d;
  }
  d.request = run_request::convert;
  d.base = operands[0];
  d.width_text = operands[1];
  d.height_text = operands[2];
  d.width = judge_dimension(operands[1]);
  d.height = judge_dimension(operands[2]);
  d.how = &classic_conversion(studio_range);
  return d;
}
