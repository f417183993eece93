#ifndef PLANEJOIN_APP_MESSAGES_HPP
#define PLANEJOIN_APP_MESSAGES_HPP

#include <cstdarg>

#include "planejoin/error.hpp"

namespace planejoin {

// The program's messages on standard error: each after the invocation name
// and, in a frame's process, what it is about.

// The name every message begins with; "planejoin" until it is set.
void pm_set_progname(const char* name);
const char* pm_progname();

// Every later message says what it is about after the invocation name
// ("planejoin: frame 12: ..."); null for nothing.
void pm_set_message_context(const char* context);

// Writes "<invocation name>: <message>" and a line feed to standard error in
// one write, so lines from runs sharing the stream never mix.
void pm_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pm_vmessage(const char* format, va_list arguments);

// Each line of a failure the library handed back, as pm_message says it
// (a bare one as it stands).
void pm_say_failure(const error& failure);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_MESSAGES_HPP
