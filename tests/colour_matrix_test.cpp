// The standards' colour matrices against an independent real-number model:
// every (Y, U, V) within one level of the real-number conversion rounded to
// nearest, with the share that differs printed and held to about twice the
// share measured, so that a slip of one ten-thousandth in a luma weight
// fails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "convert/convert_block.hpp"
#include "tests/reference_formula.hpp"

namespace {

// The model's own statement of each matrix: the standards' luma weights.
// The share of components off (in %) each may have, full range and studio
// range: about twice what the conversions give (0.061, 0.311; 0.030, 0.306;
// 0.006, 0.326). BT.709's Kr written 0.2127 gives 0.58 % in full range.
struct model_matrix {
  colour_matrix matrix;
  const char* name;
  double kr;
  double kb;
  double most_off[2];
};

constexpr model_matrix models[] = {
    {colour_matrix::bt601, "bt601", 0.299, 0.114, {0.12, 0.62}},
    {colour_matrix::bt709, "bt709", 0.2126, 0.0722, {0.06, 0.61}},
    {colour_matrix::bt2020, "bt2020", 0.2627, 0.0593, {0.012, 0.65}},
};

// R, G and B in real numbers, before rounding and the limit.
struct real_rgb {
  double r, g, b;
};

real_rgb real_conversion(int y,
                         int u,
                         int v,
                         const model_matrix& m,
                         bool studio) {
  const double kg = 1 - m.kr - m.kb;
  const double luma = studio ? (y - 16) * 255.0 / 219 : y;
  const double cb = studio ? (u - 128) * 255.0 / 224 : u - 128;
  const double cr = studio ? (v - 128) * 255.0 / 224 : v - 128;
  return {
      luma + 2 * (1 - m.kr) * cr,
      luma - 2 * m.kb * (1 - m.kb) / kg * cb - 2 * m.kr * (1 - m.kr) / kg * cr,
      luma + 2 * (1 - m.kb) * cb};
}

int rounded(double x) {
  const double whole = std::floor(x + 0.5);
  return whole < 0 ? 0 : whole > 255 ? 255 : static_cast<int>(whole);
}

reference::rgb as_rgb(const pixel& p) {
  return {static_cast<int>(p.r), static_cast<int>(p.g), static_cast<int>(p.b)};
}

TEST(ColourMatrices, WorkedExamples) {
  const struct {
    colour_matrix matrix;
    bool studio;
    int y, u, v;
    reference::rgb expected;
  } cases[] = {
      {colour_matrix::bt709, true, 16, 128, 128, {0, 0, 0}},
      {colour_matrix::bt709, true, 235, 128, 128, {255, 255, 255}},
      {colour_matrix::bt709, true, 128, 128, 128, {130, 130, 130}},
      {colour_matrix::bt709, false, 100, 90, 200, {213, 73, 29}},
      {colour_matrix::bt2020, true, 100, 90, 200, {219, 58, 16}},
      {colour_matrix::bt601, true, 100, 90, 200, {213, 54, 21}},
      // Where the classic conversion gives 238, 14, 13 and 253, 0, 0: it
      // drops fractions and truncates the expansion; these round.
      {colour_matrix::bt601, false, 81, 90, 240, {238, 14, 14}},
      {colour_matrix::bt601, true, 81, 90, 240, {254, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto y = static_cast<std::uint8_t>(c.y);
    const auto block = convert_block(y, y, y, y, static_cast<std::uint8_t>(c.u),
                                     static_cast<std::uint8_t>(c.v),
                                     conversion_of(c.matrix, c.studio));
    for (const pixel& p : block) {
      EXPECT_EQ(as_rgb(p), c.expected)
          << "Y " << c.y << " U " << c.u << " V " << c.v << " studio "
          << c.studio << " gave " << p.r << "," << p.g << "," << p.b;
    }
  }
}

// Every (Y, U, V), each matrix and range: within one level of the model;
// the share of components that differ is printed and held to its limit.
TEST(ColourMatrices, WithinOneOfTheRealNumberConversion) {
  for (const model_matrix& m : models) {
    for (const bool studio : {false, true}) {
      const conversion& how = conversion_of(m.matrix, studio);
      long off = 0;
      long worst = 0;
      for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
          for (int y = 0; y < 256; y += 4) {
            const auto block = convert_block(
                static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y + 1),
                static_cast<std::uint8_t>(y + 2),
                static_cast<std::uint8_t>(y + 3), static_cast<std::uint8_t>(u),
                static_cast<std::uint8_t>(v), how);
            for (int i = 0; i < 4; ++i) {
              const real_rgb real = real_conversion(y + i, u, v, m, studio);
              const int got[3] = {static_cast<int>(block[i].r),
                                  static_cast<int>(block[i].g),
                                  static_cast<int>(block[i].b)};
              const int want[3] = {rounded(real.r), rounded(real.g),
                                   rounded(real.b)};
              for (int k = 0; k < 3; ++k) {
                const long difference = std::labs(got[k] - want[k]);
                off += difference != 0 ? 1 : 0;
                if (difference > worst) {
                  worst = difference;
                  if (difference > 1) {
                    ADD_FAILURE()
                        << m.name << " studio " << studio << ": Y " << y + i
                        << " U " << u << " V " << v << " component " << k
                        << " is " << got[k] << ", the model gives " << want[k];
                  }
                }
              }
            }
          }
        }
      }
      const double share = 100.0 * static_cast<double>(off) / (3 << 24);
      std::printf("%s %s: %.3f %% of components one level from the model\n",
                  m.name, studio ? "studio range" : "full range", share);
      EXPECT_LE(worst, 1) << m.name;
      EXPECT_LT(share, m.most_off[studio ? 1 : 0]) << m.name;
    }
  }
}

}  // namespace
