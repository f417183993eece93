#include "app/run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/command_line.hpp"
#include "app/frame_runs.hpp"
#include "app/path_limit.hpp"
#include "app/program_name.hpp"
#include "app/program_texts.hpp"
#include "app/reading_setting.hpp"
#include "app/run_end.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/sinks/image_file.hpp"
#include "lib/sinks/png_output.hpp"
#include "lib/sinks/png_stream.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/source/input_files.hpp"
#include "lib/source/plane_sizes.hpp"
#include "lib/stages/convert_planes.hpp"

namespace {

// --help and --version answer on standard output; a failed write there must
// not pass as success.
// `written` is what printing the answer returned, and `error` the errno it
// left: an answer longer than the stream's buffer fails while it is printed.
[[noreturn]] void finish_answer(int written, int error) {
  if (written < 0) {
    pm_fatal_errno("error writing to standard output", error);
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    pm_fatal_errno("error writing to standard output", errno);
  }
  pm_exit(exit_image_written);
}

// Where the studio-range option stands before the last operand, says so
// and shows the command line with it last. False when it does not.
bool name_misplaced_option(const run_decision& decision) {
  const char* const* operands = decision.operands;
  for (int i = 0; i < 3; ++i) {
    if (std::strncmp(operands[i], "-c", 2) == 0) {
      std::string in_order;
      for (int j = 0; j < 4; ++j) {
        if (j != i) {
          in_order += std::string(" ") + operands[j];
        }
      }
      pm_message(
          "'%s' goes last, after the base name, width and height: %s%s %s",
          operands[i], pm_progname(), in_order.c_str(), operands[i]);
      return true;
    }
  }
  return false;
}

// The usage report: each form of the command line, then every option.
[[noreturn]] void usage() {
  const std::string text = std::string(usage_text) +
                           "\n   or: " + pm_progname() + " " +
                           usage_one_file_text + "\n" + usage_options();
  pm_usage(text.c_str());
}

// Says why the operands were refused, then gives the usage report.
[[noreturn]] void refuse_operands(const run_decision& decision) {
  switch (decision.refusal) {
    case operand_refusal::count:
      if (decision.one_file) {
        pm_message("1 to 4 operands expected, %d given",
                   decision.operand_count);
      } else {
        pm_message("3 or 4 operands expected, %d given",
                   decision.operand_count);
      }
      break;
    case operand_refusal::unknown_option:
      pm_message("'%s' is no option of %s; it knows %s",
                 decision.refused_operand, pm_progname(),
                 known_options().c_str());
      break;
    case operand_refusal::option_flag:
      pm_message("'%s': --%s takes no value", decision.refused_operand,
                 decision.refused_option->name);
      break;
    case operand_refusal::range_conflict:
      pm_message(
          "'%s' asks for studio range and '%s' for full range: give one of "
          "them",
          decision.refused_operand, decision.range_argument);
      break;
    case operand_refusal::one_file_form:
      pm_message(
          "'%s': %s planes are read from one file (luma, then the chroma "
          "interleaved): give its name ending in .yuv, or --one-file before "
          "it",
          decision.refused_operand, decision.format->name);
      break;
    case operand_refusal::output_format:
      pm_message(
          "'%s': planejoin writes PPM images (names ending in .ppm or .pnm) "
          "and PNG images (.png); give one of those, or a name with no "
          "extension and --format=ppm or png",
          decision.refused_operand);
      break;
    case operand_refusal::format_conflict:
      pm_message("'%s' asks for %s and '%s' for %s: give one of them",
                 decision.image_argument,
                 decision.image == image_type::png ? "PNG" : "PPM",
                 decision.refused_operand,
                 decision.image == image_type::png ? "PPM" : "PNG");
      break;
    case operand_refusal::frames_output:
      pm_message(
          "'%s' writes each frame to a file of its own: give --output a name "
          "with the frame's number in it, such as --output=frame%%04d.png",
          decision.refused_operand);
      break;
    case operand_refusal::frame_number:
      pm_message(
          "'%s': a name for many frames holds the frame's number once, as "
          "%%d or %%04d (and %%%% for a percent sign)",
          decision.refused_operand);
      break;
    case operand_refusal::half_size:
      pm_message(
          "'%s': give the width and the height after '%s', or neither for a "
          "Y4M file, whose header gives them",
          decision.refused_operand, decision.operands[0]);
      break;
    case operand_refusal::option_value:
      pm_message("'%s': --%s takes %s", decision.refused_operand,
                 decision.refused_option->name,
                 accepted_values(*decision.refused_option).c_str());
      break;
    case operand_refusal::option_alone:
      pm_message("'%s' needs a value after '=': %s", decision.refused_operand,
                 accepted_values(*decision.refused_option).c_str());
      break;
    case operand_refusal::option:
      if (!name_misplaced_option(decision)) {
        pm_message(
            "'%s': only an operand beginning with -c is an option here, and "
            "it comes last",
            decision.refused_operand);
      }
      break;
    case operand_refusal::full_range_form:
      pm_message(
          "'%s': %s planes are full range and take no studio-range "
          "expansion; leave %s off, or give the planes' own form with "
          "--pix-fmt",
          decision.refused_operand, decision.format->name,
          decision.refused_operand);
      break;
    case operand_refusal::none:
      break;
  }
  if (const std::string nearest = nearest_known(decision); !nearest.empty()) {
    pm_message("did you mean %s?", nearest.c_str());
  }
  usage();
}

// Says what is wrong with a width or height; false when nothing is.
bool report_dimension(const char* what,
                      const char* text,
                      const dimension_reading& reading) {
  switch (reading.fault) {
    case dimension_fault::none:
      return false;
    case dimension_fault::zero:
    case dimension_fault::negative:
      pm_message("%s '%s' reads as %d; give a number from 1 to 2147483647",
                 what, text, reading.value);
      return true;
    case dimension_fault::outside:
      pm_message("%s '%s' is outside 1 to 2147483647", what, text);
      return true;
  }
  return true;
}

// Tells the user, once per plane file, what it failed to deliver. Returns
// true when anything was missing, so the run can say the image is
// incomplete.
bool warn_about_shortfall(const plane_file& plane,
                          const plane_shortfall& shortfall,
                          const std::string& fits) {
  if (shortfall.bytes_missing == 0) {
    return false;
  }
  const auto missing = static_cast<unsigned long long>(shortfall.bytes_missing);
  const auto needed = static_cast<unsigned long long>(shortfall.bytes_needed);
  const std::string hint = fits.empty() ? "" : "; it fits " + fits;
  if (shortfall.read_error != 0) {
    pm_message("Warning: %s: read error: %s; %llu of %llu bytes missing",
               plane.name.c_str(), std::strerror(shortfall.read_error), missing,
               needed);
  } else {
    pm_message("Warning: %s: file ends early; %llu of %llu bytes missing%s",
               plane.name.c_str(), missing, needed, hint.c_str());
  }
  return true;
}

// Tells the user, once per plane file, of samples above the depth's largest
// value. Returns true when there were any, so the run can say the image
// does not show what the files hold.
bool warn_about_over_range(const plane_file& plane,
                           const plane_shortfall& shortfall,
                           std::int32_t bits) {
  if (shortfall.samples_over == 0) {
    return false;
  }
  const unsigned largest = (1u << bits) - 1;
  const unsigned high_step = 1u << (16 - bits);
  std::string hint;
  if ((shortfall.bits_seen & (high_step - 1)) == 0) {
    hint = "; every sample is a multiple of " + std::to_string(high_step) +
           ", as where the value is in the high bits (p010 and the like)";
  }
  pm_message(
      "Warning: %s: %llu %s above %u, the largest %d-bit value, limited to "
      "it%s",
      plane.name.c_str(),
      static_cast<unsigned long long>(shortfall.samples_over),
      shortfall.samples_over == 1 ? "sample" : "samples", largest, bits,
      hint.c_str());
  return true;
}

// Where samples that keep their value in the high bits (p010) all have it
// in the low bits instead, as in yuv420p10le, says so once per plane file:
// the image, though as the form says, is then nearly black.
void hint_at_low_values(const plane_file& plane,
                        const plane_shortfall& shortfall,
                        const run_decision& decision) {
  const std::int32_t bits = decision.form.sample_bits;
  if (!decision.form.high_bits || bits >= 16 || shortfall.bits_seen == 0 ||
      (shortfall.bits_seen >> bits) != 0) {
    return;
  }
  pm_message(
      "Warning: %s: every sample is below %u, as where the value is in the "
      "low bits (yuv420p%dle and the like), not the high bits of %s",
      plane.name.c_str(), 1u << bits, bits, decision.format->name);
}

// The number of bits that holds `bits` (0 for none).
int bit_length(std::uint32_t bits) {
  int length = 0;
  for (; bits != 0; bits >>= 1) {
    ++length;
  }
  return length;
}

// The depth of the forms the table has that is `bits` or the least above.
std::int32_t listed_depth_from(chroma_layout chroma, std::int32_t bits) {
  for (std::int32_t depth = bits; depth <= 16; ++depth) {
    if (planar_form(chroma, depth) != nullptr) {
      return depth;
    }
  }
  return 0;
}

// Where the samples show that the form given is the wrong depth, says so
// with the form that fits, once for the files. True when it did: the
// image, though converted as asked, is not the picture.
//
// Two-byte samples read as one byte (10-bit planes without --pix-fmt):
// in every plane, the bytes of one place (the high bytes) of the first
// block read are all below 2^(N-8), N of 9 to 12, those of the chroma not
// all zero, and the files hold whole frames of the N-bit form. No 8-bit
// picture does that: every second U and V sample below 16 would need Cb
// and Cr both near their least at once, which no colour has.
//
// Samples of a deep form that all fit a depth two or more bits smaller
// (10-bit planes given as 12 or 16-bit): no picture of the form given can
// have luma below a quarter of its range and chroma below a quarter too,
// for chroma that far below its centre needs a luma above a quarter.
bool warn_about_depth(const run_input& input,
                      const run_decision& d,
                      const plane_read_report& report) {
  const plane_shortfall* const planes[3] = {&report.y, &report.u, &report.v};
  const std::string files = files_text(input);
  const chroma_layout chroma = d.form.chroma;
  if (d.form.sample_bits == 8) {
    // The high bytes are the bytes of one place in every plane: the place
    // whose bytes need the fewest bits, where the chroma's are not all
    // zero (chroma lies about its centre, whose high byte is not).
    struct place {
      int chroma_bits = 0;
      int bits = 0;
    } even, odd;
    for (const plane_shortfall* p : planes) {
      if (!p->first_block_read) {
        return false;
      }
      const bool is_chroma = p != &report.y;
      for (auto [at, byte_bits] : {std::pair{&even, p->first_even_bits},
                                   std::pair{&odd, p->first_odd_bits}}) {
        const int bits = bit_length(byte_bits);
        at->bits = std::max(at->bits, bits);
        if (is_chroma) {
          at->chroma_bits = std::max(at->chroma_bits, bits);
        }
      }
    }
    int high_bits = 99;
    for (const place& p : {even, odd}) {
      if (p.chroma_bits > 0) {
        high_bits = std::min(high_bits, p.bits);
      }
    }
    const std::int32_t depth =
        listed_depth_from(chroma, std::max(9, 8 + high_bits));
    if (depth == 0 || depth > 12 || !input.lengths_known ||
        !holds_whole_frames(input.lengths, input.one_file, d.width.value,
                            d.height.value, d.layout,
                            *planar_form(chroma, depth))) {
      return false;
    }
    pm_message(
        "Warning: %s %s like %d-bit samples of two bytes, not 8-bit ones: "
        "every second byte is below %u; give --pix-fmt=%s",
        files.c_str(), input.one_file ? "looks" : "look", depth,
        1u << (depth - 8), planar_form(chroma, depth)->name);
    return true;
  }
  if (d.form.high_bits || input.y4m || d.form.sample_bits < 12) {
    return false;
  }
  std::uint32_t all = 0;
  for (const plane_shortfall* p : planes) {
    all |= p->bits_seen;
  }
  const std::int32_t depth =
      listed_depth_from(chroma, std::max(9, bit_length(all)));
  if (all == 0 || depth == 0 || depth > d.form.sample_bits - 2) {
    return false;
  }
  pm_message(
      "Warning: %s %s no sample above %u, which no %d-bit picture can: "
      "%s like %d-bit samples; give --pix-fmt=%s",
      files.c_str(), input.one_file ? "holds" : "hold",
      (1u << bit_length(all)) - 1, d.form.sample_bits,
      input.one_file ? "it looks" : "they look", depth,
      planar_form(chroma, depth)->name);
  return true;
}

// The sizes that would use the plane files exactly, as their lengths tell,
// for a run where a plane came short.
std::string fits_of(const run_input& input, const run_decision& decision) {
  if (input.one_file) {
    return "";
  }
  return sizes_that_fit(
      input.lengths, decision.width.value, decision.height.value,
      decision.layout, decision.form,
      decision.format->bits == 8 && halves_rows(decision.format->chroma)
          ? "I420"
          : decision.format->name);
}

}  // namespace

