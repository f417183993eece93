// The deep row-pair kernels (deep_numbers): two-byte samples (least
// significant first) into packed components in 32-bit arithmetic. A step
// converts one vector of 16-bit luma samples of each row, widened to two
// vectors of 32-bit lanes in unpack order; 4:2:0 and 4:2:2 chroma terms are
// doubled to their columns in the same order, 4:4:4 ones widened as the
// luma, and the narrowing puts the pixels back in place. The entry of
// every row-pair conversion (byte_row_pairs.cpp) hands these over, for its
// own target. Compiled for each target of kernel_targets.hpp, as that file
// is.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/kernels/kernel_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/kernels/deep_row_pairs.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "lib/kernels/kernel_steps-inl.h"
#include "lib/kernels/target_specific-inl.h"
#include "lib/stages/row_pair.hpp"

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {
namespace {

using DHalfSamples = hn::Rebind<std::uint16_t, D32>;  // a sample a 32-bit lane

// Two-byte samples widened to 32-bit lanes, in unpack order.
HWY_INLINE void widen_samples(const std::uint16_t* samples,
                              V32& lower,
                              V32& upper) {
  const DU16 du16;
  const D32 d32;
  const VU16 s = hn::LoadU(du16, samples);
  lower = hn::BitCast(d32, unpack<0>(s, hn::Zero(du16)));
  upper = hn::BitCast(d32, unpack<1>(s, hn::Zero(du16)));
}

// The three chroma terms of centred (u, v), the bias added.
template <bool split>
HWY_INLINE void deep_terms(V32 u,
                           V32 v,
                           const deep_numbers& n,
                           V32& red,
                           V32& green,
                           V32& blue) {
  const V32 bias = hn::Set(D32(), n.bias);
  red = hn::Add(chroma_term<split>(v, n.red_v), bias);
  green = hn::Add(hn::Add(chroma_term<split>(u, n.green_u),
                          chroma_term<split>(v, n.green_v)),
                  bias);
  blue = hn::Add(chroma_term<split>(u, n.blue_u), bias);
}

template <chroma_layout L, bool split>
HWY_INLINE void deep_offsets(const std::uint16_t* u,
                             const std::uint16_t* v,
                             const deep_numbers& n,
                             V32& red_lower,
                             V32& red_upper,
                             V32& green_lower,
                             V32& green_upper,
                             V32& blue_lower,
                             V32& blue_upper) {
  const D32 d32;
  const V32 centre = hn::Set(d32, n.centre);
  if constexpr (!halves_columns(L)) {
    V32 u_lower;
    V32 u_upper;
    V32 v_lower;
    V32 v_upper;
    widen_samples(u, u_lower, u_upper);
    widen_samples(v, v_lower, v_upper);
    deep_terms<split>(hn::Sub(u_lower, centre), hn::Sub(v_lower, centre), n,
                      red_lower, green_lower, blue_lower);
    deep_terms<split>(hn::Sub(u_upper, centre), hn::Sub(v_upper, centre), n,
                      red_upper, green_upper, blue_upper);
  } else {
    const DHalfSamples dh;
    V32 red;
    V32 green;
    V32 blue;
    deep_terms<split>(hn::Sub(hn::PromoteTo(d32, hn::LoadU(dh, u)), centre),
                      hn::Sub(hn::PromoteTo(d32, hn::LoadU(dh, v)), centre), n,
                      red, green, blue);
    red_lower = unpack<0>(red, red);
    red_upper = unpack<1>(red, red);
    green_lower = unpack<0>(green, green);
    green_upper = unpack<1>(green, green);
    blue_lower = unpack<0>(blue, blue);
    blue_upper = unpack<1>(blue, blue);
  }
}

// A component of both halves, limited to 0..2^M - 1, in 16-bit lanes in
// pixel order.
HWY_INLINE VU16 deep_component(V32 luma_lower,
                               V32 luma_upper,
                               V32 offset_lower,
                               V32 offset_upper,
                               const deep_numbers& n) {
  const VU16 narrow = narrow_unsigned(
      shift_right_by(hn::Add(luma_lower, offset_lower), n.shift),
      shift_right_by(hn::Add(luma_upper, offset_upper), n.shift));
  if (n.largest == 0xFFFF) {
    return narrow;
  }
  return hn::Min(narrow,
                 hn::Set(DU16(), static_cast<std::uint16_t>(n.largest)));
}

template <bool wide, bool split>
HWY_INLINE void deep_row(const std::uint16_t* luma,
                         const deep_numbers& n,
                         V32 red_lower,
                         V32 red_upper,
                         V32 green_lower,
                         V32 green_upper,
                         V32 blue_lower,
                         V32 blue_upper,
                         std::uint8_t* out) {
  V32 lower;
  V32 upper;
  widen_samples(luma, lower, upper);
  lower = luma_term<split>(lower, n.luma);
  upper = luma_term<split>(upper, n.luma);
  const VU16 red = deep_component(lower, upper, red_lower, red_upper, n);
  const VU16 green = deep_component(lower, upper, green_lower, green_upper, n);
  const VU16 blue = deep_component(lower, upper, blue_lower, blue_upper, n);
  const DU16 du16;
  if constexpr (wide) {
    // Most significant byte first: the bytes of each lane exchanged.
    const D8 d8;
    alignas(16) static constexpr std::uint8_t exchange[16] = {
        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    const V8 order = hn::LoadDup128(d8, exchange);
    const auto swap = [&](VU16 x) {
      return hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(d8, x), order));
    };
    hn::StoreInterleaved3(swap(red), swap(green), swap(blue), du16,
                          reinterpret_cast<std::uint16_t*>(out));
  } else {
    const D16 d16;
    const hn::Rebind<std::uint8_t, D16> d8;
    const auto bytes = [&](VU16 x) {
      return hn::DemoteTo(d8, hn::BitCast(d16, x));
    };
    hn::StoreInterleaved3(bytes(red), bytes(green), bytes(blue), d8, out);
  }
}

template <chroma_layout L, bool wide, bool split>
HWY_INLINE void deep_step(const row_pair_buffers& rows,
                          std::size_t c,
                          const deep_numbers& n,
                          std::uint8_t* top_out,
                          std::uint8_t* bottom_out) {
  const auto samples = [](const std::uint8_t* row) {
    return reinterpret_cast<const std::uint16_t*>(row);
  };
  const std::size_t j = c >> shifts_of(L).across;
  V32 red_lower;
  V32 red_upper;
  V32 green_lower;
  V32 green_upper;
  V32 blue_lower;
  V32 blue_upper;
  deep_offsets<L, split>(samples(rows.chroma_u) + j, samples(rows.chroma_v) + j,
                         n, red_lower, red_upper, green_lower, green_upper,
                         blue_lower, blue_upper);
  deep_row<wide, split>(samples(rows.luma_top) + c, n, red_lower, red_upper,
                        green_lower, green_upper, blue_lower, blue_upper,
                        top_out);
  if constexpr (!halves_rows(L)) {
    deep_offsets<L, split>(
        samples(rows.chroma_u_bottom) + j, samples(rows.chroma_v_bottom) + j, n,
        red_lower, red_upper, green_lower, green_upper, blue_lower, blue_upper);
  }
  deep_row<wide, split>(samples(rows.luma_bottom) + c, n, red_lower, red_upper,
                        green_lower, green_upper, blue_lower, blue_upper,
                        bottom_out);
}

template <chroma_layout L, bool wide, bool split>
HWY_NOINLINE void convert_deep_pair(const row_pair_buffers& rows,
                                    std::int32_t columns,
                                    const deep_numbers& n,
                                    std::uint8_t* top_out,
                                    std::uint8_t* bottom_out) {
  const row_pair_buffers in = rows;
  const deep_numbers numbers = n;
  const std::size_t pixel_bytes = wide ? 6 : 3;
  const std::size_t step = hn::Lanes(DU16());
  const auto width = static_cast<std::size_t>(columns);
  std::size_t c = 0;
  for (; width - c >= step; c += step) {
    deep_step<L, wide, split>(in, c, numbers, top_out + pixel_bytes * c,
                              bottom_out + pixel_bytes * c);
  }
  const std::size_t left = width - c;
  if (left == 0) {
    return;
  }
  padded_tail<std::uint16_t, HWY_MAX_BYTES / 2> tail;
  alignas(2) std::uint8_t top[3 * HWY_MAX_BYTES];
  alignas(2) std::uint8_t bottom[3 * HWY_MAX_BYTES];
  deep_step<L, wide, split>(tail.copy(in, c, left), 0, numbers, top, bottom);
  std::memcpy(top_out + pixel_bytes * c, top, pixel_bytes * left);
  std::memcpy(bottom_out + pixel_bytes * c, bottom, pixel_bytes * left);
}

template <chroma_layout L>
HWY_INLINE void convert_deep_laid_out(const row_pair_buffers& rows,
                                      std::int32_t columns,
                                      const deep_numbers& n,
                                      std::uint8_t* top_out,
                                      std::uint8_t* bottom_out) {
  const bool split = (n.luma.low | n.red_v.low | n.green_u.low | n.green_v.low |
                      n.blue_u.low) != 0;
  const bool wide = n.output_bits > 8;
  if (wide && split) {
    convert_deep_pair<L, true, true>(rows, columns, n, top_out, bottom_out);
  } else if (wide) {
    convert_deep_pair<L, true, false>(rows, columns, n, top_out, bottom_out);
  } else if (split) {
    convert_deep_pair<L, false, true>(rows, columns, n, top_out, bottom_out);
  } else {
    convert_deep_pair<L, false, false>(rows, columns, n, top_out, bottom_out);
  }
}

}  // namespace

void convert_deep_row_pair(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const deep_numbers& n,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out) {
  with_layout(rows.layout, [&](auto layout) {
    convert_deep_laid_out<decltype(layout)::value>(rows, columns, n, top_out,
                                                   bottom_out);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target
