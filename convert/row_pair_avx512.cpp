// Row-pair conversion with AVX-512 (F, BW and VBMI) straight into packed
// R, G, B bytes: 32 blocks (64 pixels of each row) a step. The last step of
// a row is masked, so every width runs in vectors and nothing is read or
// written past the row.
//
// Each block's chroma gives three whole-number offsets and each pixel is
// its luma plus an offset in 16-bit lanes; the saturating pack to bytes is
// the limit to 0..255 (how the conversion's factors become such offsets is
// told with packed_factors). The exhaustive kernel test holds this to the
// records path.
//
// This file is compiled with AVX-512 enabled: it includes only plain-data
// headers, so no function it makes can be shared with code that runs on any
// processor.

// g++ 12's AVX-512 header initialises its "undefined" vectors from
// themselves, which its own -Wuninitialized then reports inside every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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
  __m512i red_units;
  __m512i red_fraction;
  __m512i blue_units;
  __m512i blue_fraction;
  __m512i green_v_units;
  __m512i green_weights;  // (u, v) pairs for a multiply-add
  __m512i luma_filler;    // bytes
  __m512i luma_multiplier;
  __m512i below_16;  // the least t = 256 L + filler with L at 16
  __m512i luma_bias;
  __m512i chroma_multiplier;
  // The standards' matrices.
  __m128i chroma_shift;  // a sample's shift before a rounding multiply-high
  __m512i red_weight;
  __m512i blue_weight;
  __m512i rounded_offset;
  __m512i green_pair;
  __m512i green_bias;
  __m128i green_shift;
  __m512i luma_factor;
};

[[gnu::always_inline]] inline factors factors_of(const conversion& how) {
  const packed_factors& p = how.packed;
  factors f;
  f.red_units = _mm512_set1_epi16(p.red_units);
  f.red_fraction = _mm512_set1_epi16(p.red_fraction);
  f.blue_units = _mm512_set1_epi16(p.blue_units);
  f.blue_fraction = _mm512_set1_epi16(p.blue_fraction);
  f.green_v_units = _mm512_set1_epi16(p.green_v_units);
  f.green_weights = _mm512_set1_epi32(p.green_weights);
  f.luma_filler = _mm512_set1_epi8(static_cast<char>(p.luma_filler));
  f.luma_multiplier =
      _mm512_set1_epi16(static_cast<std::int16_t>(p.luma_multiplier));
  f.below_16 =
      _mm512_set1_epi16(static_cast<std::int16_t>(studio_luma_offset * 256));
  const bool classic_studio =
      how.matrix == colour_matrix::classic && how.studio_range;
  f.luma_bias = _mm512_set1_epi16(classic_studio ? p.luma_bias : 0);
  f.chroma_multiplier =
      _mm512_set1_epi16(static_cast<std::int16_t>(p.chroma_multiplier));
  const rounded_factors& r = how.rounded;
  const std::int32_t cut = r.weight_shift - r.fraction_bits;
  f.chroma_shift = _mm_cvtsi32_si128(15 - cut);
  f.red_weight = _mm512_set1_epi16(r.red.v_weight);
  f.blue_weight = _mm512_set1_epi16(r.blue.u_weight);
  f.rounded_offset = _mm512_set1_epi16(r.offset);
  f.green_pair = _mm512_set1_epi32(r.green.pair);
  f.green_bias = _mm512_set1_epi32(r.bias);
  f.green_shift = _mm_cvtsi32_si128(cut);
  f.luma_factor = _mm512_set1_epi16(static_cast<std::int16_t>(r.luma_factor));
  return f;
}

[[gnu::always_inline]] inline __m512i negate_where_negative(
    __m512i magnitude,
    __m512i sign_source) {
  const __mmask32 negative =
      _mm512_cmplt_epi16_mask(sign_source, _mm512_setzero_si512());
  return _mm512_mask_sub_epi16(magnitude, negative, _mm512_setzero_si512(),
                               magnitude);
}

// Studio luma from t = 256 L + filler: floor((L - 16) * 255 / 219) + bias,
// and one more below 16, where truncation toward zero rounds up.
[[gnu::always_inline]] inline __m512i expand_luma(__m512i t, const factors& f) {
  const __m512i q = _mm512_srli_epi16(_mm512_mulhi_epu16(t, f.luma_multiplier),
                                      expansion_shift - 16);
  const __mmask32 below = _mm512_cmplt_epu16_mask(t, f.below_16);
  return _mm512_mask_add_epi16(q, below, q, _mm512_set1_epi16(1));
}