// Plane files that hold no byte at all (a recipe's ffmpeg step that found
// no frame) are nothing to convert: status 1 and no image, as a one-file
// input of no byte. Pipes are asked for a byte, which is put back.
static void refuse_empty_planes(run_input& input,
                                const run_decision& d,
                                const image_geometry& image) {
  if (input.one_file || d.frame || image.luma_bytes == 0) {
    return;
  }
  const std::optional<std::uint64_t>* lengths[3] = {
      &input.lengths.y, &input.lengths.u, &input.lengths.v};
  plane_file* planes[3] = {&input.y, &input.u, &input.v};
  for (int p = 0; p < 3; ++p) {
    if (*lengths[p]) {
      if (**lengths[p] != 0) {
        return;
      }
      continue;
    }
    std::FILE* stream = planes[p]->stream;
    const int c = std::fgetc(stream);
    if (c != EOF) {
      std::ungetc(c, stream);
      return;
    }
    if (std::ferror(stream)) {
      // A read error is the plane's to report as it is read.
      std::clearerr(stream);
      return;
    }
  }
  pm_message("%s", frame_past_the_end(input, 0, 0, d, image).c_str());
  pm_exit(exit_failure);
}

// Plane files of an odd size as most tools write them (luma rows of W
// samples, chroma rounded up), which hold whole frames so and none of the
// crop layout, are read so, and the run says it on a line of its own.
// Where the sizes fit the crop layout, or say nothing, or --odd is given,
// the layout stays as it is.
static void read_odd_sizes_as_the_files_hold_them(const run_input& input,
                                                  run_decision& d) {
  const bool odd_width =
      halves_columns(d.form.chroma) && d.width.value % 2 != 0;
  const bool odd_height = halves_rows(d.form.chroma) && d.height.value % 2 != 0;
  if (d.layout_given || input.one_file || !(odd_width || odd_height) ||
      d.layout != plane_layout::crop) {
    return;
  }
  const auto whole = [&](plane_layout layout) {
    return holds_whole_frames(input.lengths, false, d.width.value,
                              d.height.value, layout, *d.format);
  };
  if (!whole(plane_layout::keep) || whole(plane_layout::crop)) {
    return;
  }
  d.layout = plane_layout::keep;
  pm_message("%s hold %dx%d planes whole, as --odd=keep reads them: read so",
             files_text(input).c_str(), d.width.value, d.height.value);
}

