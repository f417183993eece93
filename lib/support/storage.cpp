#include "lib/support/storage.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/available_memory.hpp"

namespace planejoin {

namespace {

// Storage starts on a cache line and spans whole lines, so wide vector
// stores fill lines without splitting them.
constexpr std::size_t line = 64;

// Needs below this are not worth two file reads.
constexpr std::uint64_t unchecked_need = std::uint64_t{64} << 20;

// The bytes pm_allocate asks for, or 0 where the size overflows. The size
// is formed in size_t and checked before it is trusted.
std::size_t line_bytes(std::size_t count, std::size_t size) {
  const std::size_t elements = count > 0 ? count : 1;
  const std::size_t element_size = size > 0 ? size : 1;
  if (elements > (SIZE_MAX - line) / element_size) {
    return 0;
  }
  return (elements * element_size + line - 1) / line * line;
}

}  // namespace

void* pm_allocate(std::size_t count, std::size_t size) {
  const std::size_t bytes = line_bytes(count, size);
  return bytes == 0 ? nullptr : std::aligned_alloc(line, bytes);
}

error storage_refused(std::size_t count, std::size_t size) {
  char text[128];
  const std::size_t bytes = line_bytes(count, size);
  if (bytes == 0) {
    std::snprintf(text, sizeof text,
                  "out of memory (%zu elements of %zu bytes are too many)",
                  count, size);
  } else {
    std::snprintf(text, sizeof text, "out of memory (asked for %zu bytes)",
                  bytes);
  }
  return {failure_kind::memory, text};
}

void pm_free(void* storage) {
  std::free(storage);
}

void* pm_allocrow(int count, int size) {
  return pm_allocate(count > 0 ? static_cast<std::size_t>(count) : 0,
                     size > 0 ? static_cast<std::size_t>(size) : 0);
}

void pm_releaserow(void* row) {
  pm_free(row);
}

status pm_check_available(std::uint64_t bytes) {
  if (bytes < unchecked_need) {
    return {};
  }
  const std::uint64_t system = system_memory_available();
  const std::uint64_t group = group_memory_available();
  const std::uint64_t available = system < group ? system : group;
  if (available != memory_unknown && bytes > available) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "out of memory (asked for %llu bytes, %llu available)",
                  static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(available));
    return error(failure_kind::memory, text);
  }
  return {};
}

void internal_fault(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "planejoin: internal error: %s\n", text);
  std::abort();
}

}  // namespace planejoin
