// The comparison's sums: every path's vector forms against their scalar
// references, and a plane's PSNR and SSIM against an independent model
// written here from the filters' formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lib/compare/frame_scores.hpp"
#include "lib/compare/plane_sums.hpp"
#include "lib/compare/sum_kernels.hpp"
#include "tests/path_param.hpp"

using namespace planejoin;

namespace {

// Rows of two inputs, samples of `bits` as the readers hand them out (one
// byte, or two least significant first), `a` and `b` differing as `spread`
// says (0: the same), every column beyond `columns` marked.
struct row_pair_of_inputs {
  row_pair_of_inputs(std::size_t columns,
                     int bits,
                     int spread,
                     std::mt19937& random)
      : bits(bits), a(bytes(columns + 64), 0xA5), b(a) {
    const int largest = (1 << bits) - 1;
    std::uniform_int_distribution<int> sample(0, largest);
    std::uniform_int_distribution<int> change(-spread, spread);
    for (std::size_t x = 0; x < columns; ++x) {
      const int p = sample(random);
      const int q = std::clamp(p + change(random), 0, largest);
      put(a, x, p);
      put(b, x, q);
    }
  }
  std::size_t bytes(std::size_t samples) const {
    return bits > 8 ? 2 * samples : samples;
  }
  int at(const std::vector<std::uint8_t>& row, std::size_t x) const {
    if (bits > 8) {
      std::uint16_t s;
      std::memcpy(&s, row.data() + 2 * x, 2);
      return s;
    }
    return row[x];
  }
  void put(std::vector<std::uint8_t>& row, std::size_t x, int v) const {
    if (bits > 8) {
      const auto s = static_cast<std::uint16_t>(v);
      std::memcpy(row.data() + 2 * x, &s, 2);
    } else {
      row[x] = static_cast<std::uint8_t>(v);
    }
  }
  int bits;
  std::vector<std::uint8_t> a, b;
};

// The four arrays of a set of sums, padded as the kernels need.
template <class T>
struct sums_storage {
  explicit sums_storage(std::size_t entries)
      : memory(4, std::vector<T>(entries + sum_padding, T{})) {}
  std::vector<std::vector<T>> memory;
  T* at(int k) { return memory[static_cast<std::size_t>(k)].data(); }
};

narrow_sums narrow_of(sums_storage<std::int32_t>& s) {
  return {s.at(0), s.at(1), s.at(2), s.at(3)};
}
wide_sums wide_of(sums_storage<std::uint64_t>& s) {
  return {s.at(0), s.at(1), s.at(2), s.at(3)};
}
block_row row_of(sums_storage<double>& s) {
  return {s.at(0), s.at(1), s.at(2), s.at(3)};
}

using CompareSums = OnEachPath;

// Widths around every vector length, and rows of 1080p and more.
const std::size_t widths[] = {
    1,  2,  3,  4,   5,   7,   8,   9,   15,  16,  17,   31,   32,   33,
    63, 64, 65, 127, 128, 129, 255, 257, 960, 961, 1920, 1921, 4099, 8192};

// Each form over rows of 8 bits: the squared error, the sums of a block row
// of four rows, its blocks and error, and the windows between two block rows,
// every figure exactly the reference's.
TEST_P(CompareSums, EightBitFormsGiveTheReferencesFigures) {
  const compare_sum_kernels& vector = sum_kernels_for(path());
  const compare_sum_kernels& reference = reference_sum_kernels();
  std::mt19937 random(8);
  for (const std::size_t columns : widths) {
    for (const int spread : {0, 3, 255}) {
      SCOPED_TRACE(testing::Message()
                   << columns << " columns, spread " << spread);
      const std::size_t pairs = (columns + 1) / 2;
      const std::size_t blocks = (pairs + 1) / 2;
      sums_storage<std::int32_t> gathered[2] = {
          sums_storage<std::int32_t>(pairs), sums_storage<std::int32_t>(pairs)};
      sums_storage<std::int32_t> rows[2][2] = {
          {sums_storage<std::int32_t>(blocks),
           sums_storage<std::int32_t>(blocks)},
          {sums_storage<std::int32_t>(blocks),
           sums_storage<std::int32_t>(blocks)}};
      const compare_sum_kernels* forms[2] = {&vector, &reference};
      std::uint64_t errors[2][2] = {};
      for (int block_row = 0; block_row < 2; ++block_row) {
        for (int r = 0; r < 4; ++r) {
          const row_pair_of_inputs row(columns, 8, spread, random);
          bool differs[2];
          for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(
                forms[f]->squared_error_8(row.a.data(), row.b.data(), columns),
                reference.squared_error_8(row.a.data(), row.b.data(), columns));
            differs[f] = forms[f]->gather_8(row.a.data(), row.b.data(), columns,
                                            narrow_of(gathered[f]));
          }
          EXPECT_EQ(differs[0], differs[1]);
          EXPECT_EQ(differs[1], row.a != row.b);
        }
        for (int f = 0; f < 2; ++f) {
          errors[f][block_row] = forms[f]->close_8(
              narrow_of(gathered[f]), pairs, narrow_of(rows[f][block_row]));
        }
        EXPECT_EQ(errors[0][block_row], errors[1][block_row]);
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(gathered[0].memory[k], gathered[1].memory[k])
              << "the gathered sums back to zero";
          EXPECT_EQ(rows[0][block_row].memory[k], rows[1][block_row].memory[k])
              << "sum " << k << " of the blocks";
        }
      }
      if (columns >= 8) {
        const std::size_t windows = columns / 4 - 1;
        EXPECT_EQ(vector.windows_8(narrow_of(rows[0][0]), narrow_of(rows[0][1]),
                                   windows),
                  reference.windows_8(narrow_of(rows[1][0]),
                                      narrow_of(rows[1][1]), windows));
      }
    }
  }
}

