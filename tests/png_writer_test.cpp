// The PNG writer of the program's own, read back by libpng: every image it
// writes decodes to the rows it was given (deeper samples widened by
// repeating their top bits, with sBIT giving their depth), at 8 and 16
// bits and the depths between, of one row, one column and more, the rows
// handed over in pieces of any length.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/sinks/png_stream.hpp"

namespace {

struct decoded {
  int width = 0;
  int height = 0;
  int depth = 0;
  int colour = 0;
  int significant = 0;  // sBIT's, or 0 without it
  std::vector<std::uint8_t> rows;
};

struct reader_state {
  const std::string* data;
  std::size_t at;
};

decoded read_png(const std::string& data) {
  decoded d;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng refused the image";
    return {};
  }
  reader_state state{&data, 0};
  png_set_read_fn(png, &state, [](png_structp p, png_bytep out, size_t n) {
    auto* s = static_cast<reader_state*>(png_get_io_ptr(p));
    if (s->at + n > s->data->size()) {
      png_error(p, "read past the end");
    }
    std::memcpy(out, s->data->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  d.width = static_cast<int>(png_get_image_width(png, info));
  d.height = static_cast<int>(png_get_image_height(png, info));
  d.depth = png_get_bit_depth(png, info);
  d.colour = png_get_color_type(png, info);
  png_color_8p bits = nullptr;
  if (png_get_sBIT(png, info, &bits) != 0) {
    d.significant = bits->red;
  }
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  d.rows.resize(row_bytes * static_cast<std::size_t>(d.height));
  std::vector<png_bytep> pointers;
  for (int r = 0; r < d.height; ++r) {
    pointers.push_back(d.rows.data() + row_bytes * static_cast<std::size_t>(r));
  }
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

TEST(PngWriter, LibpngReadsBackEveryRow) {
  std::mt19937 random(7);
  const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {5, 3}, {64, 48}, {333, 17}};
  for (const int maxval : {255, 511, 1023, 4095, 16383, 65535}) {
    int bits = 0;
    while ((maxval >> bits) != 0) {
      ++bits;
    }
    for (const auto& [width, height] : sizes) {
      const std::size_t sample = maxval > 255 ? 2 : 1;
      std::vector<std::uint8_t> image(3 * sample * width * height);
      for (std::size_t i = 0; i < image.size(); i += sample) {
        const unsigned value = random() % (maxval + 1);
        if (sample == 2) {
          image[i] = static_cast<std::uint8_t>(value >> 8);
          image[i + 1] = static_cast<std::uint8_t>(value);
        } else {
          image[i] = static_cast<std::uint8_t>(value);
        }
      }
      char* bytes = nullptr;
      std::size_t size = 0;
      std::FILE* out = open_memstream(&bytes, &size);
      {
        png_writer writer(out, width, height, maxval);
        ASSERT_TRUE(writer.start().ok());
        // In pieces of any length.
        for (std::size_t at = 0; at < image.size();) {
          const std::size_t piece =
              std::min<std::size_t>(image.size() - at, 1 + random() % 997);
          ASSERT_TRUE(writer.take(image.data() + at, piece).ok());
          at += piece;
        }
        ASSERT_TRUE(writer.finish().ok());
      }
      std::fclose(out);
      const std::string png(bytes, size);
      std::free(bytes);
      const std::string what = std::to_string(width) + "x" +
                               std::to_string(height) + ", maxval " +
                               std::to_string(maxval);
      const decoded d = read_png(png);
      EXPECT_EQ(d.width, width) << what;
      EXPECT_EQ(d.height, height) << what;
      EXPECT_EQ(d.colour, PNG_COLOR_TYPE_RGB) << what;
      EXPECT_EQ(d.depth, maxval > 255 ? 16 : 8) << what;
      EXPECT_EQ(d.significant, bits == 8 || bits == 16 ? 0 : bits) << what;
      std::vector<std::uint8_t> widened(image.size());
      png_row_samples(image.data(), image.size(), bits, widened.data());
      EXPECT_TRUE(d.rows == widened) << what;
      // The top bits are the sample itself.
      for (std::size_t i = 0; sample == 2 && i < image.size(); i += 2) {
        const unsigned wide = unsigned{d.rows[i]} << 8 | d.rows[i + 1];
        ASSERT_EQ(wide >> (16 - bits), unsigned{image[i]} << 8 | image[i + 1])
            << what;
      }
    }
  }
}

}  // namespace