// The odd-size warnings, once a run.
void warn_about_odd_size(bool odd_width, bool odd_height) {
  if (odd_width) {
    pm_message("Warning: odd columns count, exceed ignored");
  }
  if (odd_height) {
    pm_message("Warning: odd rows count, exceed ignored");
  }
}

// Where the files are longer than the frame asked for but no whole number
// of frames, what would use them whole, on a warning line of its own.
void hint_at_whole_frames(const run_input& input,
                          const run_decision& decision) {
  // A Y4M header gives the size and form: nothing is left to guess.
  if (!input.lengths_known || input.y4m) {
    return;
  }
  const std::string fits = whole_frames_that_fit(
      input.lengths, input.one_file, decision.width.value,
      decision.height.value, decision.layout, *decision.format);
  if (fits.empty()) {
    return;
  }
  const std::string size = std::to_string(decision.width.value) + "x" +
                           std::to_string(decision.height.value);
  pm_message("Warning: %s %s no whole number of %s %s frames; %s %s",
             files_text(input).c_str(), input.one_file ? "is" : "are",
             size.c_str(), decision.format->name,
             input.one_file ? "it fits" : "they fit", fits.c_str());
}

void run(int argc, char** argv, const conversion_path& fastest) {
  ppm_init(&argc, argv);
  // A write past a file-size limit (ulimit -f) then fails with EFBIG like
  // any other failed write, instead of killing the process with its
  // temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  const conversion_path& path = path_within_limit(fastest);
  plane_reading_setting();  // a value it does not know ends the run here
  const run_decision decision = decide_run(argc, argv);
  switch (decision.request) {
    case run_request::help: {
      errno = 0;
      const int written = std::printf(
          "usage: %s %s\n   or: %s %s\n%s\n%s%s%s", pm_progname(), usage_text,
          pm_progname(), usage_one_file_text, usage_options().c_str(),
          help_before_options, options_help().c_str(), help_after_options);
      finish_answer(written, errno);
    }
    case run_request::version: {
      errno = 0;
      const int written = std::fputs(version_text, stdout);
      finish_answer(written, errno);
    }
    case run_request::refused:
      refuse_operands(decision);
    case run_request::convert:
      break;
  }

  run_decision d = decision;
  run_input input = open_input(d);
  if (input.not_one_file) {
    // Neither plane files' operands nor a Y4M stream: refused for its
    // operand count, as ever.
    run_decision counted = decision;
    counted.one_file = false;
    counted.refusal = operand_refusal::count;
    refuse_operands(counted);
  }
  const bool bad_width = report_dimension("width", d.width_text, d.width);
  const bool bad_height = report_dimension("height", d.height_text, d.height);
  if (bad_width || bad_height) {
    usage();
  }
  read_odd_sizes_as_the_files_hold_them(input, d);
  const image_geometry image =
      geometry_of(d.width.value, d.height.value, d.layout, d.form);
  if (d.frames_many) {
    run_frames(decision, d, input, image, path);
  }
  find_frame(input, d, image);
  refuse_empty_planes(input, d, image);
  convert_frame(d, input, image, path, false);
}

