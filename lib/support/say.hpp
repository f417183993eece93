#ifndef PLANEJOIN_LIB_SUPPORT_SAY_HPP
#define PLANEJOIN_LIB_SUPPORT_SAY_HPP

#include <string>

#include "planejoin/observer.hpp"

namespace planejoin {

// A line made as printf makes it, cut at some thousands of bytes (long
// enough for two file names of the longest path the system takes); empty
// where the format fails.
std::string formatted(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Says a line made as printf makes it (cut as formatted cuts it, never
// lost).
void say(observer& watch, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SUPPORT_SAY_HPP
