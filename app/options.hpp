#ifndef PLANEJOIN_APP_OPTIONS_HPP
#define PLANEJOIN_APP_OPTIONS_HPP

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "app/run_decision.hpp"

namespace planejoin {

// The long options and their table: what each takes and does to the
// decision, and the usage line and --help made from the same records.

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
  // Where the decision keeps the option as given, for refusals that quote
  // it later (null where none does).
  const char* run_decision::*argument = nullptr;
  // A switch: --name alone; where it has `values`, also --name=value.
  bool is_switch = false;
  // What a switch turns on.
  bool run_decision::*flag = nullptr;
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

// "a, b or c": the values `option` takes, for messages.
std::string accepted_values(const long_option& option);

// The long option called `name`, or null.
const long_option* find_long_option(std::string_view name);

// What an argument that begins with "--" does as a long option: nothing
// when it names none (it is then an operand), or it takes its value into
// the decision, or it is refused (the decision then says why).
enum class long_option_outcome { not_one, taken, refused };
long_option_outcome take_long_option(const char* argument, run_decision& d);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_OPTIONS_HPP
