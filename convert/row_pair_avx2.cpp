// Row-pair conversion with AVX2 straight into packed R, G, B bytes: 16
// blocks (32 pixels of each row) a step. The columns left after the last
// whole step go through the same step on copies padded to a whole one.
//
// Each block's chroma gives three whole-number offsets and each pixel is
// its luma plus an offset in 16-bit lanes; the saturating pack to bytes is
// the limit to 0..255 (how the conversion's factors become such offsets is
// told with packed_factors). The exhaustive kernel test holds this to the
// records path.
//
// This file is compiled with AVX2 enabled: it includes only plain-data
// headers, so no function it makes can be shared with code that runs on any
// processor.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/packed_kernels.hpp"

namespace {

// The four ways a conversion runs here, fixed at compile time.
enum class kind {
  classic_full,    // luma as read; offsets from the 16.16 factors
  classic_studio,  // luma and chroma expanded first, truncating
  rounded_full,    // luma as read; offsets rounded from the folded factors
  rounded_studio,  // luma and offsets in 64ths of a level, summed, then cut
};

constexpr kind kind_of(bool rounded, bool studio) {
  return rounded ? (studio ? kind::rounded_studio : kind::rounded_full)
                 : (studio ? kind::classic_studio : kind::classic_full);
}

// The conversion's factors in vectors, made once per row pair.
struct factors {
  __m256i red_units;
  __m256i red_fraction;
  __m256i blue_units;
  __m256i blue_fraction;
  __m256i green_v_units;
  __m256i green_weights;  // (u, v) pairs for a multiply-add
  __m256i luma_filler;    // bytes
  __m256i luma_multiplier;
  __m256i below_offset;  // the last t = 256 L + filler with L below 16
  __m256i luma_bias;
  __m256i chroma_multiplier;
  // The standards' matrices.
  __m128i chroma_shift;  // a sample's shift before a rounding multiply-high
  __m256i red_weight;
  __m256i blue_weight;
  __m256i rounded_offset;
  __m256i green_pair;
  __m256i green_bias;
  __m128i green_shift;
  __m256i luma_factor;
};

[[gnu::always_inline]] inline factors factors_of(const conversion& how) {
  const packed_factors& p = how.packed;
  factors f;
  f.red_units = _mm256_set1_epi16(p.red_units);
  f.red_fraction = _mm256_set1_epi16(p.red_fraction);
  f.blue_units = _mm256_set1_epi16(p.blue_units);
  f.blue_fraction = _mm256_set1_epi16(p.blue_fraction);
  f.green_v_units = _mm256_set1_epi16(p.green_v_units);
  f.green_weights = _mm256_set1_epi32(p.green_weights);
  f.luma_filler = _mm256_set1_epi8(static_cast<char>(p.luma_filler));
  f.luma_multiplier =
      _mm256_set1_epi16(static_cast<std::int16_t>(p.luma_multiplier));
  f.below_offset = _mm256_set1_epi16(
      static_cast<std::int16_t>(studio_luma_offset * 256 - 1));
  const bool classic_studio =
      how.matrix == colour_matrix::classic && how.studio_range;
  f.luma_bias = _mm256_set1_epi16(classic_studio ? p.luma_bias : 0);
  f.chroma_multiplier =
      _mm256_set1_epi16(static_cast<std::int16_t>(p.chroma_multiplier));
  const rounded_factors& r = how.rounded;
  const std::int32_t cut = r.weight_shift - r.fraction_bits;
  f.chroma_shift = _mm_cvtsi32_si128(15 - cut);
  f.red_weight = _mm256_set1_epi16(r.red.v_weight);
  f.blue_weight = _mm256_set1_epi16(r.blue.u_weight);
  f.rounded_offset = _mm256_set1_epi16(r.offset);
  f.green_pair = _mm256_set1_epi32(r.green.pair);
  f.green_bias = _mm256_set1_epi32(r.bias);
  f.green_shift = _mm_cvtsi32_si128(cut);
  f.luma_factor = _mm256_set1_epi16(static_cast<std::int16_t>(r.luma_factor));
  return f;
}

// Studio luma from t = 256 L + filler: floor((L - 16) * 255 / 219) + bias,
// and one more below 16, where truncation toward zero rounds up.
[[gnu::always_inline]] inline __m256i expand_luma(__m256i t, const factors& f) {
  const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(t, f.luma_multiplier),
                                      expansion_shift - 16);
  // -1 where t is at most the last value below 16.
  const __m256i below =
      _mm256_cmpeq_epi16(_mm256_min_epu16(t, f.below_offset), t);
  return _mm256_sub_epi16(q, below);
}

