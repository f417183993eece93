#include "app/command_line.hpp"

#include "app/frame_names.hpp"
#include "lib/support/message_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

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

// --matrix=: the standards' matrices by every name they go by.
constexpr auto matrix_value_names = names_of(matrix_names);

// --chroma=: how each pixel takes its subsampled chroma.
struct filter_name {
  const char* name;
  chroma_filter filter;
};
constexpr filter_name filters[] = {{"nearest", chroma_filter::nearest},
                                   {"bilinear", chroma_filter::bilinear}};
constexpr auto filter_names = names_of(filters);

// --chroma-loc=: where the chroma was sampled, by ffprobe's names.
constexpr auto siting_names = names_of(chroma_sitings);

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

// Every long option in the order of the usage line and --help, with what
// each prints there: `usage` in the usage line (null: its values joined
// with |), `help` in --help, a line each, "--option\ttext" where a line
// names the option in the left column.
const long_option long_options[] = {
    {.name = "matrix",
     .values = matrix_value_names,
     .take = [](std::size_t value,
                run_decision& d) { d.matrix = matrix_names[value].matrix; },
     .usage = "M",
     .help = "--matrix=M\tconvert with the standard colour matrix M, rounded "
             "to\n"
             "nearest: bt601, bt709 or bt2020 (non-constant luminance),\n"
             "or as ffprobe's color_space names them: bt470bg and\n"
             "smpte170m (bt601), bt2020nc (bt2020).\n"
             "Without it, the classic BT.601-style matrix, fractions\n"
             "dropped. It may stand before or after the operands; the\n"
             "last one given counts"},
    {.name = "odd",
     .values = layout_names,
     .take = [](std::size_t value,
                run_decision& d) { d.layout = layouts[value].layout; },
     .help = "--odd=keep\tread odd sizes as most tools write them: luma rows "
             "of W\n"
             "samples, chroma rounded up to (W+1)/2 x (H+1)/2, and the\n"
             "image W x H. --odd=crop, the default, is described below"},
    {.name = "pix-fmt",
     .values = format_names,
     .take = [](std::size_t value,
                run_decision& d) { d.format = &plane_formats[value]; },
     .usage = "F",
     .help = "--pix-fmt=F\tthe form of the planes, by the name ffprobe prints "
             "as\n"
             "pix_fmt: yuv420p (the default), yuv422p (chroma W/2 x H)\n"
             "or yuv444p (chroma W x H); with 9, 10, 12, 14 or 16-bit\n"
             "samples of two bytes, least significant first, the value\n"
             "in the low bits: yuv420p10le, yuv422p12le, yuv444p16le...;\n"
             "yuvj420p, yuvj422p and yuvj444p are full range; from one\n"
             "file also nv12 and nv21 (luma, then U and V interleaved,\n"
             "in that order or the other), p010le and p016le (the same\n"
             "with two-byte samples, the value in the high bits)"},
    {.name = "out-depth",
     .values = depth_names,
     .take =
         [](std::size_t value, run_decision& d) {
           d.output_bits =
               output_depth_least + static_cast<std::int32_t>(value);
         },
     .usage = "N",
     .help = "--out-depth=N\tbits per component of the image, 8 to 16; by "
             "default\n"
             "those of the samples"},
    {.name = "range",
     .values = range_names,
     .take = [](std::size_t value,
                run_decision& d) { d.range_studio = ranges[value].studio; },
     .usage = "tv|pc",
     .help = "--range=R\ttv (or limited): studio range, as -ccir601; pc (or "
             "full):\n"
             "full range, the default (a Y4M stream is studio range unless\n"
             "its header says XCOLORRANGE=FULL)"},
    {.name = "chroma",
     .values = filter_names,
     .take = [](std::size_t value,
                run_decision& d) { d.filter = filters[value].filter; },
     .help = "--chroma=C\tnearest (the default): each pixel takes the chroma "
             "of its\n"
             "block; bilinear: interpolated between the samples nearest\n"
             "it, as players show it, with a standard matrix (BT.601\n"
             "without --matrix) rounded to nearest; 4:4:4 chroma has\n"
             "nothing to interpolate and converts as with nearest"},
    {.name = "chroma-loc",
     .values = siting_names,
     .take = [](std::size_t value,
                run_decision& d) { d.siting = chroma_sitings[value].siting; },
     .usage = "L",
     .help = "--chroma-loc=L\twhere the chroma was sampled, as ffprobe's\n"
             "chroma_location names it: left (H.264 and HEVC video, the\n"
             "default), center (JPEG), topleft (often BT.2020), top,\n"
             "bottomleft or bottom; a Y4M header's C420jpeg and C420 are\n"
             "center, C420mpeg2 left, C420paldv topleft"},
    {.name = "frame",
     .take_text = take_frame,
     .value_text = "a frame number counted from 0 (--frame=0 is the first), a "
                   "range of them such as 10-19, or all",
     .usage = "N|A-B|all",
     .help = "--frame=N\tconvert frame N, counted from 0, of one file of "
             "frames or\n"
             "of plane files that each hold many frames back to back;\n"
             "--frame=A-B\tor frames A to B; --frame=all every frame. Each "
             "goes to\n"
             "its own file, named by --output with the frame's number\n"
             "in it: --output=frame%04d.png"},
    {.name = "jobs",
     .take_text = take_jobs,
     .value_text = "a number of frames at once, 1 to 1024",
     .usage = "N",
     .help = "--jobs=N\tconvert N frames at once (by default one per "
             "processor)"},
    {.name = "one-file",
     .is_switch = true,
     .help = "--one-file\tthe first operand is one file of planes, whatever "
             "its name"},
    {.name = "output",
     .take_text = take_output,
     .value_text = "a file name, or - for standard output",
     .usage = "FILE",
     .help = "--output=FILE\twrite the image to FILE, whole or not at all: "
             "into a\n"
             "temporary file beside it, renamed to FILE once complete;\n"
             "- is standard output. The extension gives the format:\n"
             ".ppm or .pnm PPM, .png PNG; or --format where there is none"},
    {.name = "format",
     .values = image_type_names,
     .take = [](std::size_t value,
                run_decision& d) { d.image = image_types[value].type; },
     .help = "--format=F\tppm (the default) or png, for standard output or a "
             "FILE\n"
             "without extension"},
    {.name = "compression",
     .values = effort_names,
     .take = [](std::size_t value,
                run_decision& d) { d.effort = efforts[value].effort; },
     .help = "--compression=C\thow hard PNG is compressed: fast (the "
             "default), small\n"
             "or smallest (slower each, smaller files)"},
};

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
    if (ends_with_any_case(last, known.extension)) {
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
    // Names in any case: BT709, YUV420P10LE, PNG.
    if (value.size() == std::strlen(option->values[i]) &&
        ends_with_any_case(value, option->values[i])) {
      option->take(i, d);
      // Refusals that these bring about later quote them.
      if (option->name == std::string_view("odd")) {
        d.layout_given = true;
      } else if (option->name == std::string_view("pix-fmt")) {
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
  return joined_list({option.values.begin(), option.values.end()}, "or");
}

std::string usage_options() {
  // The width the options' lines keep within, as the usage has always
  // been laid out.
  constexpr std::size_t width = 76;
  std::vector<std::string> words;
  for (const long_option& option : long_options) {
    std::string word = std::string("--") + option.name;
    if (!option.is_switch) {
      word += "=";
      if (option.usage != nullptr) {
        word += option.usage;
      } else {
        for (std::size_t i = 0; i < option.values.size(); ++i) {
          word.append(i > 0 ? "|" : "").append(option.values[i]);
        }
      }
    }
    words.push_back(word);
  }
  words.push_back("--help");
  words.push_back("--version");
  std::string text;
  std::string line = "options:";
  for (const std::string& word : words) {
    if (line.size() + 1 + word.size() > width) {
      text += line + "\n";
      line = std::string(8, ' ');
    }
    line.append(" ").append(word);
  }
  return text + line;
}

std::span<const long_option> every_long_option() {
  return long_options;
}

std::string options_help() {
  // The text column, and the least room between an option and its text.
  constexpr std::size_t column = 15;
  std::string text;
  for (const long_option& option : long_options) {
    std::string_view help = option.help;
    while (!help.empty()) {
      const std::size_t end = help.find('\n');
      const std::string_view line = help.substr(0, end);
      help = end == std::string_view::npos ? std::string_view()
                                           : help.substr(end + 1);
      const std::size_t tab = line.find('\t');
      std::string left = "  ";
      if (tab != std::string_view::npos) {
        left += line.substr(0, tab);
        left += "  ";
      }
      left.resize(std::max(left.size(), column), ' ');
      text += left;
      text += line.substr(tab == std::string_view::npos ? 0 : tab + 1);
      text += "\n";
    }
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

namespace {

// Whether `text` is a size written as one word: digits, x, digits.
bool is_size_word(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  const auto digits = [](std::string_view part) {
    return !part.empty() &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return x != std::string_view::npos && digits(text.substr(0, x)) &&
         digits(text.substr(x + 1));
}

// The edits (a character put in, taken out or changed) from one word to
// the other, in any case.
std::size_t edits_between(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1,
                    diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Of `known`, the one nearest `given`, within a third of its length in
// edits (two for a short one): yuv420p10le for yuv420p10; empty where none
// is that near.
std::string nearest_of(std::string_view given,
                       const std::vector<std::string>& known) {
  // Of two as near, the one that completes the word given.
  const auto score = [&](const std::string& k) {
    const bool completes = ends_with_any_case(k.substr(0, given.size()), given);
    return 2 * edits_between(given, k) - (completes ? 1 : 0);
  };
  std::string best;
  std::size_t lowest = 2 * (std::max<std::size_t>(2, given.size() / 3) + 1);
  for (const std::string& k : known) {
    const std::size_t s = score(k);
    if (s < lowest && edits_between(given, k) > 0) {
      lowest = s;
      best = k;
    }
  }
  return best;
}

}  // namespace

std::string nearest_known(const run_decision& d) {
  if (d.refused_operand == nullptr) {
    return "";
  }
  const std::string_view text(d.refused_operand);
  const std::size_t equals = text.find('=');
  if (d.refusal == operand_refusal::unknown_option) {
    std::vector<std::string> names;
    for (const long_option& option : long_options) {
      names.push_back(std::string("--") + option.name);
    }
    names.insert(names.end(), {"--help", "--version"});
    const std::string name = nearest_of(text.substr(0, equals), names);
    if (name.empty()) {
      return "";
    }
    return name + (equals == std::string_view::npos
                       ? ""
                       : std::string(text.substr(equals)));
  }
  if (d.refusal == operand_refusal::option_value &&
      d.refused_option != nullptr && !d.refused_option->values.empty() &&
      equals != std::string_view::npos) {
    const std::string value = nearest_of(
        text.substr(equals + 1),
        {d.refused_option->values.begin(), d.refused_option->values.end()});
    if (!value.empty()) {
      return std::string("--") + d.refused_option->name + "=" + value;
    }
  }
  return "";
}

std::string known_options() {
  std::string text;
  for (const long_option& option : long_options) {
    text += std::string("--") + option.name + ", ";
  }
  return text + "--help and --version";
}

run_decision decide_run(int argc, const char* const* argv) {
  run_decision d;
  auto made_words = std::make_shared<std::deque<std::string>>();
  d.made_words = made_words;
  const auto made = [&](std::string word) {
    made_words->push_back(std::move(word));
    return made_words->back().c_str();
  };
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
      if (std::strcmp(argument, "--help") == 0 ||
          std::strcmp(argument, "-h") == 0) {
        d.request = run_request::help;
        return d;
      }
      // --matrix bt709: a long option that takes a value, given as the
      // next word, is taken as --matrix=bt709.
      const std::string_view text(argument);
      if (text.size() > 2 && text.substr(0, 2) == "--" &&
          text.find('=') == std::string_view::npos && i + 1 < argc) {
        const long_option* option = find_long_option(text.substr(2));
        if (option != nullptr && !option->is_switch) {
          argument = made(std::string(text) + "=" + argv[++i]);
        }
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
  // 1920x1080 after the first operand stands for the width and the height
  // (where the size is not given as two words already).
  if ((count == 2 || (count == 3 && std::strncmp(operands[2], "-c", 2) == 0)) &&
      is_size_word(operands[1])) {
    const std::string_view size(operands[1]);
    const std::size_t x = size.find_first_of("xX");
    operands[3] = operands[2];
    operands[1] = made(std::string(size.substr(0, x)));
    operands[2] = made(std::string(size.substr(x + 1)));
    ++count;
  }
  d.operand_count = count;
  const std::string_view first = count > 0 ? operands[0] : "";
  d.one_file = d.one_file || ends_with_any_case(first, ".yuv") ||
               ends_with_any_case(first, ".y4m") || first == "-" ||
               first == "/dev/stdin";
  // A lone name, or a name and -c, is one file where its stream turns out
  // to begin with the Y4M signature.
  if (!d.one_file &&
      (count == 1 || (count == 2 && std::strncmp(operands[1], "-c", 2) == 0))) {
    d.one_file = true;
    d.one_file_if_y4m = true;
  }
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
