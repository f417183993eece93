// The standards' colour matrices against the tests' real-number model: every
// (Y, U, V) rounds as the model does but within a hair of a half, with the
// share that differs printed and held to about twice the share measured.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "lib/stages/convert_block.hpp"
#include "tests/reference_formula.hpp"
#include "tests/standard_model.hpp"

using namespace planejoin;

namespace {

// The share of components (in %) off the model's rounding each matrix may
// have, full range and studio range: about twice what the conversions give
// (0.061, 0.311; 0.030, 0.306; 0.006, 0.326). BT.709's Kr written 0.2127
// gives 0.58 % in full range.
struct matrix_case {
  colour_matrix matrix;
  model::matrix model;
  double most_off[2];
};

constexpr matrix_case matrices[] = {
    {colour_matrix::bt601, model::bt601, {0.12, 0.62}},
    {colour_matrix::bt709, model::bt709, {0.06, 0.61}},
    {colour_matrix::bt2020, model::bt2020, {0.012, 0.65}},
};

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

// Every (Y, U, V), each matrix and range: the model's value rounded, or
// its neighbour where the real value lies within a hair of a half; the
// share of components that differ is printed and held to its limit.
TEST(ColourMatrices, RoundTheRealNumberConversion) {
  for (const matrix_case& m : matrices) {
    for (const bool studio : {false, true}) {
      const conversion& how = conversion_of(m.matrix, studio);
      const model::converter real(model::standard(m.model, studio));
      long off = 0;
      long astray = 0;
      for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
          for (int y = 0; y < 256; y += 4) {
            const auto block = convert_block(
                static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y + 1),
                static_cast<std::uint8_t>(y + 2),
                static_cast<std::uint8_t>(y + 3), static_cast<std::uint8_t>(u),
                static_cast<std::uint8_t>(v), how);
            for (int i = 0; i < 4; ++i) {
              const std::array<double, 3> want = real(y + i, u, v);
              const std::uint32_t got[3] = {block[i].r, block[i].g, block[i].b};
              for (int k = 0; k < 3; ++k) {
                off += got[k] != std::floor(want[k] + 0.5) ? 1 : 0;
                if (!model::rounds_to(got[k], want[k], 8) && astray++ < 5) {
                  ADD_FAILURE()
                      << m.model.name << " studio " << studio << ": Y " << y + i
                      << " U " << u << " V " << v << " component " << k
                      << " is " << got[k] << ", the model gives " << want[k];
                }
              }
            }
          }
        }
      }
      const double share = 100.0 * static_cast<double>(off) / (3 << 24);
      std::printf("%s %s: %.3f %% of components one level from the model\n",
                  m.model.name, studio ? "studio range" : "full range", share);
      EXPECT_EQ(astray, 0) << m.model.name;
      EXPECT_LT(share, m.most_off[studio ? 1 : 0]) << m.model.name;
    }
  }
}

}  // namespace
