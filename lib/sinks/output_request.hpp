#ifndef PLANEJOIN_LIB_SINKS_OUTPUT_REQUEST_HPP
#define PLANEJOIN_LIB_SINKS_OUTPUT_REQUEST_HPP

#include <cstddef>
#include <cstdint>

#include "lib/sinks/png_output.hpp"

namespace planejoin {

// The formats an image is written in: PPM, PNG, or its rows alone (as PPM
// packs them, with no header) for a caller's memory.
enum class image_type { ppm, png, rows };

// Where an image goes and in what format.
struct output_request {
  // The file the image goes to whole or not at all; null (or "-") for the
  // stream the caller gives (standard output for the program).
  const char* output = nullptr;
  image_type image = image_type::ppm;
  png_effort effort = png_effort::fast;  // PNG's compression
  // The rows: the caller's memory of `memory_bytes` they go into.
  std::uint8_t* memory = nullptr;
  std::size_t memory_bytes = 0;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_OUTPUT_REQUEST_HPP
