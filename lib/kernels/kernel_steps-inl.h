// Lane types and steps that every kernel module shares, written once in
// Highway's portable vectors and compiled anew for each target of the
// module that includes this file (after foreach_target.h): hence the
// include guard that toggles with HWY_TARGET_TOGGLE, as Highway's own
// -inl.h files have.

#if defined(PLANEJOIN_KERNELS_KERNEL_STEPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLANEJOIN_KERNELS_KERNEL_STEPS_INL_H_
#undef PLANEJOIN_KERNELS_KERNEL_STEPS_INL_H_
#else
#define PLANEJOIN_KERNELS_KERNEL_STEPS_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "lib/kernels/kernel_targets.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/row_pair.hpp"

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<std::uint8_t>;
using D16 = hn::ScalableTag<std::int16_t>;
using DU16 = hn::ScalableTag<std::uint16_t>;
using D32 = hn::ScalableTag<std::int32_t>;
using DU32 = hn::ScalableTag<std::uint32_t>;
using DChroma = hn::Rebind<std::uint8_t, D16>;  // a sample per 16-bit lane
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;
using VU16 = hn::Vec<DU16>;
using V32 = hn::Vec<D32>;

template <class V>
HWY_INLINE V shift_left_by(V v, int bits) {
  return hn::ShiftLeftSame(v, bits);
}

template <class V>
HWY_INLINE V shift_right_by(V v, int bits) {
  return hn::ShiftRightSame(v, bits);
}

// x times a weight known at compile time.
template <int weight, class V>
HWY_INLINE V times(V x) {
  static_assert(weight > 0 && weight <= 4);
  if constexpr (weight == 1) {
    return x;
  } else if constexpr (weight == 2) {
    return hn::Add(x, x);
  } else if constexpr (weight == 3) {
    return hn::Add(hn::Add(x, x), x);
  } else {
    return hn::ShiftLeft<2>(x);
  }
}

// u_weight * u + v_weight * v in 32 bits for (u, v) pairs in 16-bit lanes.
HWY_INLINE V32 pair_sums(V16 pairs, std::int32_t weight_pair) {
  const D16 d16;
  const D32 d32;
  V32 odd = hn::Zero(d32);
  const V32 even = hn::ReorderWidenMulAccumulate(
      d32, pairs, hn::BitCast(d16, hn::Set(d32, weight_pair)), hn::Zero(d32),
      odd);
  return hn::RearrangeToOddPlusEven(even, odd);
}

// The samples of a row pair's last columns, copied into room padded to a
// whole step, so nothing is read past the rows; the copy's rows begin at
// column `c` of the pair's.
template <typename Sample, std::size_t pixels>
struct padded_tail {
  Sample luma_top[pixels] = {};
  Sample luma_bottom[pixels] = {};
  Sample chroma[4][pixels] = {};

  row_pair_buffers copy(const row_pair_buffers& rows,
                        std::size_t c,
                        std::size_t left) {
    const std::size_t sample = sizeof(Sample);
    const int across = shifts_of(rows.layout).across;
    const std::size_t j = c >> across;
    const std::size_t chroma_left = (left + (1u << across) - 1) >> across;
    std::memcpy(luma_top, rows.luma_top + sample * c, sample * left);
    std::memcpy(luma_bottom, rows.luma_bottom + sample * c, sample * left);
    const std::uint8_t* from[4] = {rows.chroma_u, rows.chroma_v,
                                   rows.chroma_u_bottom, rows.chroma_v_bottom};
    const int planes = halves_rows(rows.layout) ? 2 : 4;
    for (int p = 0; p < planes; ++p) {
      std::memcpy(chroma[p], from[p] + sample * j, sample * chroma_left);
    }
    const auto bytes = [](const Sample* row) {
      return reinterpret_cast<const std::uint8_t*>(row);
    };
    return {bytes(luma_top),  bytes(luma_bottom), bytes(chroma[0]),
            bytes(chroma[1]), rows.layout,        bytes(chroma[2]),
            bytes(chroma[3])};
  }
};

// The deep conversion's terms (deep_numbers), in 32-bit lanes.

// floor(x * F / 65536) of unsigned samples: x * low needs all 32 bits.
// Without `split` every low half is 0 and the term one multiply.
template <bool split>
HWY_INLINE V32 luma_term(V32 x, const deep_factor& f) {
  const D32 d32;
  const DU32 du32;
  if constexpr (!split) {
    return hn::Mul(x, hn::Set(d32, f.high));
  }
  const auto part = hn::ShiftRight<16>(
      hn::Mul(hn::BitCast(du32, x), hn::Set(du32, std::uint32_t{f.low})));
  return hn::Add(hn::Mul(x, hn::Set(d32, f.high)), hn::BitCast(d32, part));
}

// floor(x * F / 65536) of centred samples: |x| <= 2^15, so x * low fits.
template <bool split>
HWY_INLINE V32 chroma_term(V32 x, const deep_factor& f) {
  const D32 d32;
  if constexpr (!split) {
    return hn::Mul(x, hn::Set(d32, f.high));
  }
  return hn::Add(
      hn::Mul(x, hn::Set(d32, f.high)),
      hn::ShiftRight<16>(hn::Mul(x, hn::Set(d32, std::int32_t{f.low}))));
}

// The two-byte samples of the step `pixels` wide at column c, asked for 1
// KiB ahead in every row of the row pair, a cache line at a time: rows of
// 4:2:2 and 4:4:4 samples at 4K are more than the processor's own
// prefetching keeps up with (on x86, where it was measured).
template <chroma_layout L>
HWY_INLINE void prefetch_ahead(const row_pair_buffers& rows,
                               std::size_t c,
                               std::size_t pixels) {
#if HWY_ARCH_X86
  constexpr std::size_t ahead = 1024;  // bytes
  constexpr std::size_t line = 64;
  const int across = shifts_of(L).across;
  for (std::size_t b = 0; b < 2 * pixels; b += line) {
    hwy::Prefetch(rows.luma_top + 2 * c + ahead + b);
    hwy::Prefetch(rows.luma_bottom + 2 * c + ahead + b);
  }
  for (std::size_t b = 0; b < (2 * pixels) >> across; b += line) {
    const std::size_t at = 2 * (c >> across) + ahead + b;
    hwy::Prefetch(rows.chroma_u + at);
    hwy::Prefetch(rows.chroma_v + at);
    if constexpr (!halves_rows(L)) {
      hwy::Prefetch(rows.chroma_u_bottom + at);
      hwy::Prefetch(rows.chroma_v_bottom + at);
    }
  }
#else
  // Measured on x86 alone: elsewhere the processor's own prefetching, and
  // no instructions a step.
  (void)rows;
  (void)c;
  (void)pixels;
#endif
}

// Calls `f` with the layout as a compile-time value, for the pipelines
// built for each layout.
template <class F>
HWY_INLINE void with_layout(chroma_layout layout, F&& f) {
  switch (layout) {
    case chroma_layout::yuv420:
      return f(std::integral_constant<chroma_layout, chroma_layout::yuv420>());
    case chroma_layout::yuv422:
      return f(std::integral_constant<chroma_layout, chroma_layout::yuv422>());
    case chroma_layout::yuv444:
      return f(std::integral_constant<chroma_layout, chroma_layout::yuv444>());
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif  // include guard toggled per target
