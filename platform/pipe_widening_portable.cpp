// Pipes keep the size the system gives them.

#include "platform/pipe_widening.hpp"

void widen_pipe(int /*fd*/) {}
