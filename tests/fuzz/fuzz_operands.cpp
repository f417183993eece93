// Fuzz target for the command line decisions: the input, split at zero
// bytes, is the argument vector, decided by the routine the program runs.
// --help, --version and "--", the operand count and the option test are
// checked against a statement of their own, and the reading of the width
// and height against the C library's strtoll as an independent reader.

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
  // --version before it decides; --matrix=<name> sets the matrix,
  // --odd=crop or keep the layout, --pix-fmt=<form> the form and
  // --out-depth=8..16 the image's depth, the last one counting, and any of
  // them with another value, or none, is refused; the rest are operands.
  // Studio range of a full-range (yuvj) form is refused.
  std::vector<std::string> operands;
  run_request asked = run_request::convert;
  bool options_end = false;
  bool bad_option = false;
  colour_matrix matrix = colour_matrix::classic;
  plane_layout layout = plane_layout::crop;
  const plane_format* format = &plane_formats[0];
  int depth = 0;
  for (int i = 1; i < argc && !bad_option; ++i) {
    const std::string& a = arguments[static_cast<std::size_t>(i)];
    if (options_end) {
      operands.push_back(a);
      continue;
    }
    bool known = false;
    for (const matrix_standard& m : matrix_standards) {
      if (a == std::string("--matrix=") + m.name) {
        matrix = m.matrix;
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
    if (known) {
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "--version") {
      asked = a == "--help" ? run_request::help : run_request::version;
      break;
    } else if (a == "--matrix" || a.rfind("--matrix=", 0) == 0 ||
               a == "--odd" || a.rfind("--odd=", 0) == 0 || a == "--pix-fmt" ||
               a.rfind("--pix-fmt=", 0) == 0 || a == "--out-depth" ||
               a.rfind("--out-depth=", 0) == 0) {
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
               decision.refusal == operand_refusal::option_alone),
          "a long option's value refused");
    return 0;
  }
  const bool option_ok = operands.size() == 4 && operands[3].size() >= 2 &&
                         operands[3].compare(0, 2, "-c") == 0;
  if (option_ok && format->full_range_only) {
    check(decision.request == run_request::refused &&
              decision.refusal == operand_refusal::full_range_form,
          "studio range of a full-range form refused");
    return 0;
  }
  const bool accepted = operands.size() == 3 || option_ok;
  check((decision.request == run_request::convert) == accepted,
        "operand count and option");
  if (!accepted) {
    check(decision.operand_count == static_cast<int>(operands.size()),
          "operand count told");
    return 0;
  }
  const int out_bits = depth != 0 ? depth : format->bits;
  const conversion expected =
      conversion_at_depth(matrix, option_ok, format->bits, out_bits);
  check(decision.how.matrix == expected.matrix &&
            decision.how.studio_range == option_ok &&
            decision.how.kind() == expected.kind(),
        "option sense and matrix");
  check(decision.form.chroma == format->chroma &&
            decision.form.sample_bits == format->bits &&
            decision.form.output_bits == out_bits,
        "form and depth");
  check(decision.layout == layout, "layout");
  check(decision.base == operands[0], "base name");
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