// The same over rows of 9 to 16 bits.
TEST_P(CompareSums, DeepFormsGiveTheReferencesFigures) {
  const compare_sum_kernels& vector = sum_kernels_for(path());
  const compare_sum_kernels& reference = reference_sum_kernels();
  std::mt19937 random(16);
  for (const int bits : {9, 10, 12, 14, 16}) {
    for (const std::size_t columns : widths) {
      SCOPED_TRACE(testing::Message()
                   << bits << " bits, " << columns << " columns");
      const int spread = (1 << bits) / 64;
      const std::size_t blocks = (columns + 3) / 4;
      sums_storage<std::uint64_t> gathered[2] = {
          sums_storage<std::uint64_t>(blocks),
          sums_storage<std::uint64_t>(blocks)};
      sums_storage<double> rows[2][2] = {
          {sums_storage<double>(blocks), sums_storage<double>(blocks)},
          {sums_storage<double>(blocks), sums_storage<double>(blocks)}};
      const compare_sum_kernels* forms[2] = {&vector, &reference};
      for (int block_row = 0; block_row < 2; ++block_row) {
        for (int r = 0; r < 4; ++r) {
          const row_pair_of_inputs row(columns, bits, spread, random);
          for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(
                forms[f]->squared_error_16(row.a.data(), row.b.data(), columns),
                reference.squared_error_16(row.a.data(), row.b.data(),
                                           columns));
            EXPECT_EQ(forms[f]->gather_16(row.a.data(), row.b.data(), columns,
                                          wide_of(gathered[f])),
                      row.a != row.b);
          }
        }
        EXPECT_EQ(vector.close_16(wide_of(gathered[0]), blocks,
                                  row_of(rows[0][block_row])),
                  reference.close_16(wide_of(gathered[1]), blocks,
                                     row_of(rows[1][block_row])));
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(gathered[0].memory[k], gathered[1].memory[k]);
          EXPECT_EQ(rows[0][block_row].memory[k], rows[1][block_row].memory[k]);
        }
      }
      if (columns >= 8) {
        const std::size_t windows = columns / 4 - 1;
        const double c1 = static_cast<double>(ssim_c1(bits));
        const double c2 = static_cast<double>(ssim_c2(bits));
        EXPECT_EQ(vector.windows_16(row_of(rows[0][0]), row_of(rows[0][1]),
                                    windows, c1, c2),
                  reference.windows_16(row_of(rows[1][0]), row_of(rows[1][1]),
                                       windows, c1, c2));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         CompareSums,
                         testing::ValuesIn(path_names(false)),
                         path_test_name);

// The model: a plane of samples, its squared error, and SSIM over every
// 8x8 window at a step of 4 that lies in whole 4x4 blocks, each window's
// figure from its 64 samples of each input with the constants of the
// filter, (0.01 peak)^2 and (0.03 peak)^2, scaled by 64 and 64 * 63 as it
// scales them.
struct model_plane {
  std::size_t columns, rows;
  int bits;
  std::vector<std::vector<std::uint8_t>> a, b;  // rows as the readers give
  int at(const std::vector<std::uint8_t>& row, std::size_t x) const {
    if (bits <= 8) {
      return row[x];
    }
    std::uint16_t s;
    std::memcpy(&s, row.data() + 2 * x, 2);
    return s;
  }
  double psnr() const {
    double error = 0;
    for (std::size_t y = 0; y < rows; ++y) {
      for (std::size_t x = 0; x < columns; ++x) {
        const double d = at(a[y], x) - at(b[y], x);
        error += d * d;
      }
    }
    const double peak = (1 << bits) - 1;
    return 10 * std::log10(peak * peak / (error / double(columns * rows)));
  }
  double ssim() const {
    const double peak = (1 << bits) - 1;
    const double c1 = std::round(0.0001 * peak * peak * 64);
    const double c2 = std::round(0.0009 * peak * peak * 64 * 63);
    double sum = 0;
    int windows = 0;
    for (std::size_t y = 0; y + 8 <= rows / 4 * 4; y += 4) {
      for (std::size_t x = 0; x + 8 <= columns / 4 * 4; x += 4) {
        double s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (std::size_t i = 0; i < 8; ++i) {
          for (std::size_t j = 0; j < 8; ++j) {
            const double p = at(a[y + i], x + j);
            const double q = at(b[y + i], x + j);
            s1 += p;
            s2 += q;
            ss += p * p + q * q;
            s12 += p * q;
          }
        }
        const double variances = ss * 64 - s1 * s1 - s2 * s2;
        const double covariance = s12 * 64 - s1 * s2;
        sum += (2 * s1 * s2 + c1) * (2 * covariance + c2) /
               ((s1 * s1 + s2 * s2 + c1) * (variances + c2));
        ++windows;
      }
    }
    return sum / windows;
  }
};

// A plane's figures, on each path, against the model: PSNR to the last
// place a double keeps, SSIM within what single precision gives each
// window; on planes of odd sizes, blocks cut at the right and the bottom.
TEST_P(CompareSums, PlaneFiguresAreTheModels) {
  const compare_sum_kernels& sums = sum_kernels_for(path());
  std::mt19937 random(4);
  struct plane_case {
    std::size_t columns, rows;
    int bits;
  };
  const plane_case cases[] = {
      {8, 8, 8},    {37, 23, 8},  {64, 9, 8},   {203, 61, 8}, {12, 40, 10},
      {99, 17, 10}, {41, 30, 12}, {66, 18, 16}, {17, 13, 9},  {130, 34, 14}};
  for (const plane_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.columns << "x" << c.rows << ", " << c.bits << " bits");
    model_plane model{c.columns, c.rows, c.bits, {}, {}};
    for (std::size_t y = 0; y < c.rows; ++y) {
      const row_pair_of_inputs row(c.columns, c.bits, (1 << c.bits) / 8,
                                   random);
      model.a.push_back(row.a);
      model.b.push_back(row.b);
    }
    plane_sums plane(c.columns, c.bits, metric_choice{});
    ASSERT_TRUE(plane.reserve().ok());
    for (int frame = 0; frame < 2; ++frame) {  // the sums start again
      for (std::size_t y = 0; y < c.rows; ++y) {
        plane.add_row(model.a[y].data(), model.b[y].data(), sums);
      }
      const plane_totals totals = plane.finish(sums);
      const plane_totals all[3] = {totals, totals, totals};
      const frame_scores scores = scores_of(all, c.bits, metric_choice{});
      EXPECT_NEAR(scores.psnr[0], model.psnr(), 1e-9);
      EXPECT_NEAR(scores.psnr_all, model.psnr(), 1e-9);
      EXPECT_NEAR(scores.ssim[0], model.ssim(), 2e-6);
      EXPECT_NEAR(scores.ssim_all, model.ssim(), 2e-6);
      ASSERT_TRUE(scores.first_difference.has_value());
    }
  }
}