// Luma widened to 16 bits by in-lane unpacks: in each 128-bit lane the low
// vector holds pixels 16i..16i+7 and the high one 16i+8..16i+15; the
// saturating packs put them back in order.
template <kind K>
[[gnu::always_inline]] inline void load_luma(const std::uint8_t* row,
                                             const factors& f,
                                             __m256i& low,
                                             __m256i& high) {
  const __m256i luma =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  const __m256i zero = _mm256_setzero_si256();
  if constexpr (K == kind::classic_studio) {
    // The unpack puts L in the high byte and the filler in the low one.
    low = expand_luma(_mm256_unpacklo_epi8(f.luma_filler, luma), f);
    high = expand_luma(_mm256_unpackhi_epi8(f.luma_filler, luma), f);
  } else if constexpr (K == kind::rounded_studio) {
    // (256 L * luma_factor) >> 16: the scaled luma in 64ths.
    low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, luma), f.luma_factor);
    high = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, luma), f.luma_factor);
  } else {
    low = _mm256_unpacklo_epi8(luma, zero);
    high = _mm256_unpackhi_epi8(luma, zero);
  }
}

// Centred studio chroma C: (255 C) / 224 truncated toward zero, as
// (|255 C| * multiplier) >> 22 with the sign put back.
[[gnu::always_inline]] inline __m256i expand_chroma(__m256i centred,
                                                    const factors& f) {
  const __m256i n =
      _mm256_mullo_epi16(centred, _mm256_set1_epi16(studio_full_span));
  const __m256i q = _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_abs_epi16(n), f.chroma_multiplier),
      expansion_shift - 16);
  return _mm256_sign_epi16(q, n);
}

template <kind K>
[[gnu::always_inline]] inline __m256i load_chroma(const std::uint8_t* samples,
                                                  const factors& f) {
  const __m256i centred = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples))),
      _mm256_set1_epi16(128));
  if constexpr (K == kind::classic_studio) {
    return expand_chroma(centred, f);
  } else {
    return centred;
  }
}

// The whole-number offsets of the three chroma terms of 16 blocks.
struct block_offsets {
  __m256i red;
  __m256i green;
  __m256i blue;
};

// A rounded term with one weight: (c * weight + half) >> cut, as a
// rounding multiply-high of c * 2^(15 - cut), then the offset.
template <kind K>
[[gnu::always_inline]] inline __m256i single_term(__m256i c,
                                                  __m256i weight,
                                                  const factors& f) {
  const __m256i term =
      _mm256_mulhrs_epi16(_mm256_sll_epi16(c, f.chroma_shift), weight);
  if constexpr (K == kind::rounded_studio) {
    return _mm256_add_epi16(term, f.rounded_offset);
  } else {
    return term;  // no offset in full range
  }
}

// Green's two weights over (u, v) pairs, summed in 32 bits with the bias,
// cut, and packed back to 16 bits in block order.
[[gnu::always_inline]] inline __m256i green_term(__m256i u,
                                                 __m256i v,
                                                 const factors& f) {
  const __m256i low = _mm256_sra_epi32(
      _mm256_add_epi32(
          _mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), f.green_pair),
          f.green_bias),
      f.green_shift);
  const __m256i high = _mm256_sra_epi32(
      _mm256_add_epi32(
          _mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), f.green_pair),
          f.green_bias),
      f.green_shift);
  return _mm256_packs_epi32(low, high);
}

