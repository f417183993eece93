#ifndef PLANEJOIN_APP_COMMAND_LINE_HPP
#define PLANEJOIN_APP_COMMAND_LINE_HPP

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/form/image_geometry.hpp"
#include "lib/form/plane_format.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/sinks/output_request.hpp"
#include "lib/stages/conversion.hpp"

// What a command line asks for, decided without ending the process or
// touching a file, so the run control and the fuzzer call the very same
// routine.

// A width or height operand read as a decimal integer: leading white space,
// one optional sign, the longest run of digits; what follows is ignored and
// no digits read as 0. Empty when the value does not fit 32 signed bits.
std::optional<std::int32_t> read_dimension(const char* text);

// A width or height operand read, then judged: 1 or more is accepted.
dimension_reading judge_dimension(const char* text);

enum class run_request {
  convert,  // the operands name a plane set, its size and the conversion
  help,     // --help, before any "--"
  version,  // --version, before any "--"
  refused,  // the operands cannot make a run
};

// Why the operands were refused.
enum class operand_refusal {
  none,
  count,            // not 3 or 4 operands
  option,           // a fourth operand that does not begin with "-c"
  option_value,     // --name=value with a value the option does not take
  option_alone,     // --name of a long option, without =value
  full_range_form,  // studio range asked of a yuvj (full-range) form
  unknown_option,   // --name that names no option
  option_flag,      // --one-file=value: the switch takes no value
  range_conflict,   // -c (studio range) beside --range=pc
  one_file_form,    // a form read from one file only, named with plane files
  half_size,        // a one-file input given a width without a height
  output_format,    // --output=FILE whose extension names no format written
  format_conflict,  // --format= naming another format than --output's name
  frames_output,    // many frames, and no --output file for them
  frame_number,     // many frames, and --output without a frame number
};

// A long option the program knows: of the form --name=value, with the
// values it takes and what each does to the decision, or a value it reads
// itself (`take_text`, which says whether the value is one it takes, and
// `value_text` what it takes); or a switch of the form --name alone. The
// usage line and --help are made from the same records.
struct long_option {
  const char* name;
  std::span<const char* const> values = {};
  void (*take)(std::size_t value, struct run_decision& decision) = nullptr;
  bool (*take_text)(std::string_view value,
                    struct run_decision& decision) = nullptr;
  const char* value_text = nullptr;
  bool is_switch = false;
  // Its value in the usage line ("M"); null for its values joined with |.
  const char* usage = nullptr;
  // Its lines in --help: "--option\ttext" where a line names the option
  // in the left column, the text alone where it goes on.
  const char* help = "";
};

// The usage report's line of every option, "options: --matrix=M ...",
// wrapped as it is printed.
std::string usage_options();

// The options' part of --help, a line each, as it is printed.
std::string options_help();

// The long options, in the order of the usage line and --help.
std::span<const long_option> every_long_option();

// Every long option, and --help and --version, for messages: "--matrix,
// --odd, ... and --version".
std::string known_options();

// For a refused option or value, the nearest the program knows, as it
// would be written ("--pix-fmt=yuv420p10le"); empty where none is near.
std::string nearest_known(const struct run_decision& decision);

// "a, b or c": the values `option` takes, for messages.
std::string accepted_values(const long_option& option);

// The request and the output are the library's; the rest the program's.
struct run_decision : conversion_request, output_request {
  run_request request = run_request::refused;

  // The first four operands as given (null past the last), and how many
  // there were.
  const char* operands[4] = {};
  int operand_count = 0;

  // When refused.
  operand_refusal refusal = operand_refusal::none;
  const char* refused_operand = nullptr;        // the one the refusal names
  const long_option* refused_option = nullptr;  // the long option refused

  // When converting, the request (the width and height judged here and
  // reported by the run once the planes are open; of --matrix, --odd,
  // --pix-fmt and the others the last given) and beside it:
  // --frame=A-B or all: many frames, from `frame` to `frame_last` (or to
  // the end), each to a file of its own.
  bool frames_many = false;
  std::optional<std::uint64_t> frame_last;
  const char* frame_argument = nullptr;  // --frame as given
  int jobs = 0;  // --jobs: frames at once; 0 for one per processor
  const char* image_argument = nullptr;  // --format as given
  // Words the decision made (--matrix bt709 as --matrix=bt709, 1920x1080
  // as 1920 and 1080), which its pointers may point into; shared by its
  // copies.
  std::shared_ptr<const std::deque<std::string>> made_words;
};

// Decides a run from the argument vector (argument 0 the invocation name).
// Before a "--" operand, which is dropped and ends them: --help (or -h)
// and --version, the first of them deciding; long options, the value after
// "=" or as the next word, the values of a list in any case (a later one
// overrides an earlier); any other argument beginning with "--" is
// refused; everything else is an operand, in order. Three operands
// convert; a fourth beginning with "-c" (only its first two characters
// count) says the samples are studio range; WxH as the second operand
// stands for the width and the height. A one-file input also converts with
// its name alone, or its name and -c.
run_decision decide_run(int argc, const char* const* argv);

#endif  // PLANEJOIN_APP_COMMAND_LINE_HPP
