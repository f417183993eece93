#ifndef PLANEJOIN_IMAGELIB_IMAGELIB_HPP
#define PLANEJOIN_IMAGELIB_IMAGELIB_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imagelib/pixel.hpp"
#include "imagelib/ppm_sink.hpp"

// The image library layer: start-up, usage report, storage and PPM output.
// Every failure it detects ends the process with status 1 after one message
// on standard error that starts with the invocation name.

// Remembers the invocation name for every later message. It takes no
// options of its own out of the vector.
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

// The image is the raw form: maxval 255 and one byte per component, or a
// larger maxval (up to 65535) and two bytes per component, most
// significant first.
inline constexpr int ppm_maxval = 255;

// ppm_writeppmrow packs this many pixels at a time into the sink's room.
inline constexpr std::size_t ppm_row_piece_pixels = 2048;

// Writes the raw PPM header into the sink. When the sink's stream is a
// pipe, it is first widened as far as the system lets an unprivileged
// process, so the image crosses it in fewer, larger writes.
void ppm_writeppminit(ppm_sink& out,
                      int cols,
                      int rows,
                      int maxval = ppm_maxval);

// Packs the first `cols` pixels of `row` into the sink as the next image
// row, red, green, blue: a byte each at maxval 255 and below, two above.
void ppm_writeppmrow(ppm_sink& out,
                     const pixel* row,
                     int cols,
                     int maxval = ppm_maxval);

// Hands what the sink holds to its stream and closes the stream; a write
// error that shows only now still ends the run with status 1.
void pm_close(ppm_sink& out);

#endif  // PLANEJOIN_IMAGELIB_IMAGELIB_HPP
