#include <cerrno>
#include <cstdio>

#include "lib/sinks/pack_pixels.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/support/storage.hpp"
#include "platform/pipe_widening.hpp"

namespace planejoin {

void ppm_writeppminit(ppm_sink& out, int cols, int rows, int maxval) {
  if (out.file() != nullptr) {
    widen_pipe(fileno(out.file()));
  }
  // The longest header (three numbers of 11 characters) fits; a format
  // that would not is a fault of this program, never written cut short.
  char header[64];
  const int length = std::snprintf(header, sizeof header, "P6\n%d %d\n%d\n",
                                   cols, rows, maxval);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof header) {
    internal_fault("the image header does not fit its %zu bytes",
                   sizeof header);
  }
  out.write(header, static_cast<std::size_t>(length));
}

void ppm_writeppmrow(ppm_sink& out, const pixel* row, int cols, int maxval) {
  const bool wide = maxval > 255;
  const std::size_t pixel_bytes = wide ? 6 : 3;
  auto left = static_cast<std::size_t>(cols > 0 ? cols : 0);
  while (left > 0) {
    const std::size_t count =
        left < ppm_row_piece_pixels ? left : ppm_row_piece_pixels;
    unsigned char* room = out.room(pixel_bytes * count);
    if (wide) {
      pack_wide_pixels(row, count, room);
    } else {
      pack_pixels(row, count, room);
    }
    out.put(pixel_bytes * count);
    row += count;
    left -= count;
  }
}

status pm_close(ppm_sink& out) {
  out.flush();
  if (out.in_memory()) {
    return {};
  }
  std::FILE* file = out.file();
  if (out.failed()) {
    std::fclose(file);
    return out.failure();
  }
  errno = 0;
  if (std::fflush(file) != 0) {
    const int error = errno;
    std::fclose(file);
    return image_write_failure(error);
  }
  if (std::ferror(file)) {
    // A failure earlier, of a write not made here; its reason is gone.
    std::fclose(file);
    return image_write_failure(0);
  }
  errno = 0;
  if (std::fclose(file) != 0) {
    return image_write_failure(errno);
  }
  return {};
}

}  // namespace planejoin
