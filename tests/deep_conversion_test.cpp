// The deep conversions (samples or components of more than 8 bits) against
// an independent real-number model, for every matrix, range, sample depth
// and output depth: every extreme and random samples, each component within
// one level of the real-number result, and the share that differs from it
// rounded held to about twice the largest measured, so that a slip of one
// ten-thousandth in a luma weight fails: 0.15 % for the 32-bit form
// (0.073 % measured, BT.601 at equal depths, where exact halves are
// common); for the 16-bit-lane form of 8-bit images, under the bound of
// 1 %, a little above the measured share. PLANEJOIN_ACCURACY_DRAWS
// sets the random draws per combination (the suite's full run takes 10^7).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "convert/convert_block.hpp"

namespace {

struct model_matrix {
  colour_matrix matrix;
  const char* name;
  double kr;
  double kb;
};

constexpr model_matrix models[] = {
    {colour_matrix::bt601, "bt601", 0.299, 0.114},
    {colour_matrix::bt709, "bt709", 0.2126, 0.0722},
    {colour_matrix::bt2020, "bt2020", 0.2627, 0.0593},
};

constexpr int sample_depths[] = {8, 9, 10, 12, 14, 16};

// R, G and B as real numbers at the output depth, limited to 0..2^M - 1.
struct real_rgb {
  double c[3];
};

real_rgb real_conversion(int y,
                         int u,
                         int v,
                         const model_matrix& m,
                         bool studio,
                         int n,
                         int out) {
  const double top = std::ldexp(1.0, out) - 1;
  const double step = std::ldexp(1.0, n - 8);
  const double full = std::ldexp(1.0, n) - 1;
  const double centre = std::ldexp(1.0, n - 1);
  const double luma = studio ? (y - 16 * step) / (219 * step) : y / full;
  const double cb = (u - centre) / (studio ? 224 * step : full);
  const double cr = (v - centre) / (studio ? 224 * step : full);
  const double kg = 1 - m.kr - m.kb;
  const double rgb[3] = {
      luma + 2 * (1 - m.kr) * cr,
      luma - 2 * m.kb * (1 - m.kb) / kg * cb - 2 * m.kr * (1 - m.kr) / kg * cr,
      luma + 2 * (1 - m.kb) * cb};
  real_rgb r{};
  for (int k = 0; k < 3; ++k) {
    const double x = top * rgb[k];
    r.c[k] = x < 0 ? 0 : x > top ? top : x;
  }
  return r;
}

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

long draws_per_combination() {
  const char* text = std::getenv("PLANEJOIN_ACCURACY_DRAWS");
  return text != nullptr ? std::atol(text) : 100000;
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

TEST(DeepConversions, WithinOneOfTheRealNumberConversion) {
  const long draws = draws_per_combination();
  std::mt19937_64 random(20261215);
  for (const model_matrix& m : models) {
    for (const bool studio : {false, true}) {
      for (const int n : sample_depths) {
        for (int out = 8; out <= 16; ++out) {
          if (n == 8 && out == 8) {
            continue;  // the 8-bit conversions are tested on their own
          }
          const conversion how = conversion_at_depth(m.matrix, studio, n, out);
          ASSERT_TRUE(how.kind() == conversion_kind::deep ||
                      how.kind() == conversion_kind::deep_bytes);
          long off = 0;
          long components = 0;
          double worst = 0;
          const auto check = [&](int y, int u, int v) {
            const pixel p = converted(how, static_cast<std::uint32_t>(y),
                                      static_cast<std::uint32_t>(u),
                                      static_cast<std::uint32_t>(v));
            const real_rgb real = real_conversion(y, u, v, m, studio, n, out);
            const std::uint32_t got[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
              const double distance = std::fabs(got[c] - real.c[c]);
              if (distance > worst) {
                worst = distance;
                if (distance > 1) {
                  ADD_FAILURE()
                      << m.name << " studio " << studio << " " << n << " to "
                      << out << " bits: Y " << y << " U " << u << " V " << v
                      << " component " << c << " is " << got[c]
                      << ", the model gives " << real.c[c];
                }
              }
              off += got[c] != std::floor(real.c[c] + 0.5) ? 1 : 0;
              ++components;
            }
          };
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
            check(static_cast<int>(r & mask), static_cast<int>(r >> 16 & mask),
                  static_cast<int>(r >> 32 & mask));
          }
          const double share = 100.0 * static_cast<double>(off) /
                               static_cast<double>(components);
          if (out == 8 || out == 16 || out == n) {
            std::printf("%s %s %d to %d bits: %.4f %% off, worst %.3f\n",
                        m.name, studio ? "studio" : "full", n, out, share,
                        worst);
          }
          EXPECT_LE(worst, 1.0) << m.name << " " << n << " to " << out;
          // The 16-bit-lane form of 8-bit images rounds each term to 2^-6
          // levels: 0.64 % measured in full range, 0.69 % in studio range.
          const double most_off = how.kind() != conversion_kind::deep_bytes
                                      ? 0.15
                                  : studio ? 0.75
                                           : 0.70;
          EXPECT_LT(share, most_off) << m.name << " " << n << " to " << out;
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
