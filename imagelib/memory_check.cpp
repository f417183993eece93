/*
 * Takes the smaller of two readings as the limit and ends the run when a need is above it; needs
 * under 64 MiB return before either reading is made.
 */
#include <cstdint>

#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"
#include "platform/available_memory.hpp"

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
  // A need equal to the limit passes.
  if (available != memory_unknown && bytes > available) {
    pm_fatal("out of memory (asked for %llu bytes, %llu available)",
             static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(available));
  }
}
