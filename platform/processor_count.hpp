#ifndef PLANEJOIN_PLATFORM_PROCESSOR_COUNT_HPP
#define PLANEJOIN_PLATFORM_PROCESSOR_COUNT_HPP

namespace planejoin {

// How many processors this process may run on (its affinity where the
// system tells it, else those online); at least 1.
int processor_count();

}  // namespace planejoin

#endif  // PLANEJOIN_PLATFORM_PROCESSOR_COUNT_HPP
