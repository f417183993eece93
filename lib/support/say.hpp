#ifndef PLANEJOIN_LIB_SUPPORT_SAY_HPP
#define PLANEJOIN_LIB_SUPPORT_SAY_HPP

#include "planejoin/observer.hpp"

namespace planejoin {

// Says a line made as printf makes it (cut at some thousands of bytes,
// never lost).
void say(observer& watch, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SUPPORT_SAY_HPP
