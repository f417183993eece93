#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

const char* invocation_name = "planejoin";

const char help_text[] =
    "Join the raw planes <basename>.Y, <basename>.U and <basename>.V into "
    "one\n"
    "binary PPM image (P6, maxval 255, pixels as R G B) on standard output.\n"
    "\n"
    "  <basename>   common stem of the three plane files (may hold a "
    "directory)\n"
    "  <width>      image width in pixels, 1 or more\n"
    "  <height>     image height in pixels, 1 or more\n"
    "  -ccir601     expand studio range (Y 16-235, U and V 16-240) to full\n"
    "               range first; without it samples are taken as full range\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Planes are 8-bit samples with no header, rows top to bottom: .Y holds\n"
    "W x H bytes, .U (Cb, blue difference) and .V (Cr, red difference) hold\n"
    "W/2 x H/2 bytes each: one sample per 2x2 block (I420, U before V).\n"
    "An odd width or height drops the last column or row: the planes then\n"
    "hold rows of the even width (W-1 luma bytes, (W-1)/2 chroma bytes) and\n"
    "the odd last row is not read. Colours use a BT.601-style matrix in\n"
    "16.16 fixed point; fractions are dropped, not rounded.\n"
    "\n"
    "Red and blue swapped? The .U and .V files are exchanged. Skewed rows?\n"
    "The width or height is wrong. Washed-out colours? Video planes are\n"
    "studio range: add -ccir601 (JPEG photos are full range: leave it off).\n"
    "BT.709 video comes out with slightly different hues.\n"
    "\n"
    "Exit status: 0 image written; 1 error (bad usage, a plane file that\n"
    "cannot be opened, out of memory, a write error); 2 image written but\n"
    "incomplete, because a plane file was short or unreadable.\n"
    "More in the manual: man planejoin\n";

// --help and --version answer on standard output; a failed write there must
// not pass as success.
[[noreturn]] void finish_informational_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    pm_fatal_errno("error writing to standard output", errno);
  }
  std::exit(exit_image_written);
}

}  // namespace

void ppm_init(int* argc, char** argv) {
  if (*argc >= 1 && argv[0] != nullptr && argv[0][0] != '\0') {
    invocation_name = argv[0];
  }
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      // Drop the separator; the operands after it are taken as they are.
      for (int j = i; j < *argc; ++j) {
        argv[j] = argv[j + 1];
      }
      --*argc;
      return;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: %s <basename> <width> <height> [-ccir601]\n%s",
                  invocation_name, help_text);
      finish_informational_output();
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("planejoin %s\n", PLANEJOIN_VERSION);
      finish_informational_output();
    }
  }
}

const char* pm_progname() {
  return invocation_name;
}

void pm_usage(const char* usage) {
  std::fprintf(stderr, "usage: %s %s\nTry '%s --help' for more information.\n",
               invocation_name, usage, invocation_name);
  std::exit(exit_failure);
}
