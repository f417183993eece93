// No second thread: the caller does the work itself.

#include "platform/worker_thread.hpp"

namespace planejoin {

bool worker_thread::start(void (*)(void*), void*) {
  return false;
}

void worker_thread::join() {}

}  // namespace planejoin
