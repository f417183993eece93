// The deep row-pair kernels (deep_numbers): two-byte samples (least
// significant first) into packed components in 32-bit arithmetic, exactly
// as the records path computes them. The sums of deep_numbers need every
// one of their bits (a component is floor(sum / 2^K) with K fraction bits,
// and the sums meet every remainder), so they stay 32-bit; what the
// kernels save is around them. A step takes one vector of 16-bit luma
// samples of each row as 32-bit lanes of its even and of its odd pixels,
// so that lane j of both is block j of 4:2:0 and 4:2:2 chroma (no
// doubling); each component's even and odd sums are narrowed back into
// pixel order, and stored two bytes a component by a few shuffles or
// permutes that also exchange the bytes (target_specific-inl.h). The entry
// of every row-pair conversion (byte_row_pairs.cpp) hands these over, for
// its own target. Compiled for each target of kernel_targets.hpp, as that
// file is.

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

// A vector of two-byte samples as 32-bit lanes of its even pixels and of
// its odd ones (each lane's low and high half): one mask and one shift,
// where widening in unpack order took two shuffles, and 4:2:0 and 4:2:2
// chroma then needs no doubling, lane j of both being block j.
HWY_INLINE void split_samples(const std::uint16_t* samples,
                              V32& even,
                              V32& odd) {
  const DU16 du16;
  const DU32 du32;
  const D32 d32;
  const auto lanes = hn::BitCast(du32, hn::LoadU(du16, samples));
  even = hn::BitCast(d32, hn::And(lanes, hn::Set(du32, 0xFFFFu)));
  odd = hn::BitCast(d32, hn::ShiftRight<16>(lanes));
}

// The constants of a row pair's steps. Where every factor is a whole number
// of units (no `split`), each term is linear in its sample, so the centre
// goes into the biases: a chroma term is then one multiply of the sample as
// read.
struct step_numbers {
  deep_numbers n;
  std::int32_t centre;  // 0 where folded into the biases
  std::int32_t chroma_bias[3];
};

step_numbers numbers_of(const deep_numbers& n, bool split) {
  step_numbers s{n, n.centre, {n.bias, n.bias, n.bias}};
  if (!split) {
    // Every factor whole means the fraction bits outnumber the sample's by
    // 8 or more: a sample times a factor stays below 2^30, and each sum is
    // the one of centred samples.
    s.centre = 0;
    s.chroma_bias[0] -= n.centre * n.red_v.high;
    s.chroma_bias[1] -= n.centre * (n.green_u.high + n.green_v.high);
    s.chroma_bias[2] -= n.centre * n.blue_u.high;
  }
  return s;
}

// The three chroma terms of (u, v), centred where the numbers say, the
// biases added. (Sizeless SVE vectors can be neither array elements nor
// members, hence the out parameters here and below.)
template <bool split>
HWY_INLINE void deep_terms(V32 u,
                           V32 v,
                           const step_numbers& s,
                           V32& red,
                           V32& green,
                           V32& blue) {
  const D32 d32;
  const deep_numbers& n = s.n;
  if constexpr (split) {
    const V32 centre = hn::Set(d32, s.centre);
    u = hn::Sub(u, centre);
    v = hn::Sub(v, centre);
  }
  red = hn::Add(chroma_term<split>(v, n.red_v), hn::Set(d32, s.chroma_bias[0]));
  green = hn::Add(hn::Add(chroma_term<split>(u, n.green_u),
                          chroma_term<split>(v, n.green_v)),
                  hn::Set(d32, s.chroma_bias[1]));
  blue =
      hn::Add(chroma_term<split>(u, n.blue_u), hn::Set(d32, s.chroma_bias[2]));
}

