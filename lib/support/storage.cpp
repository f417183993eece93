#include <cstdint>
#include <cstdlib>

#include "app/run_end.hpp"
#include "lib/support/storage.hpp"
#include "platform/available_memory.hpp"

void* pm_allocate(std::size_t count, std::size_t size) {
  // Storage starts on a cache line and spans whole lines, so wide vector
  // stores fill lines without splitting them. The size is formed in size_t
  // and checked before it is trusted.
  constexpr std::size_t line = 64;
  const std::size_t elements = count > 0 ? count : 1;
  const std::size_t element_size = size > 0 ? size : 1;
  if (elements > (SIZE_MAX - line) / element_size) {
    pm_fatal("out of memory (%zu elements of %zu bytes are too many)", count,
             size);
  }
  const std::size_t bytes = (elements * element_size + line - 1) / line * line;
  void* storage = std::aligned_alloc(line, bytes);
  if (storage == nullptr) {
    pm_fatal("out of memory (asked for %zu bytes)", bytes);
  }
  return storage;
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
namespace {

// Needs below this are not worth two file reads.
constexpr std::uint64_t unchecked_need = std::uint64_t{64} << 20;

}  // namespace

void pm_check_available(std::uint64_t bytes) {
  if (bytes < unchecked_need) {
    return;
  }
  const std::uint64_t system = system_memory_available();
  const std::uint64_t group = group_memory_available();
  const std::uint64_t available = system < group ? system : group;
  if (available != memory_unknown && bytes > available) {
    pm_fatal("out of memory (asked for %llu bytes, %llu available)",
             static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(available));
  }
}
