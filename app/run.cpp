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

namespace {

// Plane streams read in large blocks: whole-row reads then cost a copy
// from the stream's buffer instead of a system call per row. Chroma rows
// are half as long as luma rows, and the buffers stay small enough to share
// the cache with the rows and to keep a tall image's peak memory near a
// short one's.
constexpr std::size_t luma_buffer_size = std::size_t{64} * 1024;
constexpr std::size_t chroma_buffer_size = std::size_t{32} * 1024;

struct plane_file {
  std::string name;
  std::size_t buffer_size;
  std::FILE* stream = nullptr;
  std::unique_ptr<char[]> buffer;
};

// Tells the user, once per plane file, what it failed to deliver. Returns
// true when anything was missing, so the run can say the image is
// incomplete.
bool warn_about_shortfall(const char* progname,
                          const plane_file& plane,
                          const plane_shortfall& shortfall) {
  if (shortfall.bytes_missing == 0) {
    return false;
  }
  const auto missing = static_cast<unsigned long long>(shortfall.bytes_missing);
  const auto needed = static_cast<unsigned long long>(shortfall.bytes_needed);
  if (shortfall.read_error != 0) {
    std::fprintf(stderr,
                 "%s: Warning: %s: read error: %s; %llu of %llu bytes "
                 "missing\n",
                 progname, plane.name.c_str(),
                 std::strerror(shortfall.read_error), missing, needed);
  } else {
    std::fprintf(stderr,
                 "%s: Warning: %s: file ends early; %llu of %llu bytes "
                 "missing\n",
                 progname, plane.name.c_str(), missing, needed);
  }
  return true;
}

}  // namespace

void run(int argc, char** argv) {
  ppm_init(&argc, argv);
  const char* progname = pm_progname();

  const operand_decision operands = examine_operands(argc, argv);
  if (!operands.accepted) {
    pm_usage(usage_text);
  }

  const std::string base = argv[1];
  plane_file u{base + ".U", chroma_buffer_size, nullptr, {}};
  plane_file v{base + ".V", chroma_buffer_size, nullptr, {}};
  plane_file y{base + ".Y", luma_buffer_size, nullptr, {}};
  // All three opens are tried before any is judged; the message carries the
  // error of the last open that failed.
  int open_error = 0;
  for (plane_file* plane : {&u, &v, &y}) {
    plane->stream = std::fopen(plane->name.c_str(), "rb");
    if (plane->stream == nullptr) {
      open_error = errno;
    } else {
      plane->buffer.reset(new char[plane->buffer_size]);
      std::setvbuf(plane->stream, plane->buffer.get(), _IOFBF,
                   plane->buffer_size);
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

  ppm_writeppminit(stdout, width & ~1, height & ~1, 255, 0);
  if (width % 2 != 0 || height % 2 != 0) {
    // The header goes out before the warnings even where both streams share
    // one file.
    std::fflush(stdout);
  }
  if (width % 2 != 0) {
    std::fprintf(stderr, "%s: Warning: odd columns count, exceed ignored\n",
                 progname);
  }
  if (height % 2 != 0) {
    std::fprintf(stderr, "%s: Warning: odd rows count, exceed ignored\n",
                 progname);
  }

  const plane_read_report report = convert_planes(
      y.stream, u.stream, v.stream, width, height, operands.ccir601, stdout);
  pm_close(stdout);
  std::fclose(y.stream);
  std::fclose(u.stream);
  std::fclose(v.stream);

  // Once the image is out: one warning per plane that came short, each
  // evaluated on its own so none is skipped.
  bool incomplete = warn_about_shortfall(progname, y, report.y);
  incomplete = warn_about_shortfall(progname, u, report.u) || incomplete;
  incomplete = warn_about_shortfall(progname, v, report.v) || incomplete;
  std::exit(incomplete ? exit_image_incomplete : exit_image_written);
}
