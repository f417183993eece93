#ifndef PLANEJOIN_APP_RUN_DECISION_HPP
#define PLANEJOIN_APP_RUN_DECISION_HPP

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/compare_options.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/sinks/output_request.hpp"

namespace planejoin {

// What a command line asks for, decided without ending the process or
// touching a file: the record the run control and the fuzzer both take.

struct long_option;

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
  frames_output,    // many frames of PNG, and no --output file for them
  frame_number,     // many frames, and --output without a frame number
  hdr_alone,        // --peak and the like without --transfer=pq or hlg
  hdr_still_ppm,    // --tone-map=none into a PPM image
};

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
  // the end), each to a file of its own, or one after another on standard
  // output.
  bool frames_many = false;
  std::optional<std::uint64_t> frame_last;
  const char* frame_argument = nullptr;  // --frame as given
  int jobs = 0;  // --jobs: frames at once; 0 for one per processor
  const char* image_argument = nullptr;  // --format as given
  // The last of --primaries, --tone-map, --peak, --sdr-white,
  // --content-light and --mastering-display as given, and --tone-map's.
  const char* hdr_argument = nullptr;
  const char* tone_map_argument = nullptr;
  // --info: what would be read, said instead of converted; as JSON with
  // --info=json.
  bool info = false;
  bool info_json = false;
  // --compare=OTHER and the options that go with it.
  compare_options compare;
  bool side_by_side = false;  // --side-by-side
  // Words the decision made (--matrix bt709 as --matrix=bt709, 1920x1080
  // as 1920 and 1080), which its pointers may point into; shared by its
  // copies.
  std::shared_ptr<const std::deque<std::string>> made_words;
};

}  // namespace planejoin

#endif  // PLANEJOIN_APP_RUN_DECISION_HPP
