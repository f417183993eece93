#ifndef PLANEJOIN_LIB_SUPPORT_STORAGE_HPP
#define PLANEJOIN_LIB_SUPPORT_STORAGE_HPP

#include <cstddef>
#include <cstdint>

#include "planejoin/error.hpp"

namespace planejoin {

// Storage for `count` elements of `size` bytes each, starting on a cache
// line; null where a size overflows or the system refuses the memory, for
// storage_refused to say why. Every allocation of the library goes through
// here.
[[nodiscard]] void* pm_allocate(std::size_t count, std::size_t size);

// The failure of a pm_allocate(count, size) that gave null: "out of memory
// (asked for N bytes)", or "(C elements of S bytes are too many)".
error storage_refused(std::size_t count, std::size_t size);

// `into` set to pm_allocate(count, size), or the failure.
template <class T>
status allocate_into(T*& into, std::size_t count, std::size_t size) {
  into = static_cast<T*>(pm_allocate(count, size));
  if (into == nullptr) {
    return storage_refused(count, size);
  }
  return {};
}

// "out of memory" when `bytes` of storage, about to be asked for and
// filled, are more than the system reports available at this moment (its
// free memory, and what the process's control groups allow). Linux grants
// such storage and may kill the process only as it fills it; this turns
// the plainly impossible into a message. Needs of a few MiB are not
// checked.
status pm_check_available(std::uint64_t bytes);

// Gives back storage from pm_allocate or pm_allocrow (null is ignored).
void pm_free(void* storage);

// A row of `count` elements of `size` bytes, through pm_allocate (null
// where it is refused).
[[nodiscard]] void* pm_allocrow(int count, int size);

// Gives back a row from pm_allocrow.
void pm_releaserow(void* row);

// A fault of the program itself, never of its input (a buffer asked for
// more than it holds): "planejoin: internal error: <message>" on standard
// error, then the process aborts, in every build, before anything goes
// wrong.
[[noreturn]] void internal_fault(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SUPPORT_STORAGE_HPP
