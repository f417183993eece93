#include "app/command_line.hpp"

#include "app/frame_names.hpp"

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

// --matrix=: the standards' matrices, by their names and by the names
// ffprobe prints as color_space.
struct matrix_name {
  const char* name;
  colour_matrix matrix;
};
constexpr matrix_name matrices[] = {
    {"bt601", colour_matrix::bt601},     {"bt709", colour_matrix::bt709},
    {"bt2020", colour_matrix::bt2020},   {"bt470bg", colour_matrix::bt601},
    {"smpte170m", colour_matrix::bt601}, {"bt2020nc", colour_matrix::bt2020},
};
constexpr auto matrix_names = names_of(matrices);
static_assert(std::size(matrix_standards) == 3,
              "every standard matrix has its names in the table above");

// --range=: studio range (as -ccir601) or full, by ffprobe's color_range
// names and their long forms.
struct range_name {
  const char* name;
  bool studio;
};
constexpr range_name ranges[] = {{"tv", true},
                                 {"pc", false},
                                 {"limited", true},
                                 {"full", false}};
constexpr auto range_names = names_of(ranges);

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

// A number of decimal digits only, at most 19 of them (any such number
// fits 64 bits).
std::optional<std::uint64_t> read_count(std::string_view text) {
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return count;
}

// A frame number, a range A-B of them (B not before A), or all.
bool take_frame(std::string_view text, run_decision& d) {
  d.frame_last.reset();
  d.frames_many = false;
  if (text == "all") {
    d.frame = 0;
    d.frames_many = true;
    return true;
  }
  const std::size_t dash = text.find('-');
  const std::optional<std::uint64_t> first = read_count(text.substr(0, dash));
  if (!first) {
    return false;
  }
  d.frame = *first;
  if (dash == std::string_view::npos) {
    return true;
  }
  const std::optional<std::uint64_t> last = read_count(text.substr(dash + 1));
  if (!last || *last < *first) {
    return false;
  }
  d.frame_last = *last;
  d.frames_many = true;
  return true;
}

// How many frames are converted at once: 1 to 1024.
bool take_jobs(std::string_view text, run_decision& d) {
  const std::optional<std::uint64_t> jobs = read_count(text);
  if (!jobs || *jobs < 1 || *jobs > 1024) {
    return false;
  }
  d.jobs = static_cast<int>(*jobs);
  return true;
}

// --format=: the image formats written, and the extensions that name them.
struct image_type_name {
  const char* name;
  image_type type;
};
constexpr image_type_name image_types[] = {{"ppm", image_type::ppm},
                                           {"png", image_type::png}};
constexpr auto image_type_names = names_of(image_types);
struct image_extension {
  const char* extension;
  image_type type;
};
constexpr image_extension image_extensions[] = {{".ppm", image_type::ppm},
                                                {".pnm", image_type::ppm},
                                                {".png", image_type::png}};

// --compression=: how hard the PNG encoder works.
struct effort_name {
  const char* name;
  png_effort effort;
};
constexpr effort_name efforts[] = {{"fast", png_effort::fast},
                                   {"small", png_effort::small},
                                   {"smallest", png_effort::smallest}};
constexpr auto effort_names = names_of(efforts);

// An output file's name: any text but the empty one.
bool take_output(std::string_view text, run_decision& d) {
  if (text.empty()) {
    return false;
  }
  d.output = text.data();
  return true;
}

