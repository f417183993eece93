// The PNG writer of the program's own, read back by libpng: every image it
// writes decodes to the rows it was given (deeper samples widened by
// repeating their top bits, with sBIT giving their depth), at 8 and 16
// bits and the depths between, of one row, one column and more, the rows
// handed over in pieces of any length; and the same bytes for the same
// rows wherever the writer's memory lies and whatever it held.

#include <gtest/gtest.h>

#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/sinks/png_stream.hpp"

using namespace planejoin;

namespace {

struct decoded {
  bool read = false;  // false: libpng refused the image, for `why`
  std::string why;
  std::string warnings;  // libpng's, one a line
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
  decoded* d;
};

// libpng's errors end the reading through its jump back to decode_into,
// their text kept; its warnings are noted and the reading goes on.
void on_error(png_structp png, png_const_charp text) {
  static_cast<reader_state*>(png_get_error_ptr(png))->d->why = text;
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp text) {
  static_cast<reader_state*>(png_get_error_ptr(png))->d->warnings +=
      std::string(text) + "\n";
}

// Reads `state`'s bytes into its `d`, or says why libpng refuses them.
// Every object with a destructor that the reading touches lives outside
// this function or is made before setjmp, so the jump skips none.
void decode_into(reader_state& state) {
  decoded& d = *state.d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state,
                                           on_error, on_warning);
  if (png == nullptr) {
    d.why = "libpng made no reading state";
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    d.why = "libpng made no information state";
    return;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    d.rows.clear();
    return;
  }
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
  // No image here is near this; a header that says more is wrong.
  if (row_bytes * static_cast<std::size_t>(d.height) > (std::size_t{1} << 26)) {
    png_error(png, "an image larger than any the test writes");
  }
  d.rows.resize(row_bytes * static_cast<std::size_t>(d.height));
  for (int r = 0; r < d.height; ++r) {
    png_read_row(png, d.rows.data() + row_bytes * static_cast<std::size_t>(r),
                 nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  d.read = true;
}

decoded read_png(const std::string& data) {
  decoded d;
  reader_state state{&data, 0, &d};
  decode_into(state);
  return d;
}

// A `bits`-bit sample as a PNG of 16-bit samples holds it: the sample's
// bits from the top, then its top bits again below them until all 16 are
// filled.
unsigned widened(unsigned value, int bits) {
  unsigned wide = 0;
  for (int k = 0; k < 16; ++k) {
    const unsigned bit = (value >> (bits - 1 - k % bits)) & 1;
    wide |= bit << (15 - k);
  }
  return wide;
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
      // The samples, the image as the writer takes them (PPM's order, two
      // bytes most significant first) and the rows a PNG holds them in.
      std::vector<std::uint8_t> image;
      std::vector<std::uint8_t> expected;
      for (int i = 0; i < 3 * width * height; ++i) {
        const unsigned value = random() % (maxval + 1);
        if (sample == 2) {
          image.push_back(static_cast<std::uint8_t>(value >> 8));
          image.push_back(static_cast<std::uint8_t>(value));
          const unsigned wide = widened(value, bits);
          expected.push_back(static_cast<std::uint8_t>(wide >> 8));
          expected.push_back(static_cast<std::uint8_t>(wide));
        } else {
          image.push_back(static_cast<std::uint8_t>(value));
          expected.push_back(static_cast<std::uint8_t>(value));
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
      if (!d.read) {
        ADD_FAILURE() << what << ": libpng refused the image: " << d.why;
        continue;
      }
      EXPECT_EQ(d.warnings, "") << what;
      EXPECT_EQ(d.width, width) << what;
      EXPECT_EQ(d.height, height) << what;
      EXPECT_EQ(d.colour, PNG_COLOR_TYPE_RGB) << what;
      EXPECT_EQ(d.depth, maxval > 255 ? 16 : 8) << what;
      EXPECT_EQ(d.significant, bits == 8 || bits == 16 ? 0 : bits) << what;
      if (d.rows.size() != expected.size()) {
        ADD_FAILURE() << what << ": " << d.rows.size() << " bytes of rows, "
                      << expected.size() << " written";
        continue;
      }
      EXPECT_TRUE(d.rows == expected) << what;
      // The top bits are the sample itself.
      for (std::size_t i = 0; sample == 2 && i < image.size(); i += 2) {
        const unsigned wide = unsigned{d.rows[i]} << 8 | d.rows[i + 1];
        ASSERT_EQ(wide >> (16 - bits), unsigned{image[i]} << 8 | image[i + 1])
            << what;
      }
    }
  }
}

// An image of few levels (so that the compressor finds matches), made from
// `seed`, in the raw PPM order of its maxval.
std::vector<std::uint8_t> few_level_image(int width,
                                          int height,
                                          int maxval,
                                          unsigned seed) {
  std::mt19937 random(seed);
  const std::size_t sample = maxval > 255 ? 2 : 1;
  std::vector<std::uint8_t> image(3 * sample * width * height);
  for (std::size_t i = 0; i < image.size(); i += sample) {
    const unsigned value = (random() % 4) * (maxval / 3);
    image[i] = static_cast<std::uint8_t>(sample == 2 ? value >> 8 : value);
    if (sample == 2) {
      image[i + 1] = static_cast<std::uint8_t>(value);
    }
  }
  return image;
}

// The file the writer makes of `image`, in `memory` (its own where null),
// the image handed over in pieces of random lengths from `seed`, or whole
// where it is 0.
std::string written(const std::vector<std::uint8_t>& image,
                    int width,
                    int height,
                    int maxval,
                    void* memory,
                    unsigned seed) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  {
    png_writer writer(out, width, height, maxval, memory);
    EXPECT_TRUE(writer.start().ok());
    std::mt19937 random(seed);
    for (std::size_t at = 0; at < image.size();) {
      const std::size_t piece =
          seed == 0
              ? image.size()
              : std::min<std::size_t>(image.size() - at, 1 + random() % 700);
      EXPECT_TRUE(writer.take(image.data() + at, piece).ok());
      at += piece;
    }
    EXPECT_TRUE(writer.finish().ok());
  }
  std::fclose(out);
  std::string png(bytes, size);
  std::free(bytes);
  return png;
}

// ISA-L 2.30 hashed a byte at the start of a stream from the address of
// its state (bits 16 to 47) instead of from the byte, so some places of the
// writer's memory gave other (still valid) bytes for the same rows. The
// writer is put at 1024 places 64 KiB apart from a 64 MiB boundary, which
// gives those bits every value in their low 10, and so that hash (a CRC of
// them) every value a stream of up to 511 bytes can use; it starts on other
// garbage each time and is handed the rows in other pieces. Every file must
// be the one the writer makes in its own memory. The sizes take each way
// the writer starts a stream (in one call, a first call of its own, 16
// bytes flushed) and a stream of two calls.
TEST(PngWriter, SameBytesWhereverItsMemoryLies) {
  constexpr std::size_t step = std::size_t{64} << 10;
  constexpr std::size_t places = 1024;
  constexpr std::size_t boundary = places * step;
  struct image_case {
    int width;
    int height;
    int maxval;
  };
  const image_case cases[] = {
      {1, 2, 255},     // 8 filtered bytes: one call
      {4, 2, 65535},   // 50: 16 bytes flushed first
      {8, 8, 255},     // 200
      {20, 5, 255},    // 305: a first call of its own
      {12, 6, 1023},   // 438
      {300, 80, 255},  // 72,080: two calls
  };
  std::size_t most = 0;
  for (const image_case& c : cases) {
    most = std::max(most, png_writer::memory_bytes(c.width, c.maxval));
  }
  const std::size_t reserved = 2 * boundary + most;
  void* const mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
  auto* const base = reinterpret_cast<std::uint8_t*>((start + boundary - 1) /
                                                     boundary * boundary);
  unsigned seed = 1;
  for (const image_case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" +
                             std::to_string(c.height) + ", maxval " +
                             std::to_string(c.maxval);
    const std::vector<std::uint8_t> image =
        few_level_image(c.width, c.height, c.maxval, 1);
    const std::string expected =
        written(image, c.width, c.height, c.maxval, nullptr, 0);
    const std::size_t bytes = png_writer::memory_bytes(c.width, c.maxval);
    std::size_t differing = 0;
    std::size_t first = places;
    for (std::size_t p = 0; p < places; ++p) {
      std::uint8_t* const memory = base + p * step;
      std::memset(memory, static_cast<int>(p * 37 + 11), bytes);
      if (written(image, c.width, c.height, c.maxval, memory, ++seed) !=
          expected) {
        ++differing;
        first = std::min(first, p);
      }
      madvise(memory, bytes, MADV_DONTNEED);
    }
    EXPECT_EQ(differing, 0u)
        << what << ": from the place at " << first << " x 64 KiB on";
  }
  munmap(mapped, reserved);
}

}  // namespace
