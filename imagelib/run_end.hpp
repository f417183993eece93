#ifndef PLANEJOIN_IMAGELIB_RUN_END_HPP
#define PLANEJOIN_IMAGELIB_RUN_END_HPP

#include <cstdarg>

// Messages, and how a run ends: the exit statuses, and the one way out on a
// fatal error.

inline constexpr int exit_image_written = 0;
inline constexpr int exit_failure = 1;  // usage, open, memory or write failure
inline constexpr int exit_image_incomplete = 2;  // a plane file came short

// Ends the process with `status`: the one way every run ends.
[[noreturn]] void pm_exit(int status);

// A file that a run ending with exit_failure, or stopped by SIGINT,
// SIGTERM or SIGHUP, removes first; null for none.
void pm_remove_on_failure(const char* path);

// Every later message says what it is about after the invocation name
// ("planejoin: frame 12: ..."); null for nothing.
void pm_set_message_context(const char* context);

// Runs `hook` with `context` before the process ends through pm_exit (and
// pm_fatal); a null hook for none.
void pm_before_exit(void (*hook)(void* context), void* context = nullptr);

// Writes "<invocation name>: <message>" and a line feed to standard error in
// one write, so lines from runs sharing the stream never mix.
void pm_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pm_vmessage(const char* format, va_list arguments);

// pm_message, then the run ends with exit_failure.
[[noreturn]] void pm_fatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// pm_fatal with "<what>: <system error text>"; an errnum of 0 (a failure
// the system did not explain) reads as an input/output error.
[[noreturn]] void pm_fatal_errno(const char* what, int errnum);

// A fault of the program itself, never of its input (a buffer asked for
// more than it holds): "internal error: <message>", then the process
// aborts, in every build, before anything goes wrong.
[[noreturn]] void pm_internal_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// The image's output failed: "error writing the image: <system error text>".
[[noreturn]] void pm_fatal_write(int errnum);

#endif  // PLANEJOIN_IMAGELIB_RUN_END_HPP