template <kind K>
[[gnu::always_inline]] inline block_offsets offsets_of(__m256i u,
                                                       __m256i v,
                                                       const factors& f) {
  block_offsets d;
  if constexpr (K == kind::rounded_full || K == kind::rounded_studio) {
    d.red = single_term<K>(v, f.red_weight, f);
    d.green = green_term(u, v, f);
    d.blue = single_term<K>(u, f.blue_weight, f);
    return d;
  }
  d.red = _mm256_add_epi16(_mm256_mullo_epi16(v, f.red_units),
                           _mm256_mulhi_epi16(v, f.red_fraction));
  d.blue = _mm256_add_epi16(_mm256_mullo_epi16(u, f.blue_units),
                            _mm256_mulhi_epi16(u, f.blue_fraction));
  const __m256i low = _mm256_srai_epi32(
      _mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), f.green_weights), 16);
  const __m256i high = _mm256_srai_epi32(
      _mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), f.green_weights), 16);
  d.green = _mm256_sub_epi16(_mm256_packs_epi32(low, high),
                             _mm256_mullo_epi16(v, f.green_v_units));
  return d;
}

// Block offsets doubled to the pixels of the luma vectors: lane i of the
// low one takes blocks 8i..8i+3, of the high one 8i+4..8i+7, each twice.
// The luma's bias is taken off here.
[[gnu::always_inline]] inline void spread_to_pixels(__m256i blocks,
                                                    __m256i bias,
                                                    __m256i& low,
                                                    __m256i& high) {
  const __m256i biased = _mm256_sub_epi16(blocks, bias);
  low = _mm256_unpacklo_epi16(biased, biased);
  high = _mm256_unpackhi_epi16(biased, biased);
}

// Byte shuffles that interleave 16 r, g and b bytes (one 128-bit lane of
// each) into the 48 bytes R G B R G B ...: output bytes 16q..16q+15 take
// from `component` the bytes whose place is theirs, zero elsewhere.
struct alignas(32) shuffle_table {
  char lane[32];
};

constexpr shuffle_table interleave(int q, int component) {
  shuffle_table t{};
  for (int i = 0; i < 32; ++i) {
    const int byte = 16 * q + i % 16;
    t.lane[i] = static_cast<char>(byte % 3 == component ? byte / 3 : 0x80);
  }
  return t;
}

constexpr shuffle_table interleave_index[3][3] = {
    {interleave(0, 0), interleave(0, 1), interleave(0, 2)},
    {interleave(1, 0), interleave(1, 1), interleave(1, 2)},
    {interleave(2, 0), interleave(2, 1), interleave(2, 2)}};

[[gnu::always_inline]] inline __m256i interleaved(int q,
                                                  __m256i r,
                                                  __m256i g,
                                                  __m256i b) {
  const auto index = [q](int component) {
    return _mm256_load_si256(
        reinterpret_cast<const __m256i*>(interleave_index[q][component].lane));
  };
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, index(0)),
                                         _mm256_shuffle_epi8(g, index(1))),
                         _mm256_shuffle_epi8(b, index(2)));
}

// A pixel's component before the limit: its luma plus its block's offset,
// or, in 64ths, their sum (saturated: past 511 is 255 anyway) cut to whole
// levels.
template <kind K>
[[gnu::always_inline]] inline __m256i component(__m256i luma, __m256i offset) {
  if constexpr (K == kind::rounded_studio) {
    return _mm256_srai_epi16(_mm256_adds_epi16(luma, offset), 6);
  } else {
    return _mm256_add_epi16(luma, offset);
  }
}

