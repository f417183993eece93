// The comparison's sums (lib/compare/sum_kernels.hpp) in Highway's portable
// vectors, a Highway module of its own: this file includes itself once per
// target through foreach_target.h, each target's forms in its own namespace,
// and HWY_EXPORT's table of them is looked up for the target of the path a
// comparison runs on. Each form gives exactly the figures of its scalar
// reference in lib/compare/sum_references.cpp; the columns after the last
// whole vector go through the reference's own steps.
//
// 8-bit rows are widened to 16-bit lanes and multiplied in pairs of lanes
// into 32 bits (x86's pmaddwd, NEON's widening multiply-accumulate and a
// pairwise add), the sums kept per pair of columns until a block row ends.
// Deeper rows are split into the even and odd samples of 32-bit lanes,
// squared there (65535^2 fits 32 bits) and summed per block of four in
// 64-bit lanes. A window's arithmetic is the filter's: 32-bit integers for
// 8-bit samples, doubles holding exact integers for deeper ones, then single
// precision.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/compare/sum_kernels.hpp"
#include "lib/kernels/kernel_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/kernels/compare_sums.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace planejoin::compare_kernels {
namespace HWY_NAMESPACE {

#if PLANEJOIN_VECTOR_TARGET

namespace hn = hwy::HWY_NAMESPACE;

// The reference's own steps for the columns after the last whole vector.
const compare_sum_kernels& tail() {
  return reference_sum_kernels();
}

const std::uint16_t* as_samples(const std::uint8_t* row) {
  return reinterpret_cast<const std::uint16_t*>(row);
}

// Lane i: x[2i] * y[2i] + x[2i+1] * y[2i+1], in 32 bits.
template <class D32, class V16>
HWY_INLINE hn::Vec<D32> pair_products(D32 d32, V16 x, V16 y) {
  hn::Vec<D32> second = hn::Zero(d32);
  const hn::Vec<D32> first =
      hn::ReorderWidenMulAccumulate(d32, x, y, hn::Zero(d32), second);
  return hn::RearrangeToOddPlusEven(first, second);
}

// The 32-bit lanes of `v` summed two by two into 64-bit lanes.
template <class D64, class V32>
HWY_INLINE hn::Vec<D64> by_twos(D64 d64, V32 v) {
  const hn::Vec<D64> wide = hn::BitCast(d64, v);
  return hn::Add(hn::And(wide, hn::Set(d64, 0xFFFFFFFFu)),
                 hn::ShiftRight<32>(wide));
}

// The sum of a vector's 32-bit lanes.
template <class D32>
HWY_INLINE std::uint64_t lane_total(D32 d32, hn::Vec<D32> v) {
  const hn::Repartition<std::uint64_t, D32> d64;
  return hn::GetLane(hn::SumOfLanes(d64, by_twos(d64, hn::BitCast(d32, v))));
}

std::uint64_t squared_error_8(const std::uint8_t* a,
                              const std::uint8_t* b,
                              std::size_t columns) {
  const hn::ScalableTag<std::uint8_t> d8;
  const hn::Half<decltype(d8)> half;
  const hn::Repartition<std::uint16_t, decltype(d8)> du16;
  const hn::Repartition<std::int16_t, decltype(d8)> d16;
  const hn::Repartition<std::int32_t, decltype(d8)> d32;
  const hn::Repartition<std::uint32_t, decltype(d8)> du32;
  const std::size_t n = hn::Lanes(d8);
  std::uint64_t total = 0;
  std::size_t x = 0;
  while (columns - x >= n) {
    // A lane gains at most 2 * 255^2 a vector: some thousands of vectors
    // stay within 32 bits.
    const std::size_t end =
        x + std::min((columns - x) / n, std::size_t{4096}) * n;
    hn::Vec<decltype(du32)> sum = hn::Zero(du32);
    for (; x < end; x += n) {
      const auto p = hn::LoadU(d8, a + x);
      const auto q = hn::LoadU(d8, b + x);
      const auto d = hn::Or(hn::SaturatedSub(p, q), hn::SaturatedSub(q, p));
      const auto low =
          hn::BitCast(d16, hn::PromoteTo(du16, hn::LowerHalf(half, d)));
      const auto high =
          hn::BitCast(d16, hn::PromoteTo(du16, hn::UpperHalf(half, d)));
      sum = hn::Add(sum, hn::BitCast(du32, pair_products(d32, low, low)));
      sum = hn::Add(sum, hn::BitCast(du32, pair_products(d32, high, high)));
    }
    total += lane_total(du32, sum);
  }
  return total + tail().squared_error_8(a + x, b + x, columns - x);
}

std::uint64_t squared_error_16(const std::uint8_t* a,
                               const std::uint8_t* b,
                               std::size_t columns) {
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Repartition<std::uint32_t, decltype(d16)> d32;
  const hn::Repartition<std::uint64_t, decltype(d16)> d64;
  const std::size_t n = hn::Lanes(d16);
  const auto low_bits = hn::Set(d32, 0xFFFFu);
  hn::Vec<decltype(d64)> sum = hn::Zero(d64);
  std::size_t x = 0;
  for (; columns - x >= n; x += n) {
    const auto p = hn::LoadU(d16, as_samples(a) + x);
    const auto q = hn::LoadU(d16, as_samples(b) + x);
    const auto d = hn::BitCast(d32, hn::Sub(hn::Max(p, q), hn::Min(p, q)));
    const auto even = hn::And(d, low_bits);
    const auto odd = hn::ShiftRight<16>(d);
    // Each square fits 32 bits; their sums are taken in 64.
    sum = hn::Add(sum, by_twos(d64, hn::Mul(even, even)));
    sum = hn::Add(sum, by_twos(d64, hn::Mul(odd, odd)));
  }
  return hn::GetLane(hn::SumOfLanes(d64, sum)) +
         tail().squared_error_16(a + 2 * x, b + 2 * x, columns - x);
}

bool gather_8(const std::uint8_t* a,
              const std::uint8_t* b,
              std::size_t columns,
              const narrow_sums& pairs) {
  const hn::ScalableTag<std::int16_t> d16;
  const hn::Rebind<std::uint16_t, decltype(d16)> du16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const hn::Repartition<std::int32_t, decltype(d16)> d32;
  const std::size_t n = hn::Lanes(d16);
  const auto one = hn::Set(d16, 1);
  auto seen = hn::Zero(d16);
  const auto add_to = [&](std::int32_t* sums, hn::Vec<decltype(d32)> v) {
    hn::StoreU(hn::Add(hn::LoadU(d32, sums), v), d32, sums);
  };
  std::size_t x = 0;
  for (; columns - x >= n; x += n) {
    const auto p = hn::BitCast(d16, hn::PromoteTo(du16, hn::LoadU(d8, a + x)));
    const auto q = hn::BitCast(d16, hn::PromoteTo(du16, hn::LoadU(d8, b + x)));
    seen = hn::Or(seen, hn::Xor(p, q));
    const std::size_t pair = x / 2;
    add_to(pairs.samples_a + pair, pair_products(d32, p, one));
    add_to(pairs.samples_b + pair, pair_products(d32, q, one));
    add_to(pairs.squares + pair,
           hn::Add(pair_products(d32, p, p), pair_products(d32, q, q)));
    add_to(pairs.products + pair, pair_products(d32, p, q));
  }
  const bool differs = !hn::AllTrue(d16, hn::Eq(seen, hn::Zero(d16)));
  const narrow_sums rest = {pairs.samples_a + x / 2, pairs.samples_b + x / 2,
                            pairs.squares + x / 2, pairs.products + x / 2};
  return tail().gather_8(a + x, b + x, columns - x, rest) || differs;
}

bool gather_16(const std::uint8_t* a,
               const std::uint8_t* b,
               std::size_t columns,
               const wide_sums& blocks) {
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Repartition<std::uint32_t, decltype(d16)> d32;
  const hn::Repartition<std::uint64_t, decltype(d16)> d64;
  const std::size_t n = hn::Lanes(d16);  // four samples a 64-bit lane
  const auto low_bits = hn::Set(d32, 0xFFFFu);
  auto seen = hn::Zero(d16);
  const auto add_to = [&](std::uint64_t* sums, hn::Vec<decltype(d64)> v) {
    hn::StoreU(hn::Add(hn::LoadU(d64, sums), v), d64, sums);
  };
  std::size_t x = 0;
  for (; columns - x >= n; x += n) {
    const auto p = hn::LoadU(d16, as_samples(a) + x);
    const auto q = hn::LoadU(d16, as_samples(b) + x);
    seen = hn::Or(seen, hn::Xor(p, q));
    const auto p_even = hn::And(hn::BitCast(d32, p), low_bits);
    const auto p_odd = hn::ShiftRight<16>(hn::BitCast(d32, p));
    const auto q_even = hn::And(hn::BitCast(d32, q), low_bits);
    const auto q_odd = hn::ShiftRight<16>(hn::BitCast(d32, q));
    const std::size_t block = x / 4;
    add_to(blocks.samples_a + block, by_twos(d64, hn::Add(p_even, p_odd)));
    add_to(blocks.samples_b + block, by_twos(d64, hn::Add(q_even, q_odd)));
    add_to(blocks.squares + block,
           hn::Add(hn::Add(by_twos(d64, hn::Mul(p_even, p_even)),
                           by_twos(d64, hn::Mul(p_odd, p_odd))),
                   hn::Add(by_twos(d64, hn::Mul(q_even, q_even)),
                           by_twos(d64, hn::Mul(q_odd, q_odd)))));
    add_to(blocks.products + block,
           hn::Add(by_twos(d64, hn::Mul(p_even, q_even)),
                   by_twos(d64, hn::Mul(p_odd, q_odd))));
  }
  const bool differs = !hn::AllTrue(d16, hn::Eq(seen, hn::Zero(d16)));
  const wide_sums rest = {blocks.samples_a + x / 4, blocks.samples_b + x / 4,
                          blocks.squares + x / 4, blocks.products + x / 4};
  return tail().gather_16(a + 2 * x, b + 2 * x, columns - x, rest) || differs;
}

std::uint64_t close_8(const narrow_sums& pairs,
                      std::size_t pair_count,
                      const narrow_sums& blocks) {
  const hn::ScalableTag<std::int32_t> d32;
  const hn::Repartition<std::uint32_t, decltype(d32)> du32;
  const std::size_t n = hn::Lanes(d32);
  std::uint64_t error = 0;
  const auto merge = [&](std::int32_t* from, std::int32_t* into) {
    const auto low = hn::LoadU(d32, from);
    const auto high = hn::LoadU(d32, from + n);
    hn::StoreU(
        hn::Add(hn::ConcatEven(d32, high, low), hn::ConcatOdd(d32, high, low)),
        d32, into);
    hn::StoreU(hn::Zero(d32), d32, from);
    hn::StoreU(hn::Zero(d32), d32, from + n);
  };
  std::size_t p = 0;
  for (; pair_count - p >= 2 * n; p += 2 * n) {
    const auto squares = hn::Add(hn::LoadU(d32, pairs.squares + p),
                                 hn::LoadU(d32, pairs.squares + p + n));
    const auto products = hn::Add(hn::LoadU(d32, pairs.products + p),
                                  hn::LoadU(d32, pairs.products + p + n));
    error += lane_total(
        du32, hn::BitCast(du32, hn::Sub(squares, hn::Add(products, products))));
    merge(pairs.samples_a + p, blocks.samples_a + p / 2);
    merge(pairs.samples_b + p, blocks.samples_b + p / 2);
    merge(pairs.squares + p, blocks.squares + p / 2);
    merge(pairs.products + p, blocks.products + p / 2);
  }
  const narrow_sums rest_pairs = {pairs.samples_a + p, pairs.samples_b + p,
                                  pairs.squares + p, pairs.products + p};
  const narrow_sums rest_blocks = {
      blocks.samples_a + p / 2, blocks.samples_b + p / 2,
      blocks.squares + p / 2, blocks.products + p / 2};
  return error + tail().close_8(rest_pairs, pair_count - p, rest_blocks);
}

std::uint64_t close_16(const wide_sums& gathered,
                       std::size_t block_count,
                       const block_row& blocks) {
  const hn::ScalableTag<std::uint64_t> d64;
  const hn::Rebind<std::int64_t, decltype(d64)> di64;
  const hn::Rebind<double, decltype(d64)> df;
  const std::size_t n = hn::Lanes(d64);
  auto error = hn::Zero(d64);
  const auto move = [&](std::uint64_t* from, double* into) {
    hn::StoreU(hn::ConvertTo(df, hn::BitCast(di64, hn::LoadU(d64, from))), df,
               into);
    hn::StoreU(hn::Zero(d64), d64, from);
  };
  std::size_t z = 0;
  for (; block_count - z >= n; z += n) {
    const auto products = hn::LoadU(d64, gathered.products + z);
    error = hn::Add(error, hn::Sub(hn::LoadU(d64, gathered.squares + z),
                                   hn::Add(products, products)));
    move(gathered.samples_a + z, blocks.samples_a + z);
    move(gathered.samples_b + z, blocks.samples_b + z);
    move(gathered.squares + z, blocks.squares + z);
    move(gathered.products + z, blocks.products + z);
  }
  const wide_sums rest = {gathered.samples_a + z, gathered.samples_b + z,
                          gathered.squares + z, gathered.products + z};
  const block_row rest_blocks = {blocks.samples_a + z, blocks.samples_b + z,
                                 blocks.squares + z, blocks.products + z};
  return hn::GetLane(hn::SumOfLanes(d64, error)) +
         tail().close_16(rest, block_count - z, rest_blocks);
}

// A vector of windows' SSIM into their 2^-40 sum: each value scaled and
// truncated to a whole number (held exactly in a double), so the sum is the
// same in any order.
template <class DF64, class VF>
HWY_INLINE hn::Vec<DF64> fixed_point(DF64 df64, VF ssim) {
  return hn::Trunc(
      hn::Mul(hn::PromoteTo(df64, ssim), hn::Set(df64, window_fixed_one)));
}

// Rows of at most this many windows a lane keep the sum of their whole
// numbers below 2^53 (each at most 2^40 in size).
constexpr std::size_t windows_per_flush = 4096;

std::int64_t windows_8(const narrow_sums& above,
                       const narrow_sums& below,
                       std::size_t windows) {
  const hn::ScalableTag<std::int32_t> d32;
  const hn::Rebind<float, decltype(d32)> df;
  const hn::Half<decltype(df)> half;
  const hn::Repartition<double, decltype(df)> df64;
  const std::size_t n = hn::Lanes(d32);
  const auto c1 = hn::Set(d32, static_cast<std::int32_t>(ssim_c1(8)));
  const auto c2 = hn::Set(d32, static_cast<std::int32_t>(ssim_c2(8)));
  const auto window = [&](const std::int32_t* u, const std::int32_t* l,
                          std::size_t i) {
    return hn::Add(hn::Add(hn::LoadU(d32, u + i), hn::LoadU(d32, u + i + 1)),
                   hn::Add(hn::LoadU(d32, l + i), hn::LoadU(d32, l + i + 1)));
  };
  std::int64_t total = 0;
  std::size_t i = 0;
  while (windows - i >= n) {
    const std::size_t end =
        i + std::min((windows - i) / n, windows_per_flush) * n;
    auto sum = hn::Zero(df64);
    for (; i < end; i += n) {
      const auto s1 = window(above.samples_a, below.samples_a, i);
      const auto s2 = window(above.samples_b, below.samples_b, i);
      const auto squares = window(above.squares, below.squares, i);
      const auto products = window(above.products, below.products, i);
      const auto s11 = hn::Mul(s1, s1);
      const auto s22 = hn::Mul(s2, s2);
      const auto s12 = hn::Mul(s1, s2);
      const auto variances =
          hn::Sub(hn::Sub(hn::ShiftLeft<6>(squares), s11), s22);
      const auto covariance = hn::Sub(hn::ShiftLeft<6>(products), s12);
      const auto means = hn::ConvertTo(df, hn::Add(hn::Add(s12, s12), c1));
      const auto spread =
          hn::ConvertTo(df, hn::Add(hn::Add(covariance, covariance), c2));
      const auto mean_squares =
          hn::ConvertTo(df, hn::Add(hn::Add(s11, s22), c1));
      const auto spreads = hn::ConvertTo(df, hn::Add(variances, c2));
      const auto ssim =
          hn::Div(hn::Mul(means, spread), hn::Mul(mean_squares, spreads));
      sum = hn::Add(sum, fixed_point(df64, hn::LowerHalf(half, ssim)));
      sum = hn::Add(sum, fixed_point(df64, hn::UpperHalf(half, ssim)));
    }
    total += static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(df64, sum)));
  }
  const narrow_sums rest_above = {above.samples_a + i, above.samples_b + i,
                                  above.squares + i, above.products + i};
  const narrow_sums rest_below = {below.samples_a + i, below.samples_b + i,
                                  below.squares + i, below.products + i};
  return total + tail().windows_8(rest_above, rest_below, windows - i);
}

