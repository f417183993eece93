/*
 * Checks the lengths of the input files, or a first byte where no length is known, against the
 * frame asked for. One check can return a failure, one can change the layout in the request, and
 * the others only warn. The layout change is made in the caller's request, so it has to come
 * before whatever reads d.layout, the whole-frames hint included.
 */
#include "lib/run/frame_checks.hpp"
#include "lib/support/message_text.hpp"
#include "lib/support/say.hpp"

#include <cstdio>
#include <string>

#include "lib/source/plane_sizes.hpp"

namespace planejoin {

status refuse_empty_planes(run_input& input,
                           const conversion_request& d,
                           const image_geometry& image) {
  if (input.one_file || d.frame || image.luma_bytes == 0) {
    return {};
  }
  const std::optional<std::uint64_t>* lengths[3] = {
      &input.lengths.y, &input.lengths.u, &input.lengths.v};
  plane_file* planes[3] = {&input.y, &input.u, &input.v};
  for (int p = 0; p < 3; ++p) {
    // One byte in any plane lets the input through. A known length settles it without touching the
    // stream; otherwise a read is needed, which on a pipe waits for the writer.
    if (*lengths[p]) {
      if (**lengths[p] != 0) {
        return {};
      }
      continue;
    }
    std::FILE* stream = planes[p]->stream;
    const int c = std::fgetc(stream);
    if (c != EOF) {
      // Without this the plane's later read would start one byte late.
      std::ungetc(c, stream);
      return {};
    }
    if (std::ferror(stream)) {
      // A read error is the plane's to report as it is read.
      std::clearerr(stream);
      return {};
    }
  }
  return error(failure_kind::refused,
               frame_past_the_end(input, 0, 0, d, image));
}

void read_odd_sizes_as_the_files_hold_them(const run_input& input,
                                           conversion_request& d,
                                           observer& watch) {
  // An odd side counts only where the chroma halves it: 4x5 does in 4:2:0, not in 4:2:2.
  const bool odd_width =
      halves_columns(d.form.chroma) && d.width.value % 2 != 0;
  const bool odd_height = halves_rows(d.form.chroma) && d.height.value % 2 != 0;
  // A Y4M header says its layout; a pipe has no length to tell it.
  if (d.layout_given || input.y4m || !input.lengths_known ||
      !(odd_width || odd_height) || d.layout != plane_layout::crop) {
    return;
  }
  const auto whole = [&](plane_layout layout) {
    return holds_whole_frames(input.lengths, input.one_file, d.width.value,
                              d.height.value, layout, *d.format);
  };
  // Lengths that fit both layouts prove nothing, so crop stays. At 5x3 in 8-bit 4:2:0, keep takes
  // 15 luma bytes and 3x2 = 6 for each chroma plane.
  if (!whole(plane_layout::keep) || whole(plane_layout::crop)) {
    return;
  }
  d.layout = plane_layout::keep;
  say(watch, "%s %s %dx%d planes whole, as --odd=keep reads them: read so",
      files_text(input).c_str(), input.one_file ? "holds" : "hold",
      d.width.value, d.height.value);
}

void warn_about_odd_size(bool odd_width, bool odd_height, observer& watch) {
  if (odd_width) {
    watch.say("Warning: odd columns count, exceed ignored");
  }
  if (odd_height) {
    watch.say("Warning: odd rows count, exceed ignored");
  }
}

void hint_at_whole_frames(const run_input& input,
                          const conversion_request& d,
                          observer& watch) {
  // A Y4M header gives the size and form: nothing is left to guess.
  if (!input.lengths_known || input.y4m) {
    return;
  }
  const std::string fits = whole_frames_that_fit(
      input.lengths, input.one_file, d.width.value, d.height.value, d.layout,
      *d.format, size_in_name_of(input));
  // With no fitting size or form to offer, nothing is said.
  if (fits.empty()) {
    return;
  }
  const std::string size = size_text(d.width.value, d.height.value);
  say(watch, "Warning: %s %s no whole number of %s %s frames; %s %s",
      files_text(input).c_str(), input.one_file ? "is" : "are", size.c_str(),
      d.format->name, input.one_file ? "it fits" : "they fit", fits.c_str());
}

}  // namespace planejoin
