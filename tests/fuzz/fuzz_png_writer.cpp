// Fuzz target for the PNG writer: the input's first bytes give a width (1
// to 64), a height (1 to 64) and a depth (8 to 16 bits), the rest the
// image's samples (repeated as needed, limited to the depth) and the
// lengths of the pieces they are handed over in. What must always hold:
// libpng reads the PNG back without complaint, with the size, depth and
// sBIT the image has, and every sample as written, widened where the depth
// is between 8 and 16 bits.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/sinks/png_stream.hpp"

using namespace planejoin;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

struct source {
  const std::string* data;
  std::size_t at;
};

[[noreturn]] void refused(png_structp, png_const_charp message) {
  std::fprintf(stderr, "libpng: %s\n", message);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  const int bits = 8 + data[2] % 9;
  const int maxval = (1 << bits) - 1;
  const std::size_t sample = bits > 8 ? 2 : 1;
  const std::uint8_t* rest = data + 3;
  const std::size_t rest_size = size - 3;
  std::vector<std::uint8_t> image(3 * sample * width * height);
  for (std::size_t i = 0; i < image.size(); i += sample) {
    unsigned value = rest[i % rest_size];
    if (sample == 2) {
      value = (value << 8 | rest[(i + 1) % rest_size]) & unsigned(maxval);
      image[i] = static_cast<std::uint8_t>(value >> 8);
      image[i + 1] = static_cast<std::uint8_t>(value);
    } else {
      image[i] = static_cast<std::uint8_t>(value);
    }
  }
  char* bytes = nullptr;
  std::size_t written = 0;
  std::FILE* out = open_memstream(&bytes, &written);
  {
    png_writer writer(out, width, height, maxval);
    if (!writer.start().ok()) {
      std::abort();
    }
    std::size_t k = 0;
    for (std::size_t at = 0; at < image.size(); ++k) {
      const std::size_t piece = std::min<std::size_t>(
          image.size() - at, 1 + rest[k % rest_size] * 7u);
      if (!writer.take(image.data() + at, piece).ok()) {
        std::abort();
      }
      at += piece;
    }
    if (!writer.finish().ok()) {
      std::abort();
    }
  }
  std::fclose(out);
  const std::string png(bytes, written);
  std::free(bytes);

  png_structp reader =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, refused, nullptr);
  png_infop info = png_create_info_struct(reader);
  source from{&png, 0};
  png_set_read_fn(reader, &from, [](png_structp p, png_bytep to, size_t n) {
    auto* s = static_cast<source*>(png_get_io_ptr(p));
    check(s->at + n <= s->data->size(), "libpng reads past the end");
    std::memcpy(to, s->data->data() + s->at, n);
    s->at += n;
  });
  png_read_info(reader, info);
  check(png_get_image_width(reader, info) == unsigned(width), "width");
  check(png_get_image_height(reader, info) == unsigned(height), "height");
  check(png_get_bit_depth(reader, info) == (bits > 8 ? 16 : 8), "depth");
  png_color_8p significant = nullptr;
  const bool has_sbit = png_get_sBIT(reader, info, &significant) != 0;
  check(has_sbit == (bits != 8 && bits != 16), "sBIT where the depth is odd");
  check(!has_sbit || significant->red == bits, "sBIT's depth");
  const std::size_t row_bytes = png_get_rowbytes(reader, info);
  std::vector<std::uint8_t> rows(row_bytes * height);
  std::vector<png_bytep> pointers;
  for (int r = 0; r < height; ++r) {
    pointers.push_back(rows.data() + row_bytes * r);
  }
  png_read_image(reader, pointers.data());
  png_read_end(reader, nullptr);
  png_destroy_read_struct(&reader, &info, nullptr);
  std::vector<std::uint8_t> widened(image.size());
  png_row_samples(image.data(), image.size(), bits, widened.data());
  check(rows == widened, "every sample as written");
  return 0;
}
