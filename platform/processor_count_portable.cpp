// The processors online, as the C++ library reports them.

#include <thread>

#include "platform/processor_count.hpp"

namespace planejoin {

int processor_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace planejoin
