#ifndef PLANEJOIN_IMAGELIB_FAILURE_HPP
#define PLANEJOIN_IMAGELIB_FAILURE_HPP

// Ends the process with status 1 after "<name>: <what>: <system error text>"
// on standard error. Shared by the parts of the library that write.
[[noreturn]] void pm_fail_with_errno(const char* what, int errnum);

#endif  // PLANEJOIN_IMAGELIB_FAILURE_HPP
