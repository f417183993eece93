#include "app/run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/operands.hpp"
#include "convert/convert_planes.hpp"
#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

struct plane_file {
  std::string name;
  std::FILE* stream = nullptr;
};

// Tells the user, once per plane file, what it failed to deliver. Returns
// true when anything was missing, so the run can say the image is
// incomplete.
bool warn_about_shortfall(const plane_file& plane,
                          const plane_shortfall& shortfall) {
  if (shortfall.bytes_missing == 0) {
    return false;
  }
  const auto missing = static_cast<unsigned long long>(shortfall.bytes_missing);
  const auto needed = static_cast<unsigned long long>(shortfall.bytes_needed);
  if (shortfall.read_error != 0) {
    pm_message("Warning: %s: read error: %s; %llu of %llu bytes missing",
               plane.name.c_str(), std::strerror(shortfall.read_error), missing,
               needed);
  } else {
    pm_message("Warning: %s: file ends early; %llu of %llu bytes missing",
               plane.name.c_str(), missing, needed);
  }
  return true;
}

// Standard output's stdio buffer. The plain path writes its rows through
// stdio, and a large buffer makes that one write per 128 KiB instead of one
// per 4 KiB; the fast path writes blocks of its own and leaves this buffer
// the header alone, so only a page of it is ever touched.
alignas(64) char output_buffer[128 * 1024];

}  // namespace

void run(int argc, char** argv) {
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  ppm_init(&argc, argv);

  const operand_decision operands = examine_operands(argc, argv);
  if (!operands.accepted) {
    pm_usage(usage_text);
  }

  const std::string base = argv[1];
  plane_file u{base + ".U"};
  plane_file v{base + ".V"};
  plane_file y{base + ".Y"};
  // All three opens are tried before any is judged; the message carries the
  // error of the last open that failed.
  int open_error = 0;
  for (plane_file* plane : {&u, &v, &y}) {
    plane->stream = std::fopen(plane->name.c_str(), "rb");
    if (plane->stream == nullptr) {
      open_error = errno;
    } else {
      // The conversion reads in large blocks of its own, straight from the
      // file: a stream buffer would only add a copy.
      std::setvbuf(plane->stream, nullptr, _IONBF, 0);
    }
  }
  if (u.stream == nullptr || v.stream == nullptr || y.stream == nullptr) {
    errno = open_error;
    std::perror("error opening input files");
    std::exit(exit_failure);
  }

  const std::optional<image_size> size = accept_dimensions(argv[2], argv[3]);
  if (!size) {
    pm_usage(usage_text);
  }
  const std::int32_t width = size->width;
  const std::int32_t height = size->height;

  // All the memory of the conversion before the header, so a run that
  // cannot have it leaves standard output empty.
  conversion_workspace workspace(width, height, stdout);
  ppm_writeppminit(stdout, width & ~1, height & ~1, 255, 0);
  if (width % 2 != 0 || height % 2 != 0) {
    // The header goes out before the warnings even where both streams share
    // one file.
    std::fflush(stdout);
  }
  if (width % 2 != 0) {
    pm_message("Warning: odd columns count, exceed ignored");
  }
  if (height % 2 != 0) {
    pm_message("Warning: odd rows count, exceed ignored");
  }

  const plane_read_report report =
      convert_planes(workspace, y.stream, u.stream, v.stream, operands.ccir601);
  pm_close(stdout);
  std::fclose(y.stream);
  std::fclose(u.stream);
  std::fclose(v.stream);

  // Once the image is out: one warning per plane that came short, each
  // evaluated on its own so none is skipped.
  bool incomplete = warn_about_shortfall(y, report.y);
  incomplete = warn_about_shortfall(u, report.u) || incomplete;
  incomplete = warn_about_shortfall(v, report.v) || incomplete;
  std::exit(incomplete ? exit_image_incomplete : exit_image_written);
}