// Each component's chroma terms for the even and the odd pixels of a
// step: in 4:2:0 and 4:2:2 lane j of both is block j, so the two are one.
template <chroma_layout L, bool split>
HWY_INLINE void deep_offsets(const std::uint16_t* u,
                             const std::uint16_t* v,
                             const step_numbers& s,
                             V32& red_even,
                             V32& red_odd,
                             V32& green_even,
                             V32& green_odd,
                             V32& blue_even,
                             V32& blue_odd) {
  if constexpr (!halves_columns(L)) {
    V32 u_even;
    V32 u_odd;
    V32 v_even;
    V32 v_odd;
    split_samples(u, u_even, u_odd);
    split_samples(v, v_even, v_odd);
    deep_terms<split>(u_even, v_even, s, red_even, green_even, blue_even);
    deep_terms<split>(u_odd, v_odd, s, red_odd, green_odd, blue_odd);
  } else {
    const D32 d32;
    const DHalfSamples dh;
    deep_terms<split>(hn::PromoteTo(d32, hn::LoadU(dh, u)),
                      hn::PromoteTo(d32, hn::LoadU(dh, v)), s, red_even,
                      green_even, blue_even);
    red_odd = red_even;
    green_odd = green_even;
    blue_odd = blue_even;
  }
}

// A component of a step's pixels in 16-bit lanes, floor(sum / 2^K) limited
// to 0..2^M - 1, from the sums of its even and odd pixels.
//
// With K = 28 - M, a sum is within range exactly when it is in 0..2^28 - 1,
// that is when its high half h is in 0..4095; for K of 16 or more the
// component is then h >> (K - 16). So where `high_halves`, the high halves
// of the even and odd sums are joined in pixel order (joined_high_halves),
// limited and shifted in 16-bit lanes. Otherwise each sum is shifted in 32
// bits and limited as it is narrowed (shifted_halves: on x86 one saturating
// pack, cheaper than the joining, for every depth).
template <bool high_halves, bool sixteen>
HWY_INLINE VU16 deep_component(V32 even, V32 odd, const deep_numbers& n) {
  const DU16 du16;
  if constexpr (high_halves) {
    const D16 d16;
    const V16 high = joined_high_halves(even, odd);
    const VU16 limited = hn::BitCast(
        du16, hn::Min(hn::Max(high, hn::Zero(d16)), hn::Set(d16, 4095)));
    return unsigned_shift_right_by(limited, n.shift - 16);
  } else {
    const VU16 whole = shifted_halves<sixteen>(even, odd, n.shift);
    if (sixteen || n.largest == 0xFFFF) {
      return whole;
    }
    return hn::Min(whole, hn::Set(du16, static_cast<std::uint16_t>(n.largest)));
  }
}

enum class deep_image : std::uint8_t {
  bytes,       // M = 8 (16-bit samples; shallower ones take deep_bytes)
  words,       // M of 9 to 12: K of 16 or more
  deep_words,  // M of 13 to 15
  sixteen,     // M = 16, K = 12
};

// The component form each image takes on this target (8-bit images, rare,
// in the portable one).
template <deep_image I>
constexpr bool joins_high_halves() {
  return I == deep_image::bytes || (I == deep_image::words && !HWY_ARCH_X86);
}

template <deep_image I, bool split>
HWY_INLINE void image_row(const std::uint16_t* luma,
                          const step_numbers& s,
                          V32 red_even,
                          V32 red_odd,
                          V32 green_even,
                          V32 green_odd,
                          V32 blue_even,
                          V32 blue_odd,
                          std::uint8_t* out) {
  const deep_numbers& n = s.n;
  V32 even;
  V32 odd;
  split_samples(luma, even, odd);
  even = luma_term<split>(even, n.luma);
  odd = luma_term<split>(odd, n.luma);
  constexpr bool high = joins_high_halves<I>();
  constexpr bool sixteen = I == deep_image::sixteen;
  const VU16 red = deep_component<high, sixteen>(hn::Add(even, red_even),
                                                 hn::Add(odd, red_odd), n);
  const VU16 green = deep_component<high, sixteen>(hn::Add(even, green_even),
                                                   hn::Add(odd, green_odd), n);
  const VU16 blue = deep_component<high, sixteen>(hn::Add(even, blue_even),
                                                  hn::Add(odd, blue_odd), n);
  if constexpr (I == deep_image::bytes) {
    const D16 d16;
    const hn::Rebind<std::uint8_t, D16> d8;
    const auto bytes = [&](VU16 x) {
      return hn::DemoteTo(d8, hn::BitCast(d16, x));
    };
    hn::StoreInterleaved3(bytes(red), bytes(green), bytes(blue), d8, out);
  } else {
    store_wide_pixels<!high && shifted_halves_packed>(red, green, blue, out);
  }
}

