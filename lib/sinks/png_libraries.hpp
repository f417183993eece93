#ifndef PLANEJOIN_LIB_SINKS_PNG_LIBRARIES_HPP
#define PLANEJOIN_LIB_SINKS_PNG_LIBRARIES_HPP

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <png.h>

#include "planejoin/error.hpp"

namespace planejoin {

// The PNG writers' libraries, libpng (with its zlib) and ISA-L, are loaded
// the first time a run asks for them, not when the program starts: loading
// them takes a few tenths of a millisecond, which every run that writes
// PPM would pay for nothing. Each call below is the library's own function
// of that name.
struct libpng_calls {
  decltype(&png_create_write_struct_2) create_write_struct_2;
  decltype(&png_create_info_struct) create_info_struct;
  decltype(&png_destroy_write_struct) destroy_write_struct;
  decltype(&png_get_io_ptr) get_io_ptr;
  decltype(&png_get_error_ptr) get_error_ptr;
  decltype(&png_get_mem_ptr) get_mem_ptr;
  decltype(&png_set_write_fn) set_write_fn;
  decltype(&png_set_IHDR) set_IHDR;
  decltype(&png_set_sBIT) set_sBIT;
  decltype(&png_set_compression_level) set_compression_level;
  decltype(&png_set_compression_strategy) set_compression_strategy;
  decltype(&png_set_filter) set_filter;
  decltype(&png_write_info) write_info;
  // For the colour chunks libpng 1.6.39 has no setter for (cICP, mDCV,
  // cLLI), written after the header and before the rows.
  decltype(&png_write_chunk) write_chunk;
  decltype(&png_write_row) write_row;
  decltype(&png_write_end) write_end;
};

struct isal_calls {
  decltype(&isal_deflate_init) deflate_init;
  decltype(&isal_deflate) deflate;
  decltype(&crc32_gzip_refl) crc;  // crc32_gzip_refl
};

// The libraries' calls, each library loaded once; for a library that
// cannot be loaded, a failure that names it and why.
result<const libpng_calls*> libpng();
result<const isal_calls*> isal();

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PNG_LIBRARIES_HPP
