// The deep conversions (samples or components of more than 8 bits) against
// the tests' real-number model, for every matrix, range, sample depth and
// output depth: every component the model's value rounded, or its neighbour
// where the real value lies within a hair of a half, over every (Y, U, V)
// of 8-bit samples and, for deeper ones, every extreme and a million
// random draws a combination. The share that differs from the rounded
// value is held to about twice the largest measured: 0.15 % for the 32-bit
// form (0.073 % measured, BT.601 at equal depths, where exact halves are
// common); for the 16-bit-lane form of 8-bit images, a little above the
// measured share, under 1 %.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "lib/stages/convert_block.hpp"
#include "tests/standard_model.hpp"

using namespace planejoin;

namespace {

struct matrix_case {
  colour_matrix matrix;
  model::matrix model;
};

constexpr matrix_case matrices[] = {
    {colour_matrix::bt601, model::bt601},
    {colour_matrix::bt709, model::bt709},
    {colour_matrix::bt2020, model::bt2020},
};

constexpr int sample_depths[] = {8, 9, 10, 12, 14, 16};

// One pixel of either deep form, as the records path computes it.
pixel converted(const conversion& how,
                std::uint32_t y,
                std::uint32_t u,
                std::uint32_t v) {
  if (const auto* bytes = std::get_if<deep_byte_numbers>(&how.numbers)) {
    return convert_deep_byte_pixel(y, u, v, *bytes);
  }
  return convert_deep_pixel(y, u, v, std::get<deep_numbers>(how.numbers));
}

// The samples every combination meets: the ends of the range, the studio
// range's ends, and around the chroma centre.
std::vector<int> extremes(int n) {
  const int step = 1 << (n - 8);
  const int largest = (1 << n) - 1;
  const int centre = 1 << (n - 1);
  return {0,          1,      16 * step,  235 * step,  240 * step,
          centre - 1, centre, centre + 1, largest - 1, largest};
}

// One combination's samples held to the model: `each` calls its argument
// with every (Y, U, V) the combination is tried on.
template <class Samples>
void hold_to_model(const matrix_case& m,
                   bool studio,
                   int n,
                   int out,
                   Samples each) {
  const conversion how = conversion_at_depth(m.matrix, studio, n, out);
  ASSERT_TRUE(how.kind() == conversion_kind::deep ||
              how.kind() == conversion_kind::deep_bytes);
  const model::converter real(model::standard(m.model, studio, n, out));
  long off = 0;
  long components = 0;
  long astray = 0;
  each([&](int y, int u, int v) {
    const pixel p =
        converted(how, static_cast<std::uint32_t>(y),
                  static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v));
    const std::array<double, 3> want = real(y, u, v);
    const std::uint32_t got[3] = {p.r, p.g, p.b};
    for (int c = 0; c < 3; ++c) {
      off += got[c] != std::floor(want[c] + 0.5) ? 1 : 0;
      if (!model::rounds_to(got[c], want[c], out) && astray++ < 3) {
        ADD_FAILURE() << m.model.name << " studio " << studio << " " << n
                      << " to " << out << " bits: Y " << y << " U " << u
                      << " V " << v << " component " << c << " is " << got[c]
                      << ", the model gives " << want[c];
      }
    }
    components += 3;
  });
  const double share =
      100.0 * static_cast<double>(off) / static_cast<double>(components);
  if (out == 8 || out == 16 || out == n) {
    std::printf("%s %s %d to %d bits: %.4f %% off\n", m.model.name,
                studio ? "studio" : "full", n, out, share);
  }
  EXPECT_EQ(astray, 0) << m.model.name << " " << n << " to " << out;
  // The 16-bit-lane form of 8-bit images rounds each term to 2^-6 levels:
  // 0.64 % measured in full range, 0.69 % in studio range.
  const double most_off = how.kind() != conversion_kind::deep_bytes ? 0.15
                          : studio                                  ? 0.75
                                                                    : 0.70;
  EXPECT_LT(share, most_off) << m.model.name << " " << n << " to " << out;
}

TEST(DeepConversions, EveryEightBitSampleRoundsAsTheModel) {
  for (const matrix_case& m : matrices) {
    for (const bool studio : {false, true}) {
      for (int out = 9; out <= 16; ++out) {
        hold_to_model(m, studio, 8, out, [](auto check) {
          for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
              for (int y = 0; y < 256; ++y) {
                check(y, u, v);
              }
            }
          }
        });
      }
    }
  }
}

TEST(DeepConversions, DeepSamplesRoundAsTheModel) {
  constexpr long draws = 1000000;
  std::mt19937_64 random(20261215);
  for (const matrix_case& m : matrices) {
    for (const bool studio : {false, true}) {
      for (const int n : sample_depths) {
        if (n == 8) {
          continue;  // every 8-bit sample is tried above
        }
        for (int out = 8; out <= 16; ++out) {
          hold_to_model(m, studio, n, out, [&](auto check) {
            const std::vector<int> ends = extremes(n);
            for (const int y : ends) {
              for (const int u : ends) {
                for (const int v : ends) {
                  check(y, u, v);
                }
              }
            }
            const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
            for (long i = 0; i < draws; ++i) {
              const std::uint64_t r = random();
              check(static_cast<int>(r & mask),
                    static_cast<int>(r >> 16 & mask),
                    static_cast<int>(r >> 32 & mask));
            }
          });
        }
      }
    }
  }
}

// Every sum and product the 32-bit form takes stays within 32 bits for
// every sample of the depth: the kernels compute in 32-bit lanes, where an
// overflow would wrap without a trace.
TEST(DeepConversions, EverySumFitsThirtyTwoBits) {
  const auto fits = [](std::int64_t x) {
    return x >= INT32_MIN && x <= INT32_MAX;
  };
  for (const matrix_standard& m : matrix_standards) {
    for (const bool studio : {false, true}) {
      for (const int n : sample_depths) {
        for (int out = 8; out <= 16; ++out) {
          const conversion how = conversion_at_depth(m.matrix, studio, n, out);
          if (how.kind() != conversion_kind::deep) {
            continue;  // the 8-bit forms compute in 16-bit lanes
          }
          const deep_numbers k = std::get<deep_numbers>(how.numbers);
          const std::int64_t largest = (std::int64_t{1} << n) - 1;
          const std::int64_t centre = k.centre;
          bool all_fit = true;
          const auto term = [&](std::int64_t x, const deep_factor& f,
                                bool is_signed) {
            const std::int64_t low = x * f.low;
            all_fit = all_fit && fits(x * f.high) &&
                      (is_signed ? fits(low) : low <= UINT32_MAX);
            return x * f.high + (low >> 16);
          };
          for (const std::int64_t y : {std::int64_t{0}, largest}) {
            for (const std::int64_t u : {-centre, largest - centre}) {
              for (const std::int64_t v : {-centre, largest - centre}) {
                const std::int64_t l = term(y, k.luma, false) + k.bias;
                all_fit = all_fit && fits(l + term(v, k.red_v, true)) &&
                          fits(l + term(u, k.green_u, true) +
                               term(v, k.green_v, true)) &&
                          fits(term(u, k.green_u, true) +
                               term(v, k.green_v, true) + k.bias) &&
                          fits(l + term(u, k.blue_u, true));
              }
            }
          }
          EXPECT_TRUE(all_fit) << m.name << " studio " << studio << " " << n
                               << " to " << out << " bits";
        }
      }
    }
  }
}

}  // namespace
