#ifndef PLANEJOIN_LIB_SINKS_IMAGE_FORMAT_WRITER_HPP
#define PLANEJOIN_LIB_SINKS_IMAGE_FORMAT_WRITER_HPP

#include <optional>

#include "lib/sinks/output_request.hpp"
#include "lib/sinks/png_output.hpp"
#include "lib/sinks/png_stream.hpp"
#include "lib/sinks/ppm_sink.hpp"
#include "planejoin/error.hpp"

namespace planejoin {

// What turns a sink's rows into the image's bytes: PNG through the
// program's own writer on ISA-L's deflate at the fastest setting, through
// libpng and zlib where they make the smaller files; a PPM's header; or
// nothing, for rows into memory. It outlives the sink that hands it the
// image.
class image_format_writer {
 public:
  // The header, or the encoder's memory and library, before any row.
  status start(ppm_sink& sink,
               image_type type,
               png_effort effort,
               int columns,
               int rows,
               int maxval,
               const png_tags& tags = {});
  // After the last row: the rows the sink holds through the encoder and
  // its end written (nothing more where the sink has failed).
  status finish(ppm_sink& sink);

 private:
  std::optional<png_writer> png_;
  std::optional<png_encoder> png_by_libpng_;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_IMAGE_FORMAT_WRITER_HPP
