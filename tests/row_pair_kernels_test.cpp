#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert/row_pair.hpp"
#include "imagelib/pack_pixels.hpp"

namespace {

bool same_pixels(const pixel* a, const pixel* b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(pixel)) == 0;
}

struct row_pair_storage {
  explicit row_pair_storage(std::size_t width)
      : luma_top(width), luma_bottom(width), chroma_u(width), chroma_v(width) {}
  row_pair_buffers buffers() {
    return {luma_top.data(), luma_bottom.data(), chroma_u.data(),
            chroma_v.data()};
  }
  std::vector<std::uint8_t> luma_top, luma_bottom, chroma_u, chroma_v;
};

// Every (switch, luma, U, V) with the luma at each of the four positions of a
// block, and every V in every lane as U changes, against the plain
// conversion built on convert_block.
TEST(RowPairKernels, MatchConvertBlockOverEveryInput) {
  constexpr int blocks = 256;
  constexpr int width = 2 * blocks;
  row_pair_storage planes(width);
  row_pair_buffers buffers = planes.buffers();
  std::vector<pixel> expected_top(width), expected_bottom(width);
  std::vector<pixel> top(width), bottom(width);
  for (const named_row_pair_kernel& k : usable_row_pair_kernels()) {
    long mismatches = 0;
    for (int ccir601 = 0; ccir601 <= 1; ++ccir601) {
      for (int u = 0; u < 256; ++u) {
        for (int j = 0; j < blocks; ++j) {
          planes.chroma_u[j] = static_cast<std::uint8_t>(u);
          planes.chroma_v[j] = static_cast<std::uint8_t>(j + u);
        }
        for (int shift = 0; shift < 256; ++shift) {
          for (int j = 0; j < blocks; ++j) {
            planes.luma_top[2 * j] = static_cast<std::uint8_t>(shift + j);
            planes.luma_top[2 * j + 1] =
                static_cast<std::uint8_t>(shift + j + 64);
            planes.luma_bottom[2 * j] =
                static_cast<std::uint8_t>(shift + j + 128);
            planes.luma_bottom[2 * j + 1] =
                static_cast<std::uint8_t>(shift + j + 192);
          }
          convert_row_pair_plain(buffers, width, ccir601, expected_top.data(),
                                 expected_bottom.data());
          k.kernel(buffers, width, ccir601, top.data(), bottom.data());
          if ((!same_pixels(top.data(), expected_top.data(), width) ||
               !same_pixels(bottom.data(), expected_bottom.data(), width)) &&
              ++mismatches <= 5) {
            ADD_FAILURE() << k.name << ": ccir601 " << ccir601 << " U " << u
                          << " luma shift " << shift;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << k.name;
  }
}

// Random rows of every width, odd ones included, so every tail length is
// met; pixels past the even width keep their marker.
TEST(RowPairKernels, EveryWidthAndTail) {
  std::mt19937 random(20261215);
  const pixel marker{0xDEAD, 0xBEEF, 0xF00D};
  for (const named_row_pair_kernel& k : usable_row_pair_kernels()) {
    for (int width = 1; width <= 300; ++width) {
      const std::int32_t even_width = width & ~1;
      row_pair_storage planes(static_cast<std::size_t>(width));
      for (auto* row : {&planes.luma_top, &planes.luma_bottom, &planes.chroma_u,
                        &planes.chroma_v}) {
        for (auto& sample : *row) {
          sample = static_cast<std::uint8_t>(random());
        }
      }
      for (int ccir601 = 0; ccir601 <= 1; ++ccir601) {
        std::vector<pixel> expected_top(width + 8, marker);
        std::vector<pixel> expected_bottom(width + 8, marker);
        std::vector<pixel> top(width + 8, marker);
        std::vector<pixel> bottom(width + 8, marker);
        convert_row_pair_plain(planes.buffers(), even_width, ccir601,
                               expected_top.data(), expected_bottom.data());
        k.kernel(planes.buffers(), even_width, ccir601, top.data(),
                 bottom.data());
        EXPECT_TRUE(same_pixels(top.data(), expected_top.data(), top.size()))
            << k.name << " width " << width << " ccir601 " << ccir601;
        EXPECT_TRUE(
            same_pixels(bottom.data(), expected_bottom.data(), bottom.size()))
            << k.name << " width " << width << " ccir601 " << ccir601;
      }
    }
  }
}

// Every packer gives the plain packer's bytes for every count up to a few
// hundred pixels, and writes nothing past 3 * count.
TEST(PixelPackKernels, MatchThePlainPackerForEveryCount) {
  std::mt19937 random(7);
  for (const named_pixel_pack_kernel& k : usable_pixel_pack_kernels()) {
    for (std::size_t count = 0; count <= 400; ++count) {
      std::vector<pixel> pixels(count);
      for (pixel& p : pixels) {
        p = {static_cast<std::uint32_t>(random() & 255u),
             static_cast<std::uint32_t>(random() & 255u),
             static_cast<std::uint32_t>(random() & 255u)};
      }
      std::vector<unsigned char> expected(3 * count + 64, 0xA5);
      std::vector<unsigned char> got(3 * count + 64, 0xA5);
      pack_pixels_plain(pixels.data(), count, expected.data());
      k.kernel(pixels.data(), count, got.data());
      EXPECT_EQ(got, expected) << k.name << " count " << count;
    }
  }
}

}  // namespace
