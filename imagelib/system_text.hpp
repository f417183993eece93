#ifndef PLANEJOIN_IMAGELIB_SYSTEM_TEXT_HPP
#define PLANEJOIN_IMAGELIB_SYSTEM_TEXT_HPP

#include <cstddef>

// The start of a small text file the system keeps (under /proc or /sys),
// null-terminated in `text`; empty when it cannot be read. No stream and no
// allocation, so it serves even where memory is short.
void pm_read_system_text(const char* path, char* text, std::size_t size);

#endif  // PLANEJOIN_IMAGELIB_SYSTEM_TEXT_HPP
