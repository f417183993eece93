/*
 * Checks the conversion of one block, four luma samples sharing one U and one V, from its parts
 * upwards. The clamp and the two expansions are first pinned to tables of edge values, then whole
 * blocks are compared with worked pixels, and last with a separately computed reference over the
 * full input range. Results pass through one helper into the reference's pixel type, so
 * comparisons are exact. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "lib/stages/convert_block.hpp"
#include "tests/reference_formula.hpp"

using namespace planejoin;

namespace {

reference::rgb as_rgb(const pixel& p) {
  return {static_cast<int>(p.r), static_cast<int>(p.g), static_cast<int>(p.b)};
}

TEST(ClampComponent, EdgesOfTheRange) {
  // The input carries 16 fraction bits, which are dropped, not rounded: 100 * 65536 + 65535 gives
  // 100. 16711680 is 255 * 65536, the first input to reach 255, and larger ones stay there.
  const struct {
    std::int32_t x;
    std::uint32_t expected;
  } cases[] = {
      {INT32_MIN, 0},  {-1, 0},          {0, 0},
      {65535, 0},      {65536, 1},       {100 * 65536 + 65535, 100},
      {16711679, 254}, {16711680, 255},  {16777215, 255},
      {16777216, 255}, {INT32_MAX, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_component(c.x), c.expected) << "x = " << c.x;
  }
}

TEST(Expansion, LumaAndChromaTables) {
  // The figures agree with (sample - 16) * 255 / 219 cut towards zero: sample 0 gives -4080 / 219
  // = -18.6, so -18. Results below 0 and above 255 are kept here, not clamped.
  const int luma[][2] = {{0, -18},   {1, -17},   {15, -1},   {16, 0},
                         {17, 1},    {100, 97},  {128, 130}, {234, 253},
                         {235, 255}, {236, 256}, {255, 278}};
  for (const auto& [sample, expanded] : luma) {
    EXPECT_EQ(expand_luma(sample), expanded) << "luma sample " << sample;
  }
  const int chroma[][2] = {{0, -145},  {1, -144},  {16, -127}, {17, -126},
                           {127, -1},  {128, 0},   {129, 1},   {239, 126},
                           {240, 127}, {241, 128}, {255, 144}};
  for (const auto& [sample, expanded] : chroma) {
    // Unlike expand_luma, this takes the sample with 128 already subtracted: 16 goes in as -112,
    // and -112 * 255 / 224 = -127.5 is cut to -127.
    EXPECT_EQ(expand_chroma(sample - 128), expanded)
        << "chroma sample " << sample;
  }
  // Strictly rising: no two luma samples expand to the same value.
  for (int l = 1; l < 256; ++l) {
    EXPECT_LT(expand_luma(l - 1), expand_luma(l)) << l;
  }
}

TEST(ConvertBlock, WorkedExamples) {
  // Expansion is cut to whole numbers before the chroma is added. With the switch on, luma 81
  // becomes 75 and V 240 becomes 127, so red is 75 + 1.402 * 127 = 253.05, giving 253; unrounded
  // expansion would give 254.
  const struct {
    int ccir601, luma, u, v;
    reference::rgb expected;
  } cases[] = {
      {0, 128, 128, 128, {128, 128, 128}}, {1, 128, 128, 128, {130, 130, 130}},
      {0, 16, 128, 128, {16, 16, 16}},     {1, 16, 128, 128, {0, 0, 0}},
      {1, 235, 128, 128, {255, 255, 255}}, {1, 0, 128, 128, {0, 0, 0}},
      {1, 255, 128, 128, {255, 255, 255}}, {0, 100, 128, 129, {101, 99, 100}},
      {0, 255, 255, 255, {255, 120, 255}}, {0, 0, 0, 0, {0, 135, 0}},
      {1, 128, 127, 129, {131, 129, 128}}, {1, 15, 128, 255, {200, 0, 0}},
      {0, 81, 90, 240, {238, 14, 13}},     {1, 81, 90, 240, {253, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto l = static_cast<std::uint8_t>(c.luma);
    const auto block = convert_block(l, l, l, l, static_cast<std::uint8_t>(c.u),
                                     static_cast<std::uint8_t>(c.v),
                                     classic_conversion(c.ccir601 != 0));
    for (const pixel& p : block) {
      EXPECT_EQ(as_rgb(p), c.expected)
          << "ccir601 " << c.ccir601 << " luma " << c.luma << " U " << c.u
          << " V " << c.v << " gave " << p.r << "," << p.g << "," << p.b;
    }
  }
}

TEST(ConvertBlock, FourDifferentLumaSamplesKeepTheirPositions) {
  const struct {
    int ccir601;
    // Expanded luma must stay unclamped until chroma is added: with the switch on, 235 and 255
    // become 255 and 278, and only that difference separates the blues 127 and 150.
    reference::rgb tl, tr, bl, br;
  } cases[] = {
      {0, {105, 0, 0}, {217, 104, 14}, {255, 211, 121}, {255, 231, 141}},
      {1, {100, 0, 0}, {230, 103, 2}, {255, 228, 127}, {255, 251, 150}},
  };
  for (const auto& c : cases) {
    const auto block = convert_block(16, 128, 235, 255, 64, 192,
                                     classic_conversion(c.ccir601 != 0));
    EXPECT_EQ(as_rgb(block[0]), c.tl) << "ccir601 " << c.ccir601;
    EXPECT_EQ(as_rgb(block[1]), c.tr) << "ccir601 " << c.ccir601;
    EXPECT_EQ(as_rgb(block[2]), c.bl) << "ccir601 " << c.ccir601;
    EXPECT_EQ(as_rgb(block[3]), c.br) << "ccir601 " << c.ccir601;
  }
}

// Every (switch, luma, U, V), each luma value at every position of the block,
// against the independent 64-bit formula. Exact: no tolerance.
TEST(ConvertBlock, MatchesTheWideFormulaOverEveryInput) {
  long mismatches = 0;
  for (int ccir601 = 0; ccir601 <= 1; ++ccir601) {
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        reference::rgb expected[256];
        for (int l = 0; l < 256; ++l) {
          expected[l] = reference::pixel_of(l, u, v, ccir601 != 0);
        }
        for (int l = 0; l < 256; ++l) {
          // Each of the four expressions runs through all 256 luma values as l does, so one pass
          // covers every value at every position. For l = 200 they are 200, 55, 29 and 114.
          const int positions[4] = {l, 255 - l, (l + 85) & 255,
                                    (l + 170) & 255};
          const auto block = convert_block(
              static_cast<std::uint8_t>(positions[0]),
              static_cast<std::uint8_t>(positions[1]),
              static_cast<std::uint8_t>(positions[2]),
              static_cast<std::uint8_t>(positions[3]),
              static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v),
              classic_conversion(ccir601 != 0));
          for (int i = 0; i < 4; ++i) {
            // The count rises only on a mismatch, because && skips the increment otherwise; it
            // goes on past the ten that are reported, so the final check shows the full extent.
            if (!(as_rgb(block[i]) == expected[positions[i]]) &&
                ++mismatches <= 10) {
              ADD_FAILURE() << "ccir601 " << ccir601 << " luma " << positions[i]
                            << " at position " << i << " U " << u << " V " << v;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