std::int64_t windows_16(const block_row& above,
                        const block_row& below,
                        std::size_t windows,
                        double c1,
                        double c2) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const std::size_t n = hn::Lanes(d);
  const auto k1 = hn::Set(d, c1);
  const auto k2 = hn::Set(d, c2);
  const auto window_size = hn::Set(d, 64.0);
  const auto window = [&](const double* u, const double* l, std::size_t i) {
    return hn::Add(hn::Add(hn::LoadU(d, u + i), hn::LoadU(d, u + i + 1)),
                   hn::Add(hn::LoadU(d, l + i), hn::LoadU(d, l + i + 1)));
  };
  std::int64_t total = 0;
  std::size_t i = 0;
  while (windows - i >= n) {
    const std::size_t end =
        i + std::min((windows - i) / n, windows_per_flush) * n;
    auto sum = hn::Zero(d);
    for (; i < end; i += n) {
      // Every figure an integer below 2^53: exact, as the filter's 64-bit
      // integers, until each goes to single precision.
      const auto s1 = window(above.samples_a, below.samples_a, i);
      const auto s2 = window(above.samples_b, below.samples_b, i);
      const auto squares = window(above.squares, below.squares, i);
      const auto products = window(above.products, below.products, i);
      const auto s11 = hn::Mul(s1, s1);
      const auto s22 = hn::Mul(s2, s2);
      const auto s12 = hn::Mul(s1, s2);
      const auto variances =
          hn::Sub(hn::Sub(hn::Mul(squares, window_size), s11), s22);
      const auto covariance = hn::Sub(hn::Mul(products, window_size), s12);
      const auto means = hn::DemoteTo(df, hn::Add(hn::Add(s12, s12), k1));
      const auto spread =
          hn::DemoteTo(df, hn::Add(hn::Add(covariance, covariance), k2));
      const auto mean_squares =
          hn::DemoteTo(df, hn::Add(hn::Add(s11, s22), k1));
      const auto spreads = hn::DemoteTo(df, hn::Add(variances, k2));
      const auto ssim =
          hn::Div(hn::Mul(means, spread), hn::Mul(mean_squares, spreads));
      sum = hn::Add(sum, fixed_point(d, ssim));
    }
    total += static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(d, sum)));
  }
  const block_row rest_above = {above.samples_a + i, above.samples_b + i,
                                above.squares + i, above.products + i};
  const block_row rest_below = {below.samples_a + i, below.samples_b + i,
                                below.squares + i, below.products + i};
  return total + tail().windows_16(rest_above, rest_below, windows - i, c1, c2);
}

