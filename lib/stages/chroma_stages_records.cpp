/*
 * Computes rows of colours with interpolated chroma one sample at a time, along two routes. On the
 * deep route, terms_across_records turns chroma into colour terms and mixes them across, then
 * interpolated_row_records mixes three such rows down and adds the luma. The byte route mixes the
 * samples themselves, in the other order: chroma_down_records mixes three rows down, and
 * interpolated_byte_row_records mixes that result across and applies the matrix last. taps_across
 * and taps_down choose the weights for the two directions. No state is kept between calls.
 */
#include <algorithm>

#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/convert_block.hpp"
#include "lib/stages/term_mixing.hpp"

namespace planejoin {

namespace {

// floor(x * F / 65536), as the kernels take it in 32-bit lanes.
std::int64_t term(std::int64_t x, const deep_factor& f) {
  // The right shift floors, and low is never negative, so negative factors come out right too: F =
  // -32768 splits into high -1 and low 32768, and x = 3 gives -3 + 1 = -2, the floor of -1.5.
  return x * f.high + ((x * f.low) >> 16);
}

}  // namespace

void terms_across_records(const std::uint8_t* u,
                          const std::uint8_t* v,
                          std::int32_t sample_bytes,
                          std::int32_t chroma_columns,
                          std::int32_t columns,
                          const across_taps& taps,
                          const deep_numbers& n,
                          std::int32_t* /*scratch*/,
                          const term_row& out) {
  // The three terms of chroma sample j, the edge sample standing for those
  // beyond the row.
  struct terms {
    std::int64_t red, green, blue;
  };
  const auto terms_of = [&](std::int64_t j) {
    // Needs chroma_columns of at least 1, as std::clamp requires ordered limits.
    j = std::clamp<std::int64_t>(j, 0, chroma_columns - 1);
    const std::int64_t cu = sample_at(u, sample_bytes, j) - n.centre;
    const std::int64_t cv = sample_at(v, sample_bytes, j) - n.centre;
    // The bias, which holds the luma offset and the rounding half, goes in here;
    // interpolated_row_records adds just the luma before its shift.
    return terms{term(cv, n.red_v) + n.bias,
                 term(cu, n.green_u) + term(cv, n.green_v) + n.bias,
                 term(cu, n.blue_u) + n.bias};
  };
  for (std::int32_t x = 0; x < columns; ++x) {
    // With a shift of 1, column 5 takes chroma sample 2 and phase 1; with a shift of 0, each
    // column has its own sample and phase 0.
    const std::int64_t j = x >> taps.shift;
    const chroma_taps& t = taps.phase[x & ((1 << taps.shift) - 1)];
    const terms before = terms_of(j - 1);
    const terms at = terms_of(j);
    const terms after = terms_of(j + 1);
    out.red[x] = mixed(t, before.red, at.red, after.red);
    out.green[x] = mixed(t, before.green, at.green, after.green);
    out.blue[x] = mixed(t, before.blue, at.blue, after.blue);
  }
}

void interpolated_row_records(const std::uint8_t* luma,
                              std::int32_t sample_bytes,
                              std::int32_t columns,
                              const const_term_row rows[3],
                              const chroma_taps& taps,
                              const deep_numbers& n,
                              std::uint8_t* out) {
  const bool wide = n.output_bits > 8;
  for (std::int32_t x = 0; x < columns; ++x) {
    const std::int64_t l = term(sample_at(luma, sample_bytes, x), n.luma);
    const std::int32_t offsets[3] = {
        mixed_terms(rows, taps, &const_term_row::red, x),
        mixed_terms(rows, taps, &const_term_row::green, x),
        mixed_terms(rows, taps, &const_term_row::blue, x)};
    for (const std::int32_t offset : offsets) {
      // The sum can fall below 0 or above the largest level, so it stays signed until the clamp
      // has limited it.
      const std::int64_t whole = (l + offset) >> n.shift;
      const auto c = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(whole, 0, n.largest));
      // Wide components are stored high byte first: 1023 is written as 3, 255.
      if (wide) {
        *out++ = static_cast<std::uint8_t>(c >> 8);
      }
      *out++ = static_cast<std::uint8_t>(c);
    }
  }
}

