// Highway checks its operations' arguments in debug and sanitizer builds
// (an index outside a table, a lane outside a vector) and ends a failed
// check in hwy::Abort, which Highway's own library holds. The program
// links Highway's headers only (kernel_table.cpp says why), so those
// builds take the failure here: a kernel that breaks such a check is a
// fault of ours, told as Highway tells it and stopped where it happened.
// Builds that leave the checks out need nothing.

#include <hwy/base.h>

#if HWY_IS_DEBUG_BUILD

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace hwy {

void Abort(const char* file, int line, const char* format, ...) {
  std::fprintf(stderr,
               "planejoin: a vector kernel's check failed (%s:%d): ", file,
               line);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace hwy

#endif