// Where the inputs first differ, on planes the same but for one sample
// (and a later one), by either metric's sums; none where they are the same.
TEST_P(CompareSums, FirstDifferenceIsTheFirstSampleThatDiffers) {
  const compare_sum_kernels& sums = sum_kernels_for(path());
  std::mt19937 random(2);
  for (const metric_choice metrics :
       {metric_choice{true, false}, metric_choice{false, true}}) {
    for (const int bits : {8, 10}) {
      constexpr std::size_t columns = 77, rows = 21;
      std::vector<row_pair_of_inputs> planes;
      for (std::size_t y = 0; y < rows; ++y) {
        planes.emplace_back(columns, bits, 0, random);
      }
      plane_sums plane(columns, bits, metrics);
      ASSERT_TRUE(plane.reserve().ok());
      for (std::size_t y = 0; y < rows; ++y) {
        plane.add_row(planes[y].a.data(), planes[y].b.data(), sums);
      }
      EXPECT_FALSE(plane.finish(sums).first_difference.has_value());
      const int was = planes[13].at(planes[13].a, 61);
      planes[13].put(planes[13].b, 61, was == 0 ? 1 : was - 1);
      planes[17].put(planes[17].b, 2, planes[17].at(planes[17].a, 2) ^ 1);
      for (std::size_t y = 0; y < rows; ++y) {
        plane.add_row(planes[y].a.data(), planes[y].b.data(), sums);
      }
      const plane_totals totals = plane.finish(sums);
      ASSERT_TRUE(totals.first_difference.has_value());
      EXPECT_EQ(totals.first_difference->row, 13u);
      EXPECT_EQ(totals.first_difference->column, 61u);
      EXPECT_EQ(totals.first_difference->a, static_cast<std::uint32_t>(was));
    }
  }
}

}  // namespace

