#include "lib/run/convert_frame.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "lib/run/form_mixups.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/run/sample_warnings.hpp"
#include "lib/sinks/image_file.hpp"
#include "lib/sinks/image_format_writer.hpp"
#include "lib/sinks/png_rows.hpp"
#include "lib/sinks/ppm_output.hpp"

namespace planejoin {

namespace {

// The colour chunks of the request's PNG: sRGB for a picture made of HDR
// planes; cICP, with mDCV and cLLI where the request gives them, for an
// HDR still.
png_tags png_tags_of(const conversion_request& d) {
  png_tags tags;
  if (d.form.sdr_picture) {
    tags.srgb = true;
    return tags;
  }
  if (!d.hdr.asked()) {
    return tags;
  }
  tags.cicp = {primaries_code(primaries_of(d.hdr)),
               transfer_code(d.hdr.transfer), 0, 1};
  if (d.hdr.mastering) {
    const mastering_display& m = *d.hdr.mastering;
    std::array<std::uint8_t, 24> data{};
    const chromaticity_units in_order[4] = {m.red, m.green, m.blue, m.white};
    for (int i = 0; i < 4; ++i) {
      put_png_u16(data.data() + 4 * i, in_order[i].x);
      put_png_u16(data.data() + 4 * i + 2, in_order[i].y);
    }
    put_png_u32(data.data() + 16, m.max_luminance);
    put_png_u32(data.data() + 20, m.min_luminance);
    tags.mdcv = data;
  }
  if (d.hdr.light) {
    // In 0.0001 cd/m², as the chunk holds them.
    std::array<std::uint8_t, 8> data{};
    put_png_u32(data.data(), d.hdr.light->max_cll * 10000);
    put_png_u32(data.data() + 4, d.hdr.light->max_fall * 10000);
    tags.clli = data;
  }
  return tags;
}

}  // namespace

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

  // An HDR still's signal means nothing without its tag, which only PNG
  // carries.
  if (d.hdr.asked() && !d.form.sdr_picture && output.image == image_type::ppm) {
    return error(failure_kind::refused,
                 "an HDR still (tone mapping none) is written as PNG, whose "
                 "cICP chunk says what its signal is; a PPM image cannot say "
                 "it");
  }
  // The image goes whole or not at all into a named file, or to the stream.
  const bool to_file =
      output.output != nullptr && std::strcmp(output.output, "-") != 0;
  std::optional<image_file> file;
  if (to_file) {
    file.emplace(output.output, watch);
    PLANEJOIN_TRY(file->open());
  }
  image_format_writer encoder;  // outlives the sink that hands it the image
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
  PLANEJOIN_TRY(encoder.start(
      workspace.output(), output.image, output.effort, image.columns,
      image.rows, (1 << image.form.output_bits) - 1, png_tags_of(d)));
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
  PLANEJOIN_TRY(encoder.finish(workspace.output()));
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
