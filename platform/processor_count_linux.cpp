// The processors of the process's affinity mask: a container or taskset
// that allows two of sixty-four gets two.

#include <sched.h>

#include "platform/processor_count.hpp"

namespace planejoin {

int processor_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) {
      return count;
    }
  }
  return 1;
}

}  // namespace planejoin
