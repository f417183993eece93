// Pipes keep the size the system gives them.

#include "platform/pipe_widening.hpp"

namespace planejoin {

void widen_pipe(int /*fd*/) {}

}  // namespace planejoin