// Bytes placed so that the in-lane unpacks give pixels 0..31 and 32..63 in
// order: lane i takes pixels 8i..8i+7, then 32 + 8i..32 + 8i + 7.
constexpr int halves_order(int byte) {
  return byte % 16 < 8 ? 8 * (byte / 16) + byte % 8
                       : 32 + 8 * (byte / 16) + byte % 8;
}

// Luma widened to 16 bits, pixels 0..31 in one vector and 32..63 in the
// other.
template <kind K>
[[gnu::always_inline]] inline void widen_luma(__m512i luma,
                                              __m512i order,
                                              const factors& f,
                                              __m512i& low,
                                              __m512i& high) {
  if constexpr (K == kind::classic_studio) {
    // t = 256 L + filler, straight from the unpacks.
    const __m512i placed = _mm512_permutexvar_epi8(order, luma);
    low = expand_luma(_mm512_unpacklo_epi8(f.luma_filler, placed), f);
    high = expand_luma(_mm512_unpackhi_epi8(f.luma_filler, placed), f);
  } else if constexpr (K == kind::rounded_studio) {
    // (256 L * luma_factor) >> 16: the scaled luma in 64ths.
    const __m512i placed = _mm512_permutexvar_epi8(order, luma);
    const __m512i zero = _mm512_setzero_si512();
    low = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, placed), f.luma_factor);
    high =
        _mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, placed), f.luma_factor);
  } else {
    low = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(luma));
    high = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(luma, 1));
  }
}

// Centred studio chroma C: (255 C) / 224 truncated toward zero, as
// (|255 C| * multiplier) >> 22 with the sign put back.
[[gnu::always_inline]] inline __m512i expand_chroma(__m512i centred,
                                                    const factors& f) {
  const __m512i n =
      _mm512_mullo_epi16(centred, _mm512_set1_epi16(studio_full_span));
  const __m512i q = _mm512_srli_epi16(
      _mm512_mulhi_epu16(_mm512_abs_epi16(n), f.chroma_multiplier),
      expansion_shift - 16);
  return negate_where_negative(q, n);
}

template <kind K>
[[gnu::always_inline]] inline __m512i load_chroma(__m256i samples,
                                                  const factors& f) {
  const __m512i centred =
      _mm512_sub_epi16(_mm512_cvtepu8_epi16(samples), _mm512_set1_epi16(128));
  if constexpr (K == kind::classic_studio) {
    return expand_chroma(centred, f);
  } else {
    return centred;
  }
}

struct block_offsets {
  __m512i red;
  __m512i green;
  __m512i blue;
};

// A rounded term with one weight: (c * weight + half) >> cut, as a
// rounding multiply-high of c * 2^(15 - cut), then the offset.
template <kind K>
[[gnu::always_inline]] inline __m512i single_term(__m512i c,
                                                  __m512i weight,
                                                  const factors& f) {
  const __m512i term =
      _mm512_mulhrs_epi16(_mm512_sll_epi16(c, f.chroma_shift), weight);
  if constexpr (K == kind::rounded_studio) {
    return _mm512_add_epi16(term, f.rounded_offset);
  } else {
    return term;  // no offset in full range
  }
}

// Green's two weights over (u, v) pairs, summed in 32 bits with the bias,
// cut, and packed back to 16 bits in block order.
[[gnu::always_inline]] inline __m512i green_term(__m512i u,
                                                 __m512i v,
                                                 const factors& f) {
  const __m512i low = _mm512_sra_epi32(
      _mm512_add_epi32(
          _mm512_madd_epi16(_mm512_unpacklo_epi16(u, v), f.green_pair),
          f.green_bias),
      f.green_shift);
  const __m512i high = _mm512_sra_epi32(
      _mm512_add_epi32(
          _mm512_madd_epi16(_mm512_unpackhi_epi16(u, v), f.green_pair),
          f.green_bias),
      f.green_shift);
  return _mm512_packs_epi32(low, high);
}

