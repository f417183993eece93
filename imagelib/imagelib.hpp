#ifndef PLANEJOIN_IMAGELIB_IMAGELIB_HPP
#define PLANEJOIN_IMAGELIB_IMAGELIB_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imagelib/pixel.hpp"

// The image library layer: start-up, usage report, storage and PPM output.
// Every failure it detects ends the process with status 1 after one message
// on standard error that starts with the invocation name.

// The program's own words: the operands of its usage line, the help that
// follows that line on --help, and what --version prints. The layer prints
// them as given; call this before ppm_init.
void pm_describe_program(const char* usage,
                         const char* help,
                         const char* version);

// Remembers the invocation name and answers --help and --version (on
// standard output, status 0) with the texts of pm_describe_program. A "--"
// operand ends option scanning and is taken out of the vector, so a base name
// may itself start with a dash.
void ppm_init(int* argc, char** argv);

// The invocation name that ppm_init saw ("planejoin" before it runs).
const char* pm_progname();

// Writes "usage: <name> <usage text>" and a hint to try --help to standard
// error and ends the process with status 1.
[[noreturn]] void pm_usage(const char* usage);

// Storage for `count` elements of `size` bytes each, starting on a cache
// line. Never returns without it: a size that overflows, or memory the
// system refuses, ends the run with "out of memory" and status 1. Every
// allocation of the program goes through here.
void* pm_allocate(std::size_t count, std::size_t size);

// Ends the run with "out of memory" when `bytes` of storage, about to be
// asked for and filled, are more than the system says it has available (its
// free memory, and the limit of the process's control group). The system
// would grant such storage and only kill the process as it fills it.
// Needs of a few MiB are not checked.
void pm_reserve(std::uint64_t bytes);

// Gives back storage from pm_allocate or pm_allocrow (null is ignored).
void pm_free(void* storage);

// A row of `count` elements of `size` bytes, through pm_allocate.
void* pm_allocrow(int count, int size);

// Gives back a row from pm_allocrow.
void pm_releaserow(void* row);

// Writes the raw PPM header. The plain form is never produced; `forceplain`
// is accepted for the interface's sake and must be 0. When the stream is a
// pipe, it is first widened as far as the system lets an unprivileged
// process, so the image crosses it in fewer, larger writes.
void ppm_writeppminit(std::FILE* file,
                      int cols,
                      int rows,
                      int maxval,
                      int forceplain);

// Writes the first `cols` pixels of `row` as the next image row, three bytes
// per pixel: red, green, blue, through the stream's own buffer.
void ppm_writeppmrow(std::FILE* file,
                     const pixel* row,
                     int cols,
                     int maxval,
                     int forceplain);

// Hands what the stream's buffer holds to the system; a failure ends the run
// with status 1 and the system's own reason.
void pm_flush(std::FILE* file);

// Flushes and closes the output; a write error that shows only now still
// ends the run with status 1.
void pm_close(std::FILE* file);

#endif  // PLANEJOIN_IMAGELIB_IMAGELIB_HPP
