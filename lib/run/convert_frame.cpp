#include "lib/run/convert_frame.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "lib/run/form_mixups.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/run/sample_warnings.hpp"
#include "lib/sinks/image_file.hpp"
#include "lib/sinks/png_output.hpp"
#include "lib/sinks/png_stream.hpp"
#include "lib/sinks/ppm_output.hpp"

namespace planejoin {

result<frame_outcome> convert_frame(const conversion_request& d,
                                    const output_request& output,
                                    run_input& input,
                                    const image_geometry& image,
                                    const conversion_path& path,
                                    plane_reading reading,
                                    bool one_of_many,
                                    observer& watch,
                                    std::FILE* stream) {
  // Only a dimension the chroma is subsampled in is cropped.
  const bool odd_width = image.columns != d.width.value;
  const bool odd_height = image.rows != d.height.value;

  // The image goes whole or not at all into a named file, or to the stream.
  const bool to_file =
      output.output != nullptr && std::strcmp(output.output, "-") != 0;
  std::optional<image_file> file;
  if (to_file) {
    file.emplace(output.output, watch);
    PLANEJOIN_TRY(file->open());
  }
  // PNG through the program's own writer on ISA-L's deflate at the fastest
  // setting, through libpng and zlib where they make the smaller files
  // (each outlives the sink that hands it the image).
  std::optional<png_writer> png;
  std::optional<png_encoder> png_by_libpng;
  // All the memory of the conversion before the header, so a conversion
  // that cannot have it leaves the output empty.
  conversion_workspace workspace(image, path, to_file ? file->stream() : stream,
                                 reading);
  if (output.image == image_type::rows) {
    if (output.memory_bytes < image.image_bytes) {
      return error(failure_kind::refused,
                   "the memory of " + std::to_string(output.memory_bytes) +
                       " bytes given holds no image of " +
                       std::to_string(image.image_bytes));
    }
    workspace.output().into_memory(output.memory, output.memory_bytes);
  }
  PLANEJOIN_TRY(workspace.reserve());
  const int maxval = (1 << image.form.output_bits) - 1;
  if (output.image == image_type::png && output.effort == png_effort::fast) {
    png.emplace(workspace.output().file(), image.columns, image.rows, maxval);
    PLANEJOIN_TRY(png->start());
    workspace.output().encode_with(&*png);
  } else if (output.image == image_type::png) {
    png_by_libpng.emplace(workspace.output().file(), image.columns, image.rows,
                          maxval, output.effort);
    PLANEJOIN_TRY(png_by_libpng->start());
    workspace.output().encode_with(&*png_by_libpng);
  } else if (output.image == image_type::ppm) {
    ppm_writeppminit(workspace.output(), image.columns, image.rows, maxval);
  }
  if (!one_of_many && (odd_width || odd_height)) {
    // The header goes out before the warnings even where both streams
    // share one file.
    workspace.output().flush();
    if (workspace.output().failed()) {
      return workspace.output().failure();
    }
  }
  if (!one_of_many) {
    warn_about_odd_size(odd_width, odd_height, watch);
  }

  result<plane_read_report> converted = convert_planes(
      workspace, input.y.stream, input.u.stream, input.v.stream, d.how);
  if (!converted) {
    return converted.take_failure();
  }
  const plane_read_report& report = *converted;
  if (png) {
    workspace.output().flush();
    if (!workspace.output().failed()) {
      PLANEJOIN_TRY(png->finish());
    }
  }
  if (png_by_libpng) {
    workspace.output().flush();
    if (!workspace.output().failed()) {
      PLANEJOIN_TRY(png_by_libpng->finish());
    }
  }
  if (to_file) {
    PLANEJOIN_TRY(file->commit(workspace.output()));
  } else {
    PLANEJOIN_TRY(pm_close(workspace.output()));
  }
  // The frame's streams go; a pipe stays for the frames after it.
  release_frame(input);

  // Once the image is out: what the samples read say.
  frame_outcome outcome;
  outcome.incomplete = warn_about_samples(input, d, report, watch);
  const bool short_plane =
      report.y.bytes_missing + report.u.bytes_missing + report.v.bytes_missing >
      0;
  if (!outcome.incomplete && !short_plane) {
    outcome.incomplete =
        warn_about_mixups(input, d, image, workspace.samples_seen(), watch);
  }
  if (!short_plane && !one_of_many) {
    hint_at_whole_frames(input, d, watch);
  }
  return outcome;
}

}  // namespace planejoin