// This target's entry of the dispatch table below.
compare_sum_kernels sums_here() {
  return {"vector", squared_error_8, squared_error_16, gather_8,  gather_16,
          close_8,  close_16,        windows_8,        windows_16};
}

#else  // the references stand for Highway's fallback

compare_sum_kernels sums_here() {
  return {};
}

#endif  // a vector target

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::compare_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "lib/kernels/dispatch_index.hpp"

namespace planejoin {
namespace compare_kernels {

PLANEJOIN_EXPORT(sums_here);

}  // namespace compare_kernels

const compare_sum_kernels& sum_kernels_for(const conversion_path& path) {
  // Every target's forms, found once: read-only from then on.
  static const auto forms = [] {
    struct {
      std::int64_t target[64];
      compare_sum_kernels sums[64];
      std::size_t count = 0;
    } found;
    for (const conversion_path& p : conversion_paths()) {
      if (p.target != 0 && found.count < 64) {
        found.target[found.count] = p.target;
        found.sums[found.count] = compare_kernels::HWY_DISPATCH_TABLE(
            sums_here)[kernel::dispatch_index(p.target)]();
        found.sums[found.count].name = p.name;
        ++found.count;
      }
    }
    return found;
  }();
  for (std::size_t i = 0; i < forms.count; ++i) {
    if (forms.target[i] == path.target && forms.sums[i].windows_8 != nullptr) {
      return forms.sums[i];
    }
  }
  return reference_sum_kernels();  // the records path, or one not run here
}

}  // namespace planejoin

#endif  // HWY_ONCE
