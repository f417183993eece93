// Every byte count of an image, worked out in 64 bits and checked: at the
// largest sizes each form and depth can take, and one past them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "lib/form/image_geometry.hpp"
#include "lib/sinks/ppm_sink.hpp"

using namespace planejoin;

namespace {

image_form form_of(const plane_format& format, std::int32_t output_bits) {
  return {format.chroma, format.bits, output_bits, format.order,
          format.high_bits};
}

__extension__ typedef unsigned __int128 wide;

// The counts the tests expect, from the layout's own rules: every row and
// column kept, chroma rounded up where it is subsampled; in 128 bits, so
// nothing wraps here.
struct counts {
  wide luma, chroma, image;
};

counts expected_counts(const plane_format& format,
                       std::int32_t output_bits,
                       std::uint64_t width,
                       std::uint64_t height) {
  const wide sample = format.bits > 8 ? 2 : 1;
  const wide component = output_bits > 8 ? 2 : 1;
  const bool half_columns = format.chroma != chroma_layout::yuv444;
  const bool half_rows = format.chroma == chroma_layout::yuv420;
  const std::uint64_t chroma_columns = half_columns ? (width + 1) / 2 : width;
  const std::uint64_t chroma_rows = half_rows ? (height + 1) / 2 : height;
  return {sample * width * height, sample * chroma_columns * chroma_rows,
          3 * component * width * height};
}

TEST(ImageGeometry, ByteCountsAtTheirBoundaries) {
  constexpr std::uint64_t widest = INT32_MAX;
  for (const plane_format& format : plane_formats) {
    for (std::int32_t out = 8; out <= 16; ++out) {
      const image_form form = form_of(format, out);
      const std::uint64_t pixel_bytes = out > 8 ? 6 : 3;
      // The tallest image of the widest rows whose bytes fit 64 bits (every
      // height, where even the largest fits).
      const std::uint64_t tallest = std::min<std::uint64_t>(
          UINT64_MAX / (pixel_bytes * widest), INT32_MAX);
      for (const std::uint64_t height : {std::uint64_t{1}, tallest}) {
        const auto g =
            measure_image(INT32_MAX, static_cast<std::int32_t>(height),
                          plane_layout::keep, form);
        ASSERT_TRUE(g.has_value()) << format.name << " to " << out;
        const counts want = expected_counts(format, out, widest, height);
        EXPECT_EQ(g->luma_bytes, want.luma) << format.name;
        EXPECT_EQ(g->chroma_bytes, want.chroma) << format.name;
        EXPECT_EQ(g->image_bytes, want.image) << format.name << " to " << out;
        EXPECT_EQ(g->output_row_bytes, pixel_bytes * widest);
        EXPECT_EQ(g->pairs, (height + 1) / 2);
      }
      if (tallest < INT32_MAX) {
        EXPECT_FALSE(measure_image(INT32_MAX,
                                   static_cast<std::int32_t>(tallest + 1),
                                   plane_layout::keep, form)
                         .has_value())
            << format.name << " to " << out;
      }
    }
  }
  // The size whose image bytes wrapped: refused with its size named.
  const image_form deep = form_of(plane_formats[20], 16);  // yuv444p16le
  ASSERT_STREQ(plane_formats[20].name, "yuv444p16le");
  EXPECT_FALSE(measure_image(1431677609, 2147450883, plane_layout::keep, deep)
                   .has_value());
  const auto refused =
      geometry_of(1431677609, 2147450883, plane_layout::keep, deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().kind(), failure_kind::memory);
  ASSERT_EQ(refused.failure().lines().size(), 1u);
  EXPECT_EQ(refused.failure().lines()[0].text,
            "out of memory (a 1431677609x2147450883 image of 16-bit "
            "components from 16-bit samples takes more than 2^64 bytes)");
}

// A piece of the image larger than the sink was made for is a fault of
// the program, stopped in every build before anything is written.
TEST(PpmSinkDeathTest, RoomLargerThanTheBufferStopsTheProcess) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ppm_sink sink(out, 30, 30);
    ASSERT_TRUE(sink.reserve().ok());
    EXPECT_NE(sink.room(30), nullptr);
    EXPECT_DEATH(
        sink.room(static_cast<std::size_t>(ppm_sink::storage(30, 30) + 1)),
        "internal error: the output buffer of [0-9]+ bytes was asked "
        "for [0-9]+");
  }
  std::fclose(out);
}

}  // namespace
