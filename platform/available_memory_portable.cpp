// Systems without Linux's /proc and cgroup files tell nothing here; the
// memory check then trusts the allocator alone.

#include "platform/available_memory.hpp"

namespace planejoin {

std::uint64_t system_memory_available() {
  return memory_unknown;
}

std::uint64_t group_memory_available() {
  return memory_unknown;
}

}  // namespace planejoin
