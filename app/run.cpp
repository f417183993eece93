#include "app/run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/command_line.hpp"
#include "app/path_limit.hpp"
#include "app/plane_sizes.hpp"
#include "app/program_texts.hpp"
#include "convert/convert_planes.hpp"
#include "convert/image_geometry.hpp"
#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

struct plane_file {
  char* name = nullptr;  // the base name and the suffix
  std::FILE* stream = nullptr;
  int open_error = 0;
};

char* name_with_suffix(const char* base, const char* suffix) {
  const std::size_t length = std::strlen(base);
  auto* name = static_cast<char*>(pm_allocate(length + 3, 1));
  std::memcpy(name, base, length);
  std::memcpy(name + length, suffix, 3);
  return name;
}

// --help and --version answer on standard output; a failed write there must
// not pass as success.
[[noreturn]] void finish_answer() {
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

// Says why the operands were refused, then gives the usage report.
[[noreturn]] void refuse_operands(const run_decision& decision) {
  switch (decision.refusal) {
    case operand_refusal::count:
      pm_message("3 or 4 operands expected, %d given", decision.operand_count);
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
  pm_usage(usage_text);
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

// The plane files that could not be opened, each by name, a hint where the
// base name looks like a file name, and last the summary of the failure.
[[noreturn]] void report_open_failure(const char* base,
                                      const plane_file* const planes[3]) {
  int last_error = 0;
  for (int p = 0; p < 3; ++p) {
    if (planes[p]->stream == nullptr) {
      pm_message("%s: %s", planes[p]->name,
                 std::strerror(planes[p]->open_error));
      last_error = planes[p]->open_error;
    }
  }
  const std::size_t length = std::strlen(base);
  struct stat existing;
  if (length >= 2 && base[length - 2] == '.' &&
      std::strchr("YUV", base[length - 1]) != nullptr) {
    pm_message(
        "'%s': give the base name without the .%c, as in '%.*s'; .Y, .U and "
        ".V are added to it",
        base, base[length - 1], static_cast<int>(length - 2), base);
  } else if (stat(base, &existing) == 0) {
    pm_message(
        "'%s' names an existing file: give the base name that .Y, .U and .V "
        "are added to (pic for pic.Y, pic.U and pic.V)",
        base);
  }
  errno = last_error;
  std::perror("error opening input files");
  pm_exit(exit_failure);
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
               plane.name, std::strerror(shortfall.read_error), missing,
               needed);
  } else {
    pm_message("Warning: %s: file ends early; %llu of %llu bytes missing%s",
               plane.name, missing, needed, hint.c_str());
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
      plane.name, static_cast<unsigned long long>(shortfall.samples_over),
      shortfall.samples_over == 1 ? "sample" : "samples", largest, bits,
      hint.c_str());
  return true;
}

// The length of a plane that is a regular file; pipes, FIFOs and devices
// have none to tell.
std::optional<std::uint64_t> regular_length(std::FILE* stream) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

// The sizes that would use the plane files exactly, as their lengths tell,
// for a run where a plane came short.
std::string fits_of(const plane_file* const planes[3],
                    const run_decision& decision) {
  plane_lengths lengths;
  std::optional<std::uint64_t>* of_plane[3] = {&lengths.y, &lengths.u,
                                               &lengths.v};
  for (int p = 0; p < 3; ++p) {
    *of_plane[p] = regular_length(planes[p]->stream);
  }
  return sizes_that_fit(lengths, decision.width.value, decision.height.value,
                        decision.layout, decision.form,
                        decision.format->bits == 8 &&
                                decision.format->chroma == chroma_layout::yuv420
                            ? "I420"
                            : decision.format->name);
}

}  // namespace

void run(int argc, char** argv, const conversion_path& fastest) {
  ppm_init(&argc, argv);
  const conversion_path& path = path_within_limit(fastest);
  const run_decision decision = decide_run(argc, argv);
  switch (decision.request) {
    case run_request::help:
      std::printf("usage: %s %s\n%s", pm_progname(), usage_text, help_text);
      finish_answer();
    case run_request::version:
      std::fputs(version_text, stdout);
      finish_answer();
    case run_request::refused:
      refuse_operands(decision);
    case run_request::convert:
      break;
  }

  const char* base = decision.base;
  plane_file u{name_with_suffix(base, ".U")};
  plane_file v{name_with_suffix(base, ".V")};
  plane_file y{name_with_suffix(base, ".Y")};
  // All three opens are tried before any is judged.
  const plane_file* const in_open_order[3] = {&u, &v, &y};
  for (plane_file* plane : {&u, &v, &y}) {
    errno = 0;
    plane->stream = std::fopen(plane->name, "rb");
    if (plane->stream == nullptr) {
      plane->open_error = errno != 0 ? errno : EIO;
    } else {
      // The conversion reads in large blocks of its own, straight from the
      // file: a stream buffer would only add a copy.
      std::setvbuf(plane->stream, nullptr, _IONBF, 0);
    }
  }
  if (u.stream == nullptr || v.stream == nullptr || y.stream == nullptr) {
    report_open_failure(base, in_open_order);
  }

  const bool bad_width =
      report_dimension("width", decision.width_text, decision.width);
  const bool bad_height =
      report_dimension("height", decision.height_text, decision.height);
  if (bad_width || bad_height) {
    pm_usage(usage_text);
  }
  const std::int32_t width = decision.width.value;
  const std::int32_t height = decision.height.value;
  const image_geometry image =
      geometry_of(width, height, decision.layout, decision.form);
  // Only a dimension the chroma is subsampled in is cropped.
  const bool odd_width = image.columns != width;
  const bool odd_height = image.rows != height;

  // All the memory of the conversion before the header, so a run that
  // cannot have it leaves standard output empty.
  conversion_workspace workspace(image, path, stdout);
  ppm_writeppminit(workspace.output(), image.columns, image.rows,
                   (1 << image.form.output_bits) - 1);
  if (odd_width || odd_height) {
    // The header goes out before the warnings even where both streams share
    // one file.
    workspace.output().flush();
  }
  if (odd_width) {
    pm_message("Warning: odd columns count, exceed ignored");
  }
  if (odd_height) {
    pm_message("Warning: odd rows count, exceed ignored");
  }

  const plane_read_report report =
      convert_planes(workspace, y.stream, u.stream, v.stream, decision.how);
  // Where a plane came short, the sizes the files' lengths fit, while the
  // files are open.
  const plane_file* const planes[3] = {&y, &u, &v};
  const bool short_plane =
      report.y.bytes_missing + report.u.bytes_missing + report.v.bytes_missing >
      0;
  const std::string fits = short_plane ? fits_of(planes, decision) : "";
  pm_close(workspace.output());
  std::fclose(y.stream);
  std::fclose(u.stream);
  std::fclose(v.stream);

  // Once the image is out: one warning per plane that came short, each
  // evaluated on its own so none is skipped.
  bool incomplete = warn_about_shortfall(y, report.y, fits);
  incomplete = warn_about_shortfall(u, report.u, fits) || incomplete;
  incomplete = warn_about_shortfall(v, report.v, fits) || incomplete;
  const std::int32_t bits = decision.form.sample_bits;
  incomplete = warn_about_over_range(y, report.y, bits) || incomplete;
  incomplete = warn_about_over_range(u, report.u, bits) || incomplete;
  incomplete = warn_about_over_range(v, report.v, bits) || incomplete;
  pm_exit(incomplete ? exit_image_incomplete : exit_image_written);
}