// The output is centred and needs a spare element at each end, out[-1] and out[chroma_columns],
// besides the chroma_columns between them.
void chroma_down_records(const std::uint8_t* const rows[3],
                         std::int32_t chroma_columns,
                         const chroma_taps& taps,
                         std::int16_t* out) {
  const auto mixed = [&](std::int32_t j) {
    // An outer row whose weight is 0 is not read, so its pointer need not lead to samples.
    const std::int32_t before = taps.before != 0 ? rows[0][j] : 0;
    const std::int32_t after = taps.after != 0 ? rows[2][j] : 0;
    return static_cast<std::int16_t>(taps.before * before +
                                     taps.at * rows[1][j] + taps.after * after -
                                     mixed_centre);
  };
  for (std::int32_t j = 0; j < chroma_columns; ++j) {
    out[j] = mixed(j);
  }
  // Repeating the edge samples here lets interpolated_byte_row_records read j - 1 and j + 1
  // without a clamp.
  out[-1] = mixed(0);
  out[chroma_columns] = mixed(chroma_columns - 1);
}

void interpolated_byte_row_records(const std::uint8_t* luma,
                                   std::int32_t columns,
                                   const std::int16_t* u,
                                   const std::int16_t* v,
                                   const across_taps& taps,
                                   const deep_byte_numbers& n,
                                   std::uint8_t* out) {
  const auto multiply = multiply_high_rounded;
  // Samples of N bits brought to the top of 15 bits (luma) or 16 (centred
  // chroma), as deep_byte_numbers takes them.
  const std::int32_t luma_up = 15 - n.input_bits + interpolated_fraction_bits;
  // With the 12 input bits interpolating_conversion sets, luma_up is 7 and chroma_up 4: luma 255
  // becomes 32640, and a centred mix of -2048 becomes -32768, the least a 16-bit lane holds.
  const std::int32_t chroma_up = 16 - n.input_bits;
  for (std::int32_t x = 0; x < columns; ++x) {
    const std::int32_t j = x >> taps.shift;
    const chroma_taps& t = taps.phase[x & ((1 << taps.shift) - 1)];
    const auto across = [&](const std::int16_t* s) {
      return (t.before * s[j - 1] + t.at * s[j] + t.after * s[j + 1])
             << chroma_up;
    };
    const std::int32_t cu = across(u);
    const std::int32_t cv = across(v);
    const std::int32_t l = multiply(luma[x] << luma_up, n.luma_factor);
    // Green's two products are rounded separately before they are added, so n.offset goes with
    // them and not n.green_bias, which carries a half for one joint sum.
    const std::int32_t terms[3] = {multiply(cv, n.red_v) + n.offset,
                                   multiply(cu, n.green.u_weight) +
                                       multiply(cv, n.green.v_weight) +
                                       n.offset,
                                   multiply(cu, n.blue_u) + n.offset};
    for (const std::int32_t term : terms) {
      *out++ = static_cast<std::uint8_t>(deep_byte_component(l, term));
    }
  }
}

across_taps taps_across(chroma_layout layout,
                        chroma_filter filter,
                        chroma_siting siting) {
  const std::int32_t shift = shifts_of(layout).across;
  // The shift is kept for nearest as well, since the callers still need it to find each column's
  // sample; both phases then weigh alike and the siting has no effect.
  if (shift == 0 || filter == chroma_filter::nearest) {
    return {shift, {own_sample_taps, own_sample_taps}};
  }
  const std::int32_t halves = siting_of(siting).across_halves;
  return {shift, {bilinear_taps(halves, 0), bilinear_taps(halves, 1)}};
}

chroma_taps taps_down(chroma_layout layout,
                      chroma_filter filter,
                      chroma_siting siting,
                      std::int32_t phase) {
  // Where rows are not subsampled or the filter is nearest, siting and phase are ignored.
  if (shifts_of(layout).down == 0 || filter == chroma_filter::nearest) {
    return own_sample_taps;
  }
  return bilinear_taps(siting_of(siting).down_halves, phase);
}

}  // namespace planejoin
