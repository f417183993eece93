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
#include <string>
#include <vector>

#include "app/command_line.hpp"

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
  // --output=<name> names the output file, which must end in .ppm or .pnm
  // (any case) or have no extension; --format=ppm is the one format.
  // Studio range of a full-range (yuvj) form is refused, and so is -c
  // beside --range=pc; forms of interleaved chroma need one file.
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
  std::optional<std::string> output;
  const std::pair<const char*, colour_matrix> matrices[] = {
      {"bt601", colour_matrix::bt601},     {"bt709", colour_matrix::bt709},
      {"bt2020", colour_matrix::bt2020},   {"bt470bg", colour_matrix::bt601},
      {"smpte170m", colour_matrix::bt601}, {"bt2020nc", colour_matrix::bt2020}};
  for (int i = 1; i < argc && !bad_option; ++i) {
    const std::string& a = arguments[static_cast<std::size_t>(i)];
    if (options_end) {
      operands.push_back(a);
      continue;
    }
    bool known = false;
    for (const auto& [name, m] : matrices) {
      if (a == std::string("--matrix=") + name) {
        matrix = m;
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
    if (a.rfind("--frame=", 0) == 0 && a.size() > 8 && a.size() <= 8 + 19 &&
        a.find_first_not_of("0123456789", 8) == std::string::npos) {
      frame = std::strtoull(a.c_str() + 8, nullptr, 10);
      known = true;
    }
    if (a == "--one-file") {
      one_file_option = true;
      known = true;
    }
    if (a.rfind("--output=", 0) == 0 && a.size() > 9) {
      output = a.substr(9);
      known = true;
    }
    if (a == "--format=ppm") {
      known = true;
    }
    if (known) {
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "--version") {
      asked = a == "--help" ? run_request::help : run_request::version;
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
  const std::size_t n = operands.size();
  const bool one_file =
      one_file_option ||
      (n > 0 && (ends_in(operands[0], ".yuv") || ends_in(operands[0], ".y4m")));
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
  const bool studio = studio_operand || range_studio.value_or(false);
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
  if (output) {
    // The last component's extension, after a dot that does not begin it.
    const std::string last = output->substr(output->rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    const bool written = dot == std::string::npos || dot == 0 ||
                         ends_in(last, ".ppm") || ends_in(last, ".pnm");
    if (!written) {
      check(decision.refusal == operand_refusal::output_format,
            "an output file of another format refused");
      return 0;
    }
  }
  check(decision.request == run_request::convert, "converts");
  check((decision.output == nullptr) == !output &&
            (!output || *output == decision.output),
        "output file");
  const int out_bits = depth != 0 ? depth : format->bits;
  const conversion expected =
      conversion_at_depth(matrix, studio, format->bits, out_bits);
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
  check(decision.one_file == one_file, "one file");
  check(decision.frame == frame, "frame");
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
