#ifndef PLANEJOIN_APP_PROGRAM_TEXTS_HPP
#define PLANEJOIN_APP_PROGRAM_TEXTS_HPP

// The program's own words for the usage report, --help and --version; the
// image layer prints them as given.

// The operands of every usage report, after "usage: <name> "; the one-file
// form, after "   or: <name> "; and the line that names every option.
extern const char usage_text[];
extern const char usage_one_file_text[];
extern const char usage_options_text[];

// What --help prints after the usage line.
extern const char help_text[];

// What --version prints.
extern const char version_text[];

#endif  // PLANEJOIN_APP_PROGRAM_TEXTS_HPP