// 32 pixels of one row: the components, packed with saturation to bytes in
// pixel order, then interleaved into 96 bytes.
template <kind K>
[[gnu::always_inline]] inline void convert_row(const std::uint8_t* luma_row,
                                               const factors& f,
                                               const block_offsets& low_half,
                                               const block_offsets& high_half,
                                               std::uint8_t* out) {
  __m256i low;
  __m256i high;
  load_luma<K>(luma_row, f, low, high);
  const __m256i r = _mm256_packus_epi16(component<K>(low, low_half.red),
                                        component<K>(high, high_half.red));
  const __m256i g = _mm256_packus_epi16(component<K>(low, low_half.green),
                                        component<K>(high, high_half.green));
  const __m256i b = _mm256_packus_epi16(component<K>(low, low_half.blue),
                                        component<K>(high, high_half.blue));
  // Each lane gives 48 bytes: pixels 0..15 from the low lanes, 16..31 from
  // the high ones.
  const __m256i a = interleaved(0, r, g, b);
  const __m256i m = interleaved(1, r, g, b);
  const __m256i z = interleaved(2, r, g, b);
  auto* words = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(words, _mm256_permute2x128_si256(a, m, 0x20));
  _mm256_storeu_si256(words + 1, _mm256_permute2x128_si256(z, a, 0x30));
  _mm256_storeu_si256(words + 2, _mm256_permute2x128_si256(m, z, 0x31));
}

// One step of 16 blocks at chroma index j and luma column 2j.
template <kind K>
[[gnu::always_inline]] inline void convert_step(const row_pair_buffers& rows,
                                                std::size_t j,
                                                const factors& f,
                                                std::uint8_t* top_out,
                                                std::uint8_t* bottom_out) {
  const block_offsets blocks =
      offsets_of<K>(load_chroma<K>(rows.chroma_u + j, f),
                    load_chroma<K>(rows.chroma_v + j, f), f);
  block_offsets low_half;
  block_offsets high_half;
  spread_to_pixels(blocks.red, f.luma_bias, low_half.red, high_half.red);
  spread_to_pixels(blocks.green, f.luma_bias, low_half.green, high_half.green);
  spread_to_pixels(blocks.blue, f.luma_bias, low_half.blue, high_half.blue);
  convert_row<K>(rows.luma_top + 2 * j, f, low_half, high_half, top_out);
  convert_row<K>(rows.luma_bottom + 2 * j, f, low_half, high_half, bottom_out);
}

// The whole row pair, with the kind fixed at compile time.
template <kind K>
void convert_pair(const row_pair_buffers& rows,
                  std::int32_t columns,
                  const factors& f,
                  std::uint8_t* top_out,
                  std::uint8_t* bottom_out) {
  const auto width = static_cast<std::size_t>(columns);
  std::size_t c = 0;
  for (; width - c >= 32; c += 32) {
    convert_step<K>(rows, c / 2, f, top_out + 3 * c, bottom_out + 3 * c);
  }
  const std::size_t left = width - c;
  if (left == 0) {
    return;
  }
  // The last columns, through copies: nothing is read or written past the
  // rows.
  std::uint8_t luma_top[32] = {};
  std::uint8_t luma_bottom[32] = {};
  std::uint8_t chroma_u[16] = {};
  std::uint8_t chroma_v[16] = {};
  __builtin_memcpy(luma_top, rows.luma_top + c, left);
  __builtin_memcpy(luma_bottom, rows.luma_bottom + c, left);
  __builtin_memcpy(chroma_u, rows.chroma_u + c / 2, (left + 1) / 2);
  __builtin_memcpy(chroma_v, rows.chroma_v + c / 2, (left + 1) / 2);
  std::uint8_t top[96];
  std::uint8_t bottom[96];
  convert_step<K>({luma_top, luma_bottom, chroma_u, chroma_v}, 0, f, top,
                  bottom);
  __builtin_memcpy(top_out + 3 * c, top, 3 * left);
  __builtin_memcpy(bottom_out + 3 * c, bottom, 3 * left);
}

}  // namespace

void convert_row_pair_avx2(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const conversion& how,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out) {
  const factors f = factors_of(how);
  switch (kind_of(how.matrix != colour_matrix::classic, how.studio_range)) {
    case kind::classic_full:
      return convert_pair<kind::classic_full>(rows, columns, f, top_out,
                                              bottom_out);
    case kind::classic_studio:
      return convert_pair<kind::classic_studio>(rows, columns, f, top_out,
                                                bottom_out);
    case kind::rounded_full:
      return convert_pair<kind::rounded_full>(rows, columns, f, top_out,
                                              bottom_out);
    case kind::rounded_studio:
      return convert_pair<kind::rounded_studio>(rows, columns, f, top_out,
                                                bottom_out);
  }
}
