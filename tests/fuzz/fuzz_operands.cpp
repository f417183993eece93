// Fuzz target for the command line decisions: the input, split at zero
// bytes, is the argument vector, decided by the routine the program runs.
// --help, --version and "--", the long options, the operand count and the
// option test are checked against a statement of their own, and the reading of
// the width and height against the C library's strtoll as an independent
// reader.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.hpp"

using namespace planejoin;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// strtoll takes the same white space, sign and digits; the value is usable
// when it fits 32 signed bits.
std::optional<std::int32_t> independent_reading(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> arguments{"planejoin"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 8; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (arguments.size() < 8) {
    arguments.push_back(current);
  }
  std::vector<const char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  // The model: the first "--" is dropped and ends the scan; --help or
  // --version before it decides; --matrix=<name> (the standards' names and
  // ffprobe's) sets the matrix, --odd=crop or keep the layout,
  // --pix-fmt=<form> the form, --out-depth=8..16 the image's depth,
  // --range=tv|pc|limited|full the range, --frame=<up to 19 digits> the
  // frame, the last one counting, and --one-file says the first operand is
  // one file; any other argument beginning with "--" is refused; the rest
  // are operands. A one-file input (--one-file, or a name ending in .yuv or
  // .y4m in any case) also converts with its name alone, or with -c.
  // --output=<name> names the output file, which must end in .ppm, .pnm or
  // .png (any case) or have no extension; --format=ppm|png gives the format
  // where the name does not, and must agree where it does. --frame also
  // takes A-B (B not before A) and all: many frames, which need an output
  // file whose name holds %d or %0Nd (N up to 20) once, %% aside.
  // --jobs=1..1024, --compression=fast|small|smallest. --video makes
  // studio range (but for full-range forms), BT.709 from 720 rows up
  // (BT.601 below) and bilinear chroma (where chroma is subsampled) the
  // defaults that --range and --matrix still override.
  // Studio range of a full-range (yuvj) form is refused, and so is -c
  // beside --range=pc; forms of interleaved chroma need one file. -h is
  // --help; a long option that takes a value may have it as the next
  // word; the values of a list are read in any case. A second operand
  // WxH is the width and the height where no third follows (but -c). -
  // and /dev/stdin are one file; a lone name (or a name and -c) is one
  // file if it turns out to be Y4M, which the run tells.
  const char* const value_options[] = {
      "matrix", "odd",  "pix-fmt", "out-depth", "range",
      "frame",  "jobs", "output",  "format",    "compression"};
  const char* const list_options[] = {"matrix",     "odd",   "pix-fmt",
                                      "out-depth",  "range", "format",
                                      "compression"};
  std::vector<std::string> words;
  bool words_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = arguments[static_cast<std::size_t>(i)];
    if (!words_end && a == "--") {
      words_end = true;
    } else if (!words_end && a.rfind("--", 0) == 0 &&
               a.find('=') == std::string::npos && i + 1 < argc) {
      for (const char* name : value_options) {
        if (a == std::string("--") + name) {
          a += "=" + arguments[static_cast<std::size_t>(++i)];
          break;
        }
      }
    }
    if (!words_end) {
      const std::size_t equals = a.find('=');
      for (const char* name : list_options) {
        if (a.rfind(std::string("--") + name + "=", 0) == 0 &&
            equals == std::strlen(name) + 2) {
          for (std::size_t k = equals; k < a.size(); ++k) {
            a[k] = static_cast<char>(
                std::tolower(static_cast<unsigned char>(a[k])));
          }
        }
      }
    }
    words.push_back(a);
  }
  // Options the model does not state (chroma filters and siting, HDR,
  // --info, comparing two inputs) are held to their sense by the command-line
  // tests; an argument vector naming one is still decided, for the
  // sanitizers, but not checked.
  const char* const unstated_options[] = {
      "chroma",       "chroma-loc",    "transfer",
      "primaries",    "tone-map",      "peak",
      "sdr-white",    "content-light", "mastering-display",
      "info",         "compare",       "metrics",
      "report",       "plot",          "diff-scale",
      "side-by-side", "fail-under"};
  for (const std::string& a : words) {
    if (a == "--") {
      break;
    }
    for (const char* name : unstated_options) {
      const std::string option = std::string("--") + name;
      if (a == option || a.rfind(option + "=", 0) == 0) {
        (void)decide_run(argc, argv.data());
        return 0;
      }
    }
  }
  std::vector<std::string> operands;
  run_request asked = run_request::convert;
  bool options_end = false;
  bool bad_option = false;
  colour_matrix matrix = colour_matrix::classic;
  plane_layout layout = plane_layout::crop;
  const plane_format* format = &plane_formats[0];
  int depth = 0;
  std::optional<bool> range_studio;
  std::optional<std::uint64_t> frame;
  bool one_file_option = false;
  bool video = false;
  bool matrix_given = false;
  std::optional<std::string> output;
  std::optional<image_type> format_given;
  bool frames_many = false;
  // The range's last frame, where one is given (kept apart from a flag:
  // GCC 12 takes an optional's value here for unset where it is not).
  bool has_last = false;
  std::uint64_t last_frame = 0;
  int jobs = 0;
  png_effort effort = png_effort::fast;
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 19 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::pair<const char*, colour_matrix> matrices[] = {
      {"bt601", colour_matrix::bt601},     {"bt709", colour_matrix::bt709},
      {"bt2020", colour_matrix::bt2020},   {"bt470bg", colour_matrix::bt601},
      {"smpte170m", colour_matrix::bt601}, {"bt2020nc", colour_matrix::bt2020}};
  for (std::size_t i = 0; i < words.size() && !bad_option; ++i) {
    const std::string& a = words[i];
    if (options_end) {
      operands.push_back(a);
      continue;
    }
    bool known = false;
    for (const auto& [name, m] : matrices) {
      if (a == std::string("--matrix=") + name) {
        matrix = m;
        matrix_given = true;
        known = true;
      }
    }
    if (a == "--odd=crop" || a == "--odd=keep") {
      layout = a == "--odd=crop" ? plane_layout::crop : plane_layout::keep;
      known = true;
    }
    for (const plane_format& f : plane_formats) {
      if (a == std::string("--pix-fmt=") + f.name) {
        format = &f;
        known = true;
      }
    }
    for (int bits = 8; bits <= 16; ++bits) {
      if (a == "--out-depth=" + std::to_string(bits)) {
        depth = bits;
        known = true;
      }
    }
    if (a == "--range=tv" || a == "--range=limited" || a == "--range=pc" ||
        a == "--range=full") {
      range_studio = a == "--range=tv" || a == "--range=limited";
      known = true;
    }
    if (a.rfind("--frame=", 0) == 0) {
      const std::string value = a.substr(8);
      const std::size_t dash = value.find('-');
      const std::string from = value.substr(0, dash);
      const std::string to =
          dash == std::string::npos ? "" : value.substr(dash + 1);
      if (value == "all") {
        frame = 0;
        has_last = false;
        frames_many = true;
        known = true;
      } else if (dash == std::string::npos && digits(value)) {
        frame = std::strtoull(value.c_str(), nullptr, 10);
        has_last = false;
        frames_many = false;
        known = true;
      } else if (digits(from) && digits(to) &&
                 std::strtoull(to.c_str(), nullptr, 10) >=
                     std::strtoull(from.c_str(), nullptr, 10)) {
        frame = std::strtoull(from.c_str(), nullptr, 10);
        has_last = true;
        last_frame = std::strtoull(to.c_str(), nullptr, 10);
        frames_many = true;
        known = true;
      }
    }
    if (a.rfind("--jobs=", 0) == 0 && digits(a.substr(7))) {
      const std::uint64_t n = std::strtoull(a.c_str() + 7, nullptr, 10);
      if (n >= 1 && n <= 1024) {
        jobs = static_cast<int>(n);
        known = true;
      }
    }
    for (const auto& [name, e] :
         {std::pair{"fast", png_effort::fast},
          std::pair{"small", png_effort::small},
          std::pair{"smallest", png_effort::smallest}}) {
      if (a == std::string("--compression=") + name) {
        effort = e;
        known = true;
      }
    }
    if (a == "--one-file") {
      one_file_option = true;
      known = true;
    }
    if (a == "--video") {
      video = true;
      known = true;
    }
    if (a.rfind("--output=", 0) == 0 && a.size() > 9) {
      output = a.substr(9);
      known = true;
    }
    if (a == "--format=ppm" || a == "--format=png") {
      format_given = a == "--format=png" ? image_type::png : image_type::ppm;
      known = true;
    }
    if (known) {
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h" || a == "--version") {
      asked = a == "--version" ? run_request::version : run_request::help;
      break;
    } else if (a.rfind("--", 0) == 0) {
      bad_option = true;
    } else {
      operands.push_back(a);
    }
  }
  const run_decision decision = decide_run(argc, argv.data());
  if (asked != run_request::convert) {
    check(decision.request == asked, "--help and --version");
    return 0;
  }
  if (bad_option) {
    check(decision.request == run_request::refused &&
              (decision.refusal == operand_refusal::option_value ||
               decision.refusal == operand_refusal::option_alone ||
               decision.refusal == operand_refusal::option_flag ||
               decision.refusal == operand_refusal::unknown_option),
          "a long option, or its value, refused");
    return 0;
  }
  const auto ends_in = [](std::string name, const std::string& suffix) {
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) ==
               0;
  };
  // Digits, x or X, digits.
  const auto is_size = [](const std::string& text) {
    const std::size_t x = text.find_first_of("xX");
    const auto digits = [](const std::string& part) {
      return !part.empty() &&
             part.find_first_not_of("0123456789") == std::string::npos;
    };
    return x != std::string::npos && digits(text.substr(0, x)) &&
           digits(text.substr(x + 1));
  };
  const auto is_studio = [](const std::string& operand) {
    return operand.size() >= 2 && operand.compare(0, 2, "-c") == 0;
  };
  if ((operands.size() == 2 ||
       (operands.size() == 3 && is_studio(operands[2]))) &&
      is_size(operands[1])) {
    const std::size_t x = operands[1].find_first_of("xX");
    const std::string width = operands[1].substr(0, x);
    const std::string height = operands[1].substr(x + 1);
    operands[1] = width;
    operands.insert(operands.begin() + 2, height);
  }
  const std::size_t n = operands.size();
  const bool named_one_file =
      one_file_option ||
      (n > 0 && (ends_in(operands[0], ".yuv") || ends_in(operands[0], ".y4m") ||
                 operands[0] == "-" || operands[0] == "/dev/stdin"));
  const bool if_y4m =
      !named_one_file && (n == 1 || (n == 2 && is_studio(operands[1])));
  const bool one_file = named_one_file || if_y4m;
  const bool counted = n == 3 || n == 4 || (one_file && (n == 1 || n == 2));
  const bool sized = n >= 3;
  const std::size_t last = sized ? 3 : 1;
  const bool studio_operand = counted && n == last + 1 &&
                              operands[last].size() >= 2 &&
                              operands[last].compare(0, 2, "-c") == 0;
  const bool accepted = counted && (n == last || studio_operand);
  if (!accepted) {
    check(decision.request == run_request::refused, "operand count and option");
    if (!counted) {
      check(decision.refusal == operand_refusal::count &&
                decision.operand_count == static_cast<int>(n),
            "operand count told");
    }
    return 0;
  }
  if (studio_operand && range_studio == false) {
    check(decision.refusal == operand_refusal::range_conflict,
          "-c beside --range=pc refused");
    return 0;
  }
  const bool studio = studio_operand ||
                      range_studio.value_or(video && !format->full_range_only);
  if (studio && format->full_range_only) {
    check(decision.request == run_request::refused &&
              decision.refusal == operand_refusal::full_range_form,
          "studio range of a full-range form refused");
    return 0;
  }
  if (!one_file && format->order != chroma_order::planar) {
    check(decision.refusal == operand_refusal::one_file_form,
          "interleaved chroma from plane files refused");
    return 0;
  }
  image_type image = format_given.value_or(image_type::ppm);
  if (output) {
    // The last component's extension, after a dot that does not begin it.
    const std::string last = output->substr(output->rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    const bool bare = dot == std::string::npos || dot == 0;
    const bool ppm = !bare && (ends_in(last, ".ppm") || ends_in(last, ".pnm"));
    const bool png = !bare && ends_in(last, ".png");
    if (!bare && !ppm && !png) {
      check(decision.refusal == operand_refusal::output_format,
            "an output file of another format refused");
      return 0;
    }
    if (!bare) {
      const image_type named = png ? image_type::png : image_type::ppm;
      if (format_given && *format_given != named) {
        check(decision.refusal == operand_refusal::format_conflict,
              "--format against the extension refused");
        return 0;
      }
      image = named;
    }
  }
  if (frames_many) {
    if ((!output || *output == "-") && image == image_type::png) {
      check(decision.refusal == operand_refusal::frames_output,
            "many PNG frames to standard output refused");
      return 0;
    }
    // Many PPM frames to standard output: taken, as checked below.
    const bool to_stream = !output || *output == "-";
    // The number once: %d or %0Nd, N of one or two digits up to 20.
    int numbers = 0;
    bool malformed = false;
    for (std::size_t i = 0; !to_stream && i < output->size() && !malformed;
         ++i) {
      if ((*output)[i] != '%') {
        continue;
      }
      std::size_t j = i + 1;
      if (j < output->size() && (*output)[j] == '%') {
        i = j;
        continue;
      }
      if (j < output->size() && (*output)[j] == '0') {
        const std::size_t start = ++j;
        while (j < output->size() && j - start < 2 &&
               std::isdigit(static_cast<unsigned char>((*output)[j]))) {
          ++j;
        }
        malformed =
            j == start || std::stoi(output->substr(start, j - start)) > 20;
      }
      malformed = malformed || j >= output->size() || (*output)[j] != 'd';
      ++numbers;
      i = j;
    }
    if (!to_stream && (malformed || numbers != 1)) {
      check(decision.refusal == operand_refusal::frame_number,
            "many frames to a name without its number refused");
      return 0;
    }
  }
  check(decision.request == run_request::convert, "converts");
  check((decision.output == nullptr) == !output &&
            (!output || *output == decision.output),
        "output file");
  const int out_bits = depth != 0 ? depth : format->bits;
  if (video && !matrix_given) {
    const auto rows =
        sized ? independent_reading(operands[2]) : std::optional<int>{};
    matrix = rows && *rows >= 720 ? colour_matrix::bt709 : colour_matrix::bt601;
  }
  const bool bilinear = video && format->chroma != chroma_layout::yuv444;
  const conversion expected =
      bilinear ? interpolating_conversion(matrix, studio, format->bits,
                                          out_bits, format->chroma)
               : conversion_at_depth(matrix, studio, format->bits, out_bits);
  check(decision.how.matrix == expected.matrix &&
            decision.how.studio_range == studio &&
            decision.how.kind() == expected.kind(),
        "option sense and matrix");
  check(decision.form.chroma == format->chroma &&
            decision.form.sample_bits == format->bits &&
            decision.form.output_bits == out_bits &&
            decision.form.order == format->order &&
            decision.form.high_bits == format->high_bits,
        "form and depth");
  check(decision.layout == layout, "layout");
  check(decision.base == operands[0], "base name");
  check(decision.one_file == one_file && decision.one_file_if_y4m == if_y4m,
        "one file");
  check(decision.frame == frame, "frame");
  check(decision.frames_many == frames_many &&
            decision.frame_last.has_value() == has_last &&
            (!has_last || *decision.frame_last == last_frame),
        "frame range");
  check(decision.jobs == jobs, "jobs");
  check(decision.image == image && decision.effort == effort,
        "image format and compression");
  check((decision.width_text != nullptr) == sized, "size given");
  if (!sized) {
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    check(read_dimension(argv[i]) == independent_reading(arguments[i]),
          "dimension reading");
  }
  const dimension_reading* readings[2] = {&decision.width, &decision.height};
  for (int d = 0; d < 2; ++d) {
    const auto value = independent_reading(operands[1 + d]);
    const dimension_fault expected = !value        ? dimension_fault::outside
                                     : *value == 0 ? dimension_fault::zero
                                     : *value < 0  ? dimension_fault::negative
                                                   : dimension_fault::none;
    check(readings[d]->fault == expected, "dimension judged");
    if (value) {
      check(readings[d]->value == *value, "dimension value");
    }
  }
  return 0;
}
