#ifndef PLANEJOIN_PLATFORM_PROCESS_TIES_HPP
#define PLANEJOIN_PLATFORM_PROCESS_TIES_HPP

#include <sys/types.h>

namespace planejoin {

// In a process just forked from `parent`: asks the system to send it
// SIGTERM when the parent ends, even by SIGKILL, which leaves the parent
// no time to end it. Returns false where the parent has ended already (the
// process then serves no one). Systems without such a request only check.
bool end_with_parent(pid_t parent);

// A file of no name in `folder`, open for reading and writing, that goes
// when its last descriptor is closed; -1 with errno set where it cannot be
// made. Where the system cannot make one unnamed, it is named for the
// moment between its making and its removal.
int unnamed_file(const char* folder);

}  // namespace planejoin

#endif  // PLANEJOIN_PLATFORM_PROCESS_TIES_HPP