template <kind K>
[[gnu::always_inline]] inline block_offsets offsets_of(__m512i u,
                                                       __m512i v,
                                                       const factors& f) {
  block_offsets d;
  if constexpr (K == kind::rounded_full || K == kind::rounded_studio) {
    d.red = single_term<K>(v, f.red_weight, f);
    d.green = green_term(u, v, f);
    d.blue = single_term<K>(u, f.blue_weight, f);
    return d;
  }
  d.red = _mm512_add_epi16(_mm512_mullo_epi16(v, f.red_units),
                           _mm512_mulhi_epi16(v, f.red_fraction));
  d.blue = _mm512_add_epi16(_mm512_mullo_epi16(u, f.blue_units),
                            _mm512_mulhi_epi16(u, f.blue_fraction));
  const __m512i low = _mm512_srai_epi32(
      _mm512_madd_epi16(_mm512_unpacklo_epi16(u, v), f.green_weights), 16);
  const __m512i high = _mm512_srai_epi32(
      _mm512_madd_epi16(_mm512_unpackhi_epi16(u, v), f.green_weights), 16);
  d.green = _mm512_sub_epi16(_mm512_packs_epi32(low, high),
                             _mm512_mullo_epi16(v, f.green_v_units));
  return d;
}

// Index tables, worked out at compile time.
template <typename T, std::size_t N>
struct alignas(64) index_table {
  T lane[N];
};

// Lanes that double 16 block offsets into 32 pixel offsets.
constexpr index_table<short, 32> doubling(int first_block) {
  index_table<short, 32> t{};
  for (int i = 0; i < 32; ++i) {
    t.lane[i] = static_cast<short>(first_block + i / 2);
  }
  return t;
}

// Where the saturating packs leave the components of pixel P (0..63): the
// red and green of pixels 0..31 in one vector and of 32..63 in another,
// lane i holding the red of 8 pixels and then their green; the blue of all
// 64 in a third, lane i holding pixels 8i.. and 32 + 8i...
constexpr int red_green_position(int pixel, int component) {
  return 16 * ((pixel % 32) / 8) + 8 * component + pixel % 8;
}
constexpr int blue_position(int pixel) {
  return 16 * ((pixel % 32) / 8) + pixel % 8 + (pixel >= 32 ? 8 : 0);
}

// Output bytes first..first+63 of 64 pixels, from the red-green vector of
// their half (indices 0..63) and the blue vector (64..127).
constexpr index_table<unsigned char, 64> interleave(int first) {
  index_table<unsigned char, 64> t{};
  for (int i = 0; i < 64; ++i) {
    const int byte = first + i;
    const int pixel = byte / 3 < 64 ? byte / 3 : 63;
    const int component = byte % 3;
    t.lane[i] = static_cast<unsigned char>(
        component == 2 ? 64 + blue_position(pixel)
                       : red_green_position(pixel, component));
  }
  return t;
}

// The output of 64 pixels in four pieces: bytes 0..63 and 64..95 from the
// first half's pixels, 96..159 and 160..191 from the second half's.
struct output_piece {
  int first;
  int length;
};
constexpr output_piece pieces[4] = {{0, 64}, {64, 32}, {96, 64}, {160, 32}};
constexpr index_table<unsigned char, 64> halves() {
  index_table<unsigned char, 64> t{};
  for (int i = 0; i < 64; ++i) {
    t.lane[i] = static_cast<unsigned char>(halves_order(i));
  }
  return t;
}
constexpr index_table<unsigned char, 64> halves_index = halves();
constexpr index_table<short, 32> first_half = doubling(0);
constexpr index_table<short, 32> second_half = doubling(16);
constexpr index_table<unsigned char, 64> interleave_index[4] = {
    interleave(0), interleave(64), interleave(96), interleave(160)};

template <typename T, std::size_t N>
[[gnu::always_inline]] inline __m512i load(const index_table<T, N>& t) {
  return _mm512_load_si512(t.lane);
}

// The lowest `count` bits set, for 0 <= count; all 64 from 64 up.
[[gnu::always_inline]] inline __mmask64 first_bytes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// A pixel's component before the limit: its luma plus its block's offset,
// or, in 64ths, their sum (saturated: past 511 is 255 anyway) cut to whole
// levels.
template <kind K>
[[gnu::always_inline]] inline __m512i component(__m512i luma, __m512i offset) {
  if constexpr (K == kind::rounded_studio) {
    return _mm512_srai_epi16(_mm512_adds_epi16(luma, offset), 6);
  } else {
    return _mm512_add_epi16(luma, offset);
  }
}