void convert_frame(const run_decision& d,
                   run_input& input,
                   const image_geometry& image,
                   const conversion_path& path,
                   bool one_of_many) {
  // Only a dimension the chroma is subsampled in is cropped.
  const bool odd_width = image.columns != d.width.value;
  const bool odd_height = image.rows != d.height.value;

  // The image goes whole or not at all into a named file, or to standard
  // output.
  const bool to_file = d.output != nullptr && std::strcmp(d.output, "-") != 0;
  std::optional<image_file> file;
  if (to_file) {
    file.emplace(d.output);
  }
  // All the memory of the conversion before the header, so a run that
  // cannot have it leaves standard output empty.
  conversion_workspace workspace(image, path, to_file ? file->stream() : stdout,
                                 plane_reading_setting());
  const int maxval = (1 << image.form.output_bits) - 1;
  // PNG through the program's own writer on ISA-L's deflate at the fastest
  // setting, through libpng and zlib where they make the smaller files.
  std::optional<png_writer> png;
  std::optional<png_encoder> png_by_libpng;
  if (d.image == image_type::png && d.effort == png_effort::fast) {
    png.emplace(workspace.output().file(), image.columns, image.rows, maxval);
    workspace.output().encode_with(&*png);
  } else if (d.image == image_type::png) {
    png_by_libpng.emplace(workspace.output().file(), image.columns, image.rows,
                          maxval, d.effort);
    workspace.output().encode_with(&*png_by_libpng);
  } else {
    ppm_writeppminit(workspace.output(), image.columns, image.rows, maxval);
  }
  if (!one_of_many && (odd_width || odd_height)) {
    // The header goes out before the warnings even where both streams share
    // one file.
    workspace.output().flush();
  }
  if (!one_of_many) {
    warn_about_odd_size(odd_width, odd_height);
  }

  const plane_read_report report = convert_planes(
      workspace, input.y.stream, input.u.stream, input.v.stream, d.how);
  // Where a plane came short, the sizes the files' lengths fit.
  const bool short_plane =
      report.y.bytes_missing + report.u.bytes_missing + report.v.bytes_missing >
      0;
  const std::string fits = short_plane ? fits_of(input, d) : "";
  if (png) {
    workspace.output().flush();
    png->finish();
  }
  if (png_by_libpng) {
    workspace.output().flush();
    png_by_libpng->finish();
  }
  if (to_file) {
    file->commit(workspace.output());
  } else {
    pm_close(workspace.output());
  }
  close_input(input);

  // Once the image is out: one warning per plane that came short, each
  // evaluated on its own so none is skipped.
  const plane_file* const planes[3] = {&input.y, &input.u, &input.v};
  const plane_shortfall* const reports[3] = {&report.y, &report.u, &report.v};
  const int plane_count = d.form.order == chroma_order::planar ? 3 : 2;
  bool incomplete = false;
  for (int p = 0; p < plane_count; ++p) {
    incomplete =
        warn_about_shortfall(*planes[p], *reports[p], fits) || incomplete;
  }
  for (int p = 0; p < plane_count; ++p) {
    incomplete =
        warn_about_over_range(*planes[p], *reports[p], d.form.sample_bits) ||
        incomplete;
    hint_at_low_values(*planes[p], *reports[p], d);
  }
  if (!short_plane && d.form.order == chroma_order::planar) {
    incomplete = warn_about_depth(input, d, report) || incomplete;
  }
  if (!short_plane && !one_of_many) {
    hint_at_whole_frames(input, d);
  }
  pm_exit(incomplete ? exit_image_incomplete : exit_image_written);
}
