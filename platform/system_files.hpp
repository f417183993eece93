#ifndef PLANEJOIN_PLATFORM_SYSTEM_FILES_HPP
#define PLANEJOIN_PLATFORM_SYSTEM_FILES_HPP

#include <cstddef>

namespace planejoin {

// The small text files the system keeps under /proc and /sys, read from a
// root that is "" (the system's own) unless a test points it at fixtures.

// Points every later read at `root` (a folder holding proc/..., sys/...);
// "" for the system's own files. The caller keeps `root` alive.
void set_system_files_root(const char* root);

// The start of the file at `path` (absolute, under the root), null-terminated
// in `text`; empty when it cannot be read. Returns false when the file goes
// on past what `text` holds. No stream and no allocation, so it serves even
// where memory is short.
bool read_system_text(const char* path, char* text, std::size_t size);

}  // namespace planejoin

#endif  // PLANEJOIN_PLATFORM_SYSTEM_FILES_HPP
