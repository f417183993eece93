#include "app/command_line.hpp"

#include <array>
#include <cstring>
#include <string_view>

namespace {

// The names of a table's rows, in its order.
template <typename Row, std::size_t count>
constexpr std::array<const char*, count> names_of(const Row (&rows)[count]) {
  std::array<const char*, count> names{};
  for (std::size_t i = 0; i < count; ++i) {
    names[i] = rows[i].name;
  }
  return names;
}

// --matrix=: the standards' matrices, by the names they are known by.
constexpr auto matrix_names = names_of(matrix_standards);

// --odd=: how the planes of an odd width or height are laid out.
struct layout_name {
  const char* name;
  plane_layout layout;
};
constexpr layout_name layouts[] = {{"crop", plane_layout::crop},
                                   {"keep", plane_layout::keep}};
constexpr auto layout_names = names_of(layouts);

// --pix-fmt=: the forms of plane files, by ffprobe's names.
constexpr auto format_names = names_of(plane_formats);

// --out-depth=: 8 to 16 bits a component.
constexpr const char* depth_names[] = {"8",  "9",  "10", "11", "12",
                                       "13", "14", "15", "16"};

const long_option long_options[] = {
    {"matrix", matrix_names,
     [](std::size_t value, run_decision& d) {
       d.matrix = matrix_standards[value].matrix;
     }},
    {"odd", layout_names,
     [](std::size_t value, run_decision& d) {
       d.layout = layouts[value].layout;
     }},
    {"pix-fmt", format_names,
     [](std::size_t value, run_decision& d) {
       d.format = &plane_formats[value];
     }},
    {"out-depth", depth_names,
     [](std::size_t value, run_decision& d) {
       d.output_bits = output_depth_least + static_cast<std::int32_t>(value);
     }},
};

const long_option* find_long_option(std::string_view name) {
  for (const long_option& option : long_options) {
    if (name == option.name) {
      return &option;
    }
  }
  return nullptr;
}

// What an argument that begins with "--" does as a long option: nothing
// when it names none (it is then an operand), or it takes its value into
// the decision, or it is refused.
enum class long_option_outcome { not_one, taken, refused };

long_option_outcome take_long_option(const char* argument, run_decision& d) {
  const std::string_view text(argument);
  if (text.substr(0, 2) != "--") {
    return long_option_outcome::not_one;
  }
  const std::size_t equals = text.find('=');
  const long_option* option = find_long_option(
      text.substr(2, equals == std::string_view::npos ? equals : equals - 2));
  if (option == nullptr) {
    return long_option_outcome::not_one;
  }
  d.refused_operand = argument;
  d.refused_option = option;
  if (equals == std::string_view::npos) {
    d.refusal = operand_refusal::option_alone;
    return long_option_outcome::refused;
  }
  const std::string_view value = text.substr(equals + 1);
  for (std::size_t i = 0; i < option->values.size(); ++i) {
    if (value == option->values[i]) {
      option->take(i, d);
      d.refused_operand = nullptr;
      d.refused_option = nullptr;
      return long_option_outcome::taken;
    }
  }
  d.refusal = operand_refusal::option_value;
  return long_option_outcome::refused;
}

}  // namespace

std::string accepted_values(const long_option& option) {
  std::string text;
  for (std::size_t i = 0; i < option.values.size(); ++i) {
    if (i > 0) {
      text += i + 1 == option.values.size() ? " or " : ", ";
    }
    text += option.values[i];
  }
  return text;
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
  const char*(&operands)[4] = d.operands;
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
      const long_option_outcome outcome = take_long_option(argument, d);
      if (outcome == long_option_outcome::refused) {
        return d;
      }
      if (outcome == long_option_outcome::taken) {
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
  if (studio_range && d.format->full_range_only) {
    d.refusal = operand_refusal::full_range_form;
    d.refused_operand = operands[3];
    return d;
  }
  d.request = run_request::convert;
  d.base = operands[0];
  d.width_text = operands[1];
  d.height_text = operands[2];
  d.width = judge_dimension(operands[1]);
  d.height = judge_dimension(operands[2]);
  d.form.chroma = d.format->chroma;
  d.form.sample_bits = d.format->bits;
  d.form.output_bits = d.output_bits != 0 ? d.output_bits : d.format->bits;
  d.how = conversion_at_depth(d.matrix, studio_range, d.form.sample_bits,
                              d.form.output_bits);
  return d;
}
