#ifndef PLANEJOIN_APP_PROGRAM_TEXTS_HPP
#define PLANEJOIN_APP_PROGRAM_TEXTS_HPP

namespace planejoin {

// The program's own words for the usage report, --help and --version; the
// image layer prints them as given.

// The operands of every usage report, after "usage: <name> "; and the
// one-file form, after "   or: <name> ". The options' line and their part
// of --help come from the option table (command_line.hpp).
extern const char usage_text[];
extern const char usage_one_file_text[];

// What --help prints after the usage lines, before the options' part and
// after it.
extern const char help_before_options[];
extern const char help_after_options[];

// What --version prints.
extern const char version_text[];

}  // namespace planejoin

#endif  // PLANEJOIN_APP_PROGRAM_TEXTS_HPP