// Pooled figures: the mean, least and harmonic mean of frames' figures, an
// infinite PSNR (identical planes) among them.
TEST(PooledScores, MeanLeastAndHarmonicMeanOfFrames) {
  const double inf = std::numeric_limits<double>::infinity();
  struct pooling_case {
    std::vector<double> figures;
    double mean, least, harmonic;
  };
  const pooling_case cases[] = {
      {{30, 40, 60}, 130.0 / 3, 30, 3 / (1 / 30.0 + 1 / 40.0 + 1 / 60.0)},
      {{30, inf}, inf, 30, 2 / (1 / 30.0)},
      {{inf, inf}, inf, inf, inf},
      {{0.5}, 0.5, 0.5, 0.5},
  };
  for (const pooling_case& c : cases) {
    pooled_scores pooled;
    for (const double x : c.figures) {
      frame_scores s;
      for (int i = 0; i < 4; ++i) {
        s.psnr[i % 3] = x;
      }
      s.psnr_all = x;
      s.ssim_all = x;
      pooled.add(s);
    }
    for (const int index : {3, 7}) {
      EXPECT_DOUBLE_EQ(pooled.mean(index), c.mean);
      EXPECT_DOUBLE_EQ(pooled.least(index), c.least);
      EXPECT_DOUBLE_EQ(pooled.harmonic_mean(index), c.harmonic);
    }
  }
  // Figures not all above zero have no harmonic mean.
  pooled_scores pooled;
  frame_scores s;
  s.ssim_all = -0.25;
  pooled.add(s);
  EXPECT_TRUE(std::isnan(pooled.harmonic_mean(7)));
  EXPECT_DOUBLE_EQ(pooled.least(7), -0.25);
}
