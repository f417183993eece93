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
#include "lib/run/convert_frame.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/source/input.hpp"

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

}  // namespace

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
  d.program_name = pm_progname();
  result<run_input> opened = open_input(d);
  if (!opened) {
    pm_fatal_failure(opened.failure());
  }
  run_input& input = *opened;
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
  program_observer watch;
  read_odd_sizes_as_the_files_hold_them(input, d, watch);
  const result<image_geometry> measured =
      geometry_of(d.width.value, d.height.value, d.layout, d.form);
  if (!measured) {
    pm_fatal_failure(measured.failure());
  }
  const image_geometry& image = *measured;
  if (d.frames_many) {
    run_frames(decision, d, input, image, path);
  }
  status found = find_frame(input, d, image);
  if (found) {
    found = refuse_empty_planes(input, d, image);
  }
  if (!found) {
    pm_fatal_failure(found.failure());
  }
  end_frame(d, input, image, path, false);
}

void end_frame(const run_decision& d,
               run_input& input,
               const image_geometry& image,
               const conversion_path& path,
               bool one_of_many) {
  program_observer watch;
  const result<frame_outcome> outcome = convert_frame(
      d, d, input, image, path, plane_reading_setting(), one_of_many, watch);
  if (!outcome) {
    pm_fatal_failure(outcome.failure());
  }
  pm_exit(outcome->incomplete ? exit_image_incomplete : exit_image_written);
}