// 64 pixels of one row, or the first `columns` of them in the last step of
// a row: the components packed with saturation to bytes, then interleaved
// into R, G, B order and stored as 3 * columns bytes.
template <kind K, bool whole>
[[gnu::always_inline]] inline void convert_row(const std::uint8_t* luma_row,
                                               std::size_t columns,
                                               const factors& f,
                                               const block_offsets& low_half,
                                               const block_offsets& high_half,
                                               std::uint8_t* out) {
  const __m512i luma =
      whole ? _mm512_loadu_si512(luma_row)
            : _mm512_maskz_loadu_epi8(first_bytes(columns), luma_row);
  __m512i low;
  __m512i high;
  widen_luma<K>(luma, load(halves_index), f, low, high);
  const __m512i red_green[2] = {
      _mm512_packus_epi16(component<K>(low, low_half.red),
                          component<K>(low, low_half.green)),
      _mm512_packus_epi16(component<K>(high, high_half.red),
                          component<K>(high, high_half.green))};
  const __m512i blue = _mm512_packus_epi16(component<K>(low, low_half.blue),
                                           component<K>(high, high_half.blue));
  for (int k = 0; k < 4; ++k) {
    const auto first = static_cast<std::size_t>(pieces[k].first);
    const auto length = static_cast<std::size_t>(pieces[k].length);
    const __m512i rgb = _mm512_permutex2var_epi8(
        red_green[k / 2], load(interleave_index[k]), blue);
    if (!whole) {
      const std::size_t bytes = 3 * columns;
      if (bytes > first) {
        const std::size_t left = bytes - first;
        _mm512_mask_storeu_epi8(
            out + first, first_bytes(left < length ? left : length), rgb);
      }
    } else if (length == 64) {
      _mm512_storeu_si512(out + first, rgb);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + first),
                          _mm512_castsi512_si256(rgb));
    }
  }
}

// One step: 32 blocks from column c, or the `columns` left at the end.
template <kind K, bool whole>
[[gnu::always_inline]] inline void convert_step(const row_pair_buffers& rows,
                                                std::size_t c,
                                                std::size_t columns,
                                                const factors& f,
                                                std::uint8_t* top_out,
                                                std::uint8_t* bottom_out) {
  const std::size_t j = c / 2;
  const __mmask64 chroma_mask = first_bytes((columns + 1) / 2);
  const auto chroma = [&](const std::uint8_t* samples) {
    return load_chroma<K>(
        whole
            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + j))
            : _mm512_castsi512_si256(
                  _mm512_maskz_loadu_epi8(chroma_mask, samples + j)),
        f);
  };
  block_offsets blocks =
      offsets_of<K>(chroma(rows.chroma_u), chroma(rows.chroma_v), f);
  blocks.red = _mm512_sub_epi16(blocks.red, f.luma_bias);
  blocks.green = _mm512_sub_epi16(blocks.green, f.luma_bias);
  blocks.blue = _mm512_sub_epi16(blocks.blue, f.luma_bias);
  const __m512i first_lanes = load(first_half);
  const __m512i second_lanes = load(second_half);
  const block_offsets low_half{
      _mm512_permutexvar_epi16(first_lanes, blocks.red),
      _mm512_permutexvar_epi16(first_lanes, blocks.green),
      _mm512_permutexvar_epi16(first_lanes, blocks.blue)};
  const block_offsets high_half{
      _mm512_permutexvar_epi16(second_lanes, blocks.red),
      _mm512_permutexvar_epi16(second_lanes, blocks.green),
      _mm512_permutexvar_epi16(second_lanes, blocks.blue)};
  convert_row<K, whole>(rows.luma_top + c, columns, f, low_half, high_half,
                        top_out + 3 * c);
  convert_row<K, whole>(rows.luma_bottom + c, columns, f, low_half, high_half,
                        bottom_out + 3 * c);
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
  for (; width - c >= 64; c += 64) {
    convert_step<K, true>(rows, c, 64, f, top_out, bottom_out);
  }
  if (c < width) {
    convert_step<K, false>(rows, c, width - c, f, top_out, bottom_out);
  }
}

}  // namespace

void convert_row_pair_avx512(const row_pair_buffers& rows,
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