template <chroma_layout L, deep_image I, bool split>
HWY_INLINE void deep_step(const row_pair_buffers& rows,
                          std::size_t c,
                          const step_numbers& s,
                          std::uint8_t* top_out,
                          std::uint8_t* bottom_out) {
  const auto samples = [](const std::uint8_t* row) {
    return reinterpret_cast<const std::uint16_t*>(row);
  };
  const std::size_t j = c >> shifts_of(L).across;
  V32 red_even;
  V32 red_odd;
  V32 green_even;
  V32 green_odd;
  V32 blue_even;
  V32 blue_odd;
  deep_offsets<L, split>(samples(rows.chroma_u) + j, samples(rows.chroma_v) + j,
                         s, red_even, red_odd, green_even, green_odd, blue_even,
                         blue_odd);
  image_row<I, split>(samples(rows.luma_top) + c, s, red_even, red_odd,
                      green_even, green_odd, blue_even, blue_odd, top_out);
  if constexpr (!halves_rows(L)) {
    deep_offsets<L, split>(samples(rows.chroma_u_bottom) + j,
                           samples(rows.chroma_v_bottom) + j, s, red_even,
                           red_odd, green_even, green_odd, blue_even, blue_odd);
  }
  image_row<I, split>(samples(rows.luma_bottom) + c, s, red_even, red_odd,
                      green_even, green_odd, blue_even, blue_odd, bottom_out);
}

template <chroma_layout L, deep_image I, bool split>
HWY_NOINLINE void convert_deep_pair(const row_pair_buffers& rows,
                                    std::int32_t columns,
                                    const deep_numbers& n,
                                    std::uint8_t* top_out,
                                    std::uint8_t* bottom_out) {
  const row_pair_buffers in = rows;
  const step_numbers numbers = numbers_of(n, split);
  const std::size_t pixel_bytes = I == deep_image::bytes ? 3 : 6;
  const std::size_t step = hn::Lanes(DU16());
  const auto width = static_cast<std::size_t>(columns);
  std::size_t c = 0;
  for (; width - c >= step; c += step) {
    prefetch_ahead<L>(in, c, step);
    deep_step<L, I, split>(in, c, numbers, top_out + pixel_bytes * c,
                           bottom_out + pixel_bytes * c);
  }
  const std::size_t left = width - c;
  if (left == 0) {
    return;
  }
  padded_tail<std::uint16_t, HWY_MAX_BYTES / 2> tail;
  alignas(2) std::uint8_t top[3 * HWY_MAX_BYTES];
  alignas(2) std::uint8_t bottom[3 * HWY_MAX_BYTES];
  deep_step<L, I, split>(tail.copy(in, c, left), 0, numbers, top, bottom);
  std::memcpy(top_out + pixel_bytes * c, top, pixel_bytes * left);
  std::memcpy(bottom_out + pixel_bytes * c, bottom, pixel_bytes * left);
}

template <chroma_layout L, deep_image I>
HWY_INLINE void convert_deep_imaged(const row_pair_buffers& rows,
                                    std::int32_t columns,
                                    const deep_numbers& n,
                                    std::uint8_t* top_out,
                                    std::uint8_t* bottom_out) {
  const bool split = (n.luma.low | n.red_v.low | n.green_u.low | n.green_v.low |
                      n.blue_u.low) != 0;
  if (split) {
    convert_deep_pair<L, I, true>(rows, columns, n, top_out, bottom_out);
  } else {
    convert_deep_pair<L, I, false>(rows, columns, n, top_out, bottom_out);
  }
}

template <chroma_layout L>
HWY_INLINE void convert_deep_laid_out(const row_pair_buffers& rows,
                                      std::int32_t columns,
                                      const deep_numbers& n,
                                      std::uint8_t* top_out,
                                      std::uint8_t* bottom_out) {
  if (n.output_bits == 8) {
    convert_deep_imaged<L, deep_image::bytes>(rows, columns, n, top_out,
                                              bottom_out);
  } else if (n.shift >= 16) {
    convert_deep_imaged<L, deep_image::words>(rows, columns, n, top_out,
                                              bottom_out);
  } else if (n.output_bits == 16) {
    convert_deep_imaged<L, deep_image::sixteen>(rows, columns, n, top_out,
                                                bottom_out);
  } else {
    convert_deep_imaged<L, deep_image::deep_words>(rows, columns, n, top_out,
                                                   bottom_out);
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
