#ifndef PLANEJOIN_LIB_SUPPORT_STORAGE_HPP
#define PLANEJOIN_LIB_SUPPORT_STORAGE_HPP

#include <cstddef>
#include <cstdint>

// Storage for `count` elements of `size` bytes each, starting on a cache
// line. Never returns without it: a size that overflows, or memory the
// system refuses, ends the run with "out of memory" and status 1. Every
// allocation of the program goes through here.
void* pm_allocate(std::size_t count, std::size_t size);

// Ends the run with "out of memory" when `bytes` of storage, about to be
// asked for and filled, are more than the system reports available at this
// moment (its free memory, and what the process's control groups allow).
// Linux grants such storage and may kill the process only as it fills it;
// this turns the plainly impossible into a message. Needs of a few MiB are
// not checked.
void pm_check_available(std::uint64_t bytes);

// Gives back storage from pm_allocate or pm_allocrow (null is ignored).
void pm_free(void* storage);

// A row of `count` elements of `size` bytes, through pm_allocate.
void* pm_allocrow(int count, int size);

// Gives back a row from pm_allocrow.
void pm_releaserow(void* row);

#endif  // PLANEJOIN_LIB_SUPPORT_STORAGE_HPP
