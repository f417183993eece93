// The term stages of interpolated chroma (chroma_stages.hpp:
// terms_across, interpolated_row), in 32-bit lanes as the deep conversion
// computes, each giving the bytes of its scalar reference exactly, and the
// table of every stage (the byte stages, which share the byte row pairs'
// steps, are in byte_row_pairs.cpp). Compiled for each target of
// kernel_targets.hpp, as byte_row_pairs.cpp is. The columns left after the
// last whole vector go through the same steps on copies padded to a whole
// one, so nothing is read past the rows the stages are given; rows of terms
// have room for a whole vector past their end (term_row_padding).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lib/kernels/kernel_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/kernels/chroma_stages.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "lib/form/chroma_siting.hpp"
#include "lib/kernels/kernel_steps-inl.h"
#include "lib/kernels/kernel_table.hpp"
#include "lib/kernels/target_specific-inl.h"
#include "lib/stages/chroma_stages.hpp"

HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {
#if PLANEJOIN_VECTOR_TARGET
// In byte_row_pairs.cpp, compiled for the same targets: the byte stages,
// which share the byte row pairs' steps.
void chroma_down(const std::uint8_t* const rows[3],
                 std::int32_t chroma_columns,
                 const chroma_taps& taps,
                 std::int16_t* out);
void interpolated_byte_row(const std::uint8_t* luma,
                           std::int32_t columns,
                           const std::int16_t* u,
                           const std::int16_t* v,
                           const across_taps& taps,
                           const deep_byte_numbers& n,
                           std::uint8_t* out);

namespace {

using DSamples16 = hn::Rebind<std::uint16_t, D32>;  // a sample a lane
using DSamples8 = hn::Rebind<std::uint8_t, D32>;

static_assert(term_row_padding >= 2 * HWY_MAX_BYTES / 4,
              "a row of terms has room for two whole vectors past its end");

// A vector of samples, one byte or two, as 32-bit lanes.
HWY_INLINE V32 load_samples(const std::uint8_t* row,
                            std::int32_t sample_bytes,
                            std::size_t i) {
  const D32 d32;
  if (sample_bytes == 1) {
    return hn::PromoteTo(d32, hn::LoadU(DSamples8(), row + i));
  }
  return hn::BitCast(
      d32,
      hn::PromoteTo(
          DU32(), hn::LoadU(DSamples16(),
                            reinterpret_cast<const std::uint16_t*>(row) + i)));
}

// (before * a + at * b + after * c + 2) >> 2, the taps in quarters.
HWY_INLINE V32 mixed(const chroma_taps& taps, V32 before, V32 at, V32 after) {
  const D32 d32;
  V32 sum = hn::Add(hn::Mul(at, hn::Set(d32, taps.at)), hn::Set(d32, 2));
  if (taps.before != 0) {
    sum = hn::Add(sum, hn::Mul(before, hn::Set(d32, taps.before)));
  }
  if (taps.after != 0) {
    sum = hn::Add(sum, hn::Mul(after, hn::Set(d32, taps.after)));
  }
  return hn::ShiftRight<2>(sum);
}

// The chroma terms of `count` samples, from sample `first` on, into the
// three rows of `terms` (each starting at their sample `first`).
template <bool split>
HWY_INLINE void terms_of_samples(const std::uint8_t* u,
                                 const std::uint8_t* v,
                                 std::int32_t sample_bytes,
                                 std::size_t first,
                                 std::size_t count,
                                 const deep_numbers& n,
                                 std::int32_t* red,
                                 std::int32_t* green,
                                 std::int32_t* blue) {
  const D32 d32;
  const std::size_t lanes = hn::Lanes(d32);
  const V32 centre = hn::Set(d32, n.centre);
  const V32 bias = hn::Set(d32, n.bias);
  for (std::size_t i = 0; i < count; i += lanes) {
    const V32 cu = hn::Sub(load_samples(u, sample_bytes, first + i), centre);
    const V32 cv = hn::Sub(load_samples(v, sample_bytes, first + i), centre);
    hn::StoreU(hn::Add(chroma_term<split>(cv, n.red_v), bias), d32, red + i);
    hn::StoreU(hn::Add(hn::Add(chroma_term<split>(cu, n.green_u),
                               chroma_term<split>(cv, n.green_v)),
                       bias),
               d32, green + i);
    hn::StoreU(hn::Add(chroma_term<split>(cu, n.blue_u), bias), d32, blue + i);
  }
}

template <bool split>
HWY_NOINLINE void terms_across_split(const std::uint8_t* u,
                                     const std::uint8_t* v,
                                     std::int32_t sample_bytes,
                                     std::int32_t chroma_columns,
                                     std::int32_t columns,
                                     const across_taps& taps,
                                     const deep_numbers& n,
                                     std::int32_t* scratch,
                                     const term_row& out) {
  const D32 d32;
  const std::size_t lanes = hn::Lanes(d32);
  const auto samples = static_cast<std::size_t>(chroma_columns);
  if (taps.shift == 0) {
    // Each pixel its own sample: the terms are the row's.
    const std::size_t whole = samples / lanes * lanes;
    terms_of_samples<split>(u, v, sample_bytes, 0, whole, n, out.red, out.green,
                            out.blue);
    if (whole < samples) {
      alignas(64) std::uint8_t tail[2][2 * HWY_MAX_BYTES / 4] = {};
      const std::size_t bytes = (samples - whole) * sample_bytes;
      std::memcpy(tail[0], u + whole * sample_bytes, bytes);
      std::memcpy(tail[1], v + whole * sample_bytes, bytes);
      terms_of_samples<split>(tail[0], tail[1], sample_bytes, 0, lanes, n,
                              out.red + whole, out.green + whole,
                              out.blue + whole);
    }
    return;
  }
  // The samples' terms, one place in from the start of each scratch row so
  // that the sample before the first can stand beside it.
  const std::size_t stride = samples + 2 + term_row_padding;
  std::int32_t* rows[3] = {scratch + 1, scratch + stride + 1,
                           scratch + 2 * stride + 1};
  const std::size_t whole = samples / lanes * lanes;
  terms_of_samples<split>(u, v, sample_bytes, 0, whole, n, rows[0], rows[1],
                          rows[2]);
  if (whole < samples) {
    alignas(64) std::uint8_t tail[2][2 * HWY_MAX_BYTES / 4] = {};
    const std::size_t bytes = (samples - whole) * sample_bytes;
    std::memcpy(tail[0], u + whole * sample_bytes, bytes);
    std::memcpy(tail[1], v + whole * sample_bytes, bytes);
    terms_of_samples<split>(tail[0], tail[1], sample_bytes, 0, lanes, n,
                            rows[0] + whole, rows[1] + whole, rows[2] + whole);
  }
  // The edge samples stand for those beyond the row.
  for (std::int32_t* row : rows) {
    row[-1] = row[0];
    row[samples] = row[samples - 1];
  }
  // Each sample j gives the pixels 2j (phase 0) and 2j + 1 (phase 1),
  // stored in turn.
  std::int32_t* const outs[3] = {out.red, out.green, out.blue};
  for (std::size_t j = 0; j < samples; j += lanes) {
    for (int t = 0; t < 3; ++t) {
      const V32 before = hn::LoadU(d32, rows[t] + j - 1);
      const V32 at = hn::LoadU(d32, rows[t] + j);
      const V32 after = hn::LoadU(d32, rows[t] + j + 1);
      hn::StoreInterleaved2(mixed(taps.phase[0], before, at, after),
                            mixed(taps.phase[1], before, at, after), d32,
                            outs[t] + 2 * j);
    }
  }
  (void)columns;
}

void terms_across(const std::uint8_t* u,
                  const std::uint8_t* v,
                  std::int32_t sample_bytes,
                  std::int32_t chroma_columns,
                  std::int32_t columns,
                  const across_taps& taps,
                  const deep_numbers& n,
                  std::int32_t* scratch,
                  const term_row& out) {
  const bool split =
      (n.red_v.low | n.green_u.low | n.green_v.low | n.blue_u.low) != 0;
  if (split) {
    terms_across_split<true>(u, v, sample_bytes, chroma_columns, columns, taps,
                             n, scratch, out);
  } else {
    terms_across_split<false>(u, v, sample_bytes, chroma_columns, columns, taps,
                              n, scratch, out);
  }
}

// 32-bit lanes in order to 16-bit lanes in order, limited to 0..65535.
HWY_INLINE VU16 narrow_in_order(V32 lower, V32 upper) {
  const DU16 du16;
  const hn::Half<DU16> half;
  return hn::Combine(du16, hn::DemoteTo(half, upper),
                     hn::DemoteTo(half, lower));
}

// One vector's worth of 16-bit pixels' components from pixel `x` on: the
// terms mixed down and added to the luma's, cut to whole levels, limited.
template <bool split>
HWY_INLINE void components(const std::uint8_t* luma,
                           std::int32_t sample_bytes,
                           std::size_t x,
                           const const_term_row rows[3],
                           const chroma_taps& taps,
                           const deep_numbers& n,
                           VU16& red,
                           VU16& green,
                           VU16& blue) {
  const D32 d32;
  const std::size_t lanes = hn::Lanes(d32);
  // Two vectors of 32-bit lanes a step (SVE's vectors are no array
  // elements, so each is named).
  const V32 luma_low =
      luma_term<split>(load_samples(luma, sample_bytes, x), n.luma);
  const V32 luma_high =
      luma_term<split>(load_samples(luma, sample_bytes, x + lanes), n.luma);
  const auto component = [&](const std::int32_t* const_term_row::*which) {
    const auto sum = [&](std::size_t at, V32 l) {
      const V32 zero = hn::Zero(d32);
      const V32 before =
          taps.before != 0 ? hn::LoadU(d32, rows[0].*which + at) : zero;
      const V32 after =
          taps.after != 0 ? hn::LoadU(d32, rows[2].*which + at) : zero;
      const V32 offset =
          mixed(taps, before, hn::LoadU(d32, rows[1].*which + at), after);
      return shift_right_by(hn::Add(l, offset), n.shift);
    };
    const VU16 narrow =
        narrow_in_order(sum(x, luma_low), sum(x + lanes, luma_high));
    return n.largest == 0xFFFF
               ? narrow
               : hn::Min(
                     narrow,
                     hn::Set(DU16(), static_cast<std::uint16_t>(n.largest)));
  };
  red = component(&const_term_row::red);
  green = component(&const_term_row::green);
  blue = component(&const_term_row::blue);
}

// A vector's worth of pixels stored as R, G, B components, one byte each
// or two, most significant first.
HWY_INLINE void store_components(VU16 red,
                                 VU16 green,
                                 VU16 blue,
                                 bool wide,
                                 std::uint8_t* out) {
  const DU16 du16;
  if (wide) {
    const D8 d8;
    alignas(16) static constexpr std::uint8_t exchange[16] = {
        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    const V8 order = hn::LoadDup128(d8, exchange);
    const auto swap = [&](VU16 x) {
      return hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(d8, x), order));
    };
    hn::StoreInterleaved3(swap(red), swap(green), swap(blue), du16,
                          reinterpret_cast<std::uint16_t*>(out));
    return;
  }
  const D16 d16;
  const hn::Rebind<std::uint8_t, D16> d8;
  // Components of 8 bits are below 256: as signed 16-bit lanes they narrow
  // unchanged.
  const auto bytes = [&](VU16 x) {
    return hn::DemoteTo(d8, hn::BitCast(d16, x));
  };
  hn::StoreInterleaved3(bytes(red), bytes(green), bytes(blue), d8, out);
}

template <bool split>
HWY_NOINLINE void interpolated_row_split(const std::uint8_t* luma,
                                         std::int32_t sample_bytes,
                                         std::int32_t columns,
                                         const const_term_row rows[3],
                                         const chroma_taps& taps,
                                         const deep_numbers& n,
                                         std::uint8_t* out) {
  const std::size_t step = hn::Lanes(DU16());
  const bool wide = n.output_bits > 8;
  const std::size_t pixel_bytes = wide ? 6 : 3;
  const auto width = static_cast<std::size_t>(columns);
  std::size_t x = 0;
  VU16 red;
  VU16 green;
  VU16 blue;
  for (; width - x >= step; x += step) {
    components<split>(luma, sample_bytes, x, rows, taps, n, red, green, blue);
    store_components(red, green, blue, wide, out + pixel_bytes * x);
  }
  const std::size_t left = width - x;
  if (left == 0) {
    return;
  }
  // The last pixels from a copy of their luma padded to a whole step (the
  // term rows have room for it), through room of their own.
  alignas(64) std::uint8_t tail_luma[2 * HWY_MAX_BYTES] = {};
  std::memcpy(tail_luma, luma + x * sample_bytes, left * sample_bytes);
  const_term_row shifted[3];
  for (int r = 0; r < 3; ++r) {
    const auto at = [&](const std::int32_t* row) {
      return row == nullptr ? nullptr : row + x;
    };
    shifted[r] = {at(rows[r].red), at(rows[r].green), at(rows[r].blue)};
  }
  components<split>(tail_luma, sample_bytes, 0, shifted, taps, n, red, green,
                    blue);
  alignas(64) std::uint8_t tail_out[6 * HWY_MAX_BYTES / 2];
  store_components(red, green, blue, wide, tail_out);
  std::memcpy(out + pixel_bytes * x, tail_out, pixel_bytes * left);
}

void interpolated_row(const std::uint8_t* luma,
                      std::int32_t sample_bytes,
                      std::int32_t columns,
                      const const_term_row rows[3],
                      const chroma_taps& taps,
                      const deep_numbers& n,
                      std::uint8_t* out) {
  if (n.luma.low != 0) {
    interpolated_row_split<true>(luma, sample_bytes, columns, rows, taps, n,
                                 out);
  } else {
    interpolated_row_split<false>(luma, sample_bytes, columns, rows, taps, n,
                                  out);
  }
}

}  // namespace

// This target's entry of the dispatch table below.
const interpolation_stages* chroma_stages() {
  static constexpr interpolation_stages stages{
      terms_across, interpolated_row, chroma_down, interpolated_byte_row};
  return &stages;
}

#else  // the records path stands for Highway's fallback

const interpolation_stages* chroma_stages() {
  return nullptr;
}

#endif  // a vector target
}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "lib/kernels/dispatch_index.hpp"

namespace planejoin::kernel {

PLANEJOIN_EXPORT(chroma_stages);

const interpolation_stages* chroma_stages_of(std::int64_t target) {
  return HWY_DISPATCH_TABLE(chroma_stages)[dispatch_index(target)]();
}

}  // namespace planejoin::kernel
#endif  // HWY_ONCE