const long_option long_options[] = {
    {"matrix", matrix_names,
     [](std::size_t value, run_decision& d) {
       d.matrix = matrices[value].matrix;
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
    {"range", range_names,
     [](std::size_t value, run_decision& d) {
       d.range_studio = ranges[value].studio;
     }},
    {"frame",
     {},
     nullptr,
     take_frame,
     "a frame number counted from 0 (--frame=0 is the first), a range of "
     "them such as 10-19, or all"},
    {"jobs", {}, nullptr, take_jobs, "a number of frames at once, 1 to 1024"},
    {"one-file", {}, nullptr, nullptr, nullptr, true},
    {"output",
     {},
     nullptr,
     take_output,
     "a file name, or - for standard output"},
    {"format", image_type_names,
     [](std::size_t value, run_decision& d) {
       d.image = image_types[value].type;
     }},
    {"compression", effort_names,
     [](std::size_t value, run_decision& d) {
       d.effort = efforts[value].effort;
     }},
};

// Whether a name ends in `suffix`, in any case.
bool ends_with(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) {
    return false;
  }
  const std::string_view end = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = end[i] >= 'A' && end[i] <= 'Z' ? end[i] - 'A' + 'a' : end[i];
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

// What an output file's name says of its format: none where it has no
// extension (the last component has no dot, or only a leading one), the
// format its extension names, or `unknown`.
struct extension_reading {
  bool has_extension = false;
  std::optional<image_type> type;
};
extension_reading extension_of(std::string_view name) {
  const std::string_view last = name.substr(name.rfind('/') + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  for (const image_extension& known : image_extensions) {
    if (ends_with(last, known.extension)) {
      return {true, known.type};
    }
  }
  return {true, std::nullopt};
}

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
  d.refused_operand = argument;
  d.refused_option = option;
  const auto taken = [&] {
    d.refused_operand = nullptr;
    d.refused_option = nullptr;
    return long_option_outcome::taken;
  };
  if (option == nullptr) {
    d.refusal = operand_refusal::unknown_option;
    return long_option_outcome::refused;
  }
  if (option->is_switch) {
    if (equals != std::string_view::npos) {
      d.refusal = operand_refusal::option_flag;
      return long_option_outcome::refused;
    }
    d.one_file = true;
    return taken();
  }
  if (equals == std::string_view::npos) {
    d.refusal = operand_refusal::option_alone;
    return long_option_outcome::refused;
  }
  const std::string_view value = text.substr(equals + 1);
  if (option->take_text != nullptr) {
    if (option->take_text(value, d)) {
      if (option->name == std::string_view("frame")) {
        d.frame_argument = argument;
      }
      return taken();
    }
    d.refusal = operand_refusal::option_value;
    return long_option_outcome::refused;
  }
  for (std::size_t i = 0; i < option->values.size(); ++i) {
    if (value == option->values[i]) {
      option->take(i, d);
      // Refusals that these two bring about later quote them.
      if (option->name == std::string_view("pix-fmt")) {
        d.format_argument = argument;
      } else if (option->name == std::string_view("range")) {
        d.range_argument = argument;
      } else if (option->name == std::string_view("format")) {
        d.image_argument = argument;
      }
      return taken();
    }
  }
  d.refusal = operand_refusal::option_value;
  return long_option_outcome::refused;
}

}  // namespace

std::string accepted_values(const long_option& option) {
  if (option.value_text != nullptr) {
    return option.value_text;
  }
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

std::string known_options() {
  std::string text;
  for (const long_option& option : long_options) {
    text += std::string("--") + option.name + ", ";
  }
  return text + "--help and --version";
}

bool studio_range_of(const run_decision& d, bool otherwise) {
  if (d.studio_operand != nullptr) {
    return true;
  }
  return d.range_studio.value_or(otherwise);
}

void settle_conversion(run_decision& d,
                       const plane_format& format,
                       bool studio_otherwise) {
  d.format = &format;
  d.form.chroma = format.chroma;
  d.form.sample_bits = format.bits;
  d.form.order = format.order;
  d.form.high_bits = format.high_bits;
  d.form.output_bits = d.output_bits != 0 ? d.output_bits : format.bits;
  d.how = conversion_at_depth(d.matrix, studio_range_of(d, studio_otherwise),
                              d.form.sample_bits, d.form.output_bits);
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
  d.one_file = d.one_file || (count > 0 && (ends_with(operands[0], ".yuv") ||
                                            ends_with(operands[0], ".y4m")));
  const bool counted =
      count == 3 || count == 4 || (d.one_file && (count == 1 || count == 2));
  if (!counted) {
    d.refusal = operand_refusal::count;
    return d;
  }
  // Width and height are given, or (one file) neither is.
  const bool sized = count >= 3;
  const int last = sized ? 3 : 1;
  // Only the first two characters count, so "-c" and "-ccir601" agree.
  if (count == last + 1) {
    if (std::strncmp(operands[last], "-c", 2) != 0) {
      d.refusal = !sized ? operand_refusal::half_size : operand_refusal::option;
      d.refused_operand = operands[last];
      return d;
    }
    d.studio_operand = operands[last];
  }
  if (d.studio_operand != nullptr && d.range_studio == false) {
    d.refusal = operand_refusal::range_conflict;
    d.refused_operand = d.studio_operand;
    return d;
  }
  if (studio_range_of(d) && d.format->full_range_only) {
    d.refusal = operand_refusal::full_range_form;
    d.refused_operand =
        d.studio_operand != nullptr ? d.studio_operand : d.range_argument;
    return d;
  }
  if (!d.one_file && d.format->order != chroma_order::planar) {
    d.refusal = operand_refusal::one_file_form;
    d.refused_operand = d.format_argument;
    return d;
  }
  if (d.output != nullptr) {
    const extension_reading named = extension_of(d.output);
    if (named.has_extension && !named.type) {
      d.refusal = operand_refusal::output_format;
      d.refused_operand = d.output;
      return d;
    }
    if (named.type && d.image_argument != nullptr && *named.type != d.image) {
      d.refusal = operand_refusal::format_conflict;
      d.refused_operand = d.output;
      return d;
    }
    if (named.type) {
      d.image = *named.type;
    }
  }
  if (d.frames_many) {
    const bool to_file = d.output != nullptr && std::strcmp(d.output, "-");
    if (!to_file) {
      d.refusal = operand_refusal::frames_output;
      d.refused_operand = d.frame_argument;
      return d;
    }
    if (!numbered_name(d.output)) {
      d.refusal = operand_refusal::frame_number;
      d.refused_operand = d.output;
      return d;
    }
  }
  d.request = run_request::convert;
  d.base = operands[0];
  if (sized) {
    d.width_text = operands[1];
    d.height_text = operands[2];
    d.width = judge_dimension(operands[1]);
    d.height = judge_dimension(operands[2]);
  }
  settle_conversion(d, *d.format);
  return d;
}
