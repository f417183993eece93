#ifndef PLANEJOIN_PLATFORM_AVAILABLE_MEMORY_HPP
#define PLANEJOIN_PLATFORM_AVAILABLE_MEMORY_HPP

#include <cstdint>

namespace planejoin {

// What the system says a process may still fill with data, read at the
// moment of asking: a snapshot, not a promise. Where the system keeps no
// such figures (or a build leaves the Linux parts out), every answer is
// `memory_unknown`.

inline constexpr std::uint64_t memory_unknown = UINT64_MAX;

// The memory the kernel expects it can hand out without swapping
// (MemAvailable of /proc/meminfo), in bytes.
std::uint64_t system_memory_available();

// What the process's control group and each group above it still allow
// (limit less usage, the least of them), from the memory controller of
// cgroup version 1 where there is one, else from the unified hierarchy of
// version 2; in bytes.
std::uint64_t group_memory_available();

}  // namespace planejoin

#endif  // PLANEJOIN_PLATFORM_AVAILABLE_MEMORY_HPP
