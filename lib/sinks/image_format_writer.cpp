/*
 * Picks how a sink's rows become an image, and for PNG ends that image once the rows are in.
 * Whichever optional start fills tells finish which encoder to end, so start must come first.
 */
#include "lib/sinks/image_format_writer.hpp"

#include "lib/sinks/ppm_output.hpp"

namespace planejoin {

status image_format_writer::start(ppm_sink& sink,
                                  image_type type,
                                  png_effort effort,
                                  int columns,
                                  int rows,
                                  int maxval,
                                  const png_tags& tags) {
  if (type == image_type::png && effort == png_effort::fast) {
    png_.emplace(sink.file(), columns, rows, maxval, tags);
    PLANEJOIN_TRY(png_->start());
    // The sink gets the encoder only after its start succeeded, so a failed start leaves no
    // encoder attached.
    sink.encode_with(&*png_);
  } else if (type == image_type::png) {
    png_by_libpng_.emplace(sink.file(), columns, rows, maxval, effort, tags);
    PLANEJOIN_TRY(png_by_libpng_->start());
    sink.encode_with(&*png_by_libpng_);
  } else if (type == image_type::ppm) {
    ppm_writeppminit(sink, columns, rows, maxval);
  }
  return {};
}

status image_format_writer::finish(ppm_sink& sink) {
  if (!png_ && !png_by_libpng_) {
    return {};
  }
  // Rows still held must reach the encoder first, or its finish would count them as missing.
  sink.flush();
  if (sink.failed()) {
    return {};
  }
  if (png_) {
    return png_->finish();
  }
  return png_by_libpng_->finish();
}

}  // namespace planejoin
