// Row-pair conversion with AVX-512 (F, BW and VBMI): 32 blocks (64 pixels of
// each row) a step. Same arithmetic as the AVX2 kernel, in 32 lanes of 16
// bits; byte permutes build the pixel records.

// g++ 12's AVX-512 header initialises its "undefined" vectors from
// themselves, which its own -Wuninitialized then reports inside every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>

#include "convert/row_pair.hpp"

namespace {

__m512i negate_where_negative(__m512i magnitude, __m512i sign_source) {
  const __mmask32 negative =
      _mm512_cmplt_epi16_mask(sign_source, _mm512_setzero_si512());
  return _mm512_mask_sub_epi16(magnitude, negative, _mm512_setzero_si512(),
                               magnitude);
}

// ((L - 16) * 255) / 219 truncated toward zero, as (L - 16) plus
// ((L - 16) * 36) / 219 with the division |n| * 9577 >> 21.
__m512i expand_luma(__m512i luma) {
  const __m512i a = _mm512_sub_epi16(luma, _mm512_set1_epi16(16));
  const __m512i n = _mm512_mullo_epi16(a, _mm512_set1_epi16(36));
  const __m512i q = _mm512_srli_epi16(
      _mm512_mulhi_epu16(_mm512_abs_epi16(n), _mm512_set1_epi16(9577)), 5);
  return _mm512_add_epi16(a, negate_where_negative(q, n));
}

// (C * 255) / 224 truncated toward zero, the division |n| * 18725 >> 22.
__m512i expand_chroma(__m512i centred) {
  const __m512i n = _mm512_mullo_epi16(centred, _mm512_set1_epi16(255));
  const __m512i q = _mm512_srli_epi16(
      _mm512_mulhi_epu16(_mm512_abs_epi16(n), _mm512_set1_epi16(18725)), 6);
  return negate_where_negative(q, n);
}

__m512i load_chroma(const std::uint8_t* samples, int ccir601) {
  const __m512i centred = _mm512_sub_epi16(
      _mm512_cvtepu8_epi16(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples))),
      _mm512_set1_epi16(128));
  return ccir601 ? expand_chroma(centred) : centred;
}

struct block_offsets {
  __m512i red;
  __m512i green;
  __m512i blue;
};

// The integer parts of the three chroma terms; see the AVX2 kernel for the
// splitting of the coefficients.
block_offsets offsets_of(__m512i u, __m512i v) {
  block_offsets d;
  d.red = _mm512_add_epi16(v, _mm512_mulhi_epi16(v, _mm512_set1_epi16(26344)));
  d.blue = _mm512_add_epi16(_mm512_add_epi16(u, u),
                            _mm512_mulhi_epi16(u, _mm512_set1_epi16(-14944)));
  const __m512i weights = _mm512_set1_epi32((18737 << 16) | (65536 - 22580));
  const __m512i low = _mm512_srai_epi32(
      _mm512_madd_epi16(_mm512_unpacklo_epi16(u, v), weights), 16);
  const __m512i high = _mm512_srai_epi32(
      _mm512_madd_epi16(_mm512_unpackhi_epi16(u, v), weights), 16);
  d.green = _mm512_sub_epi16(_mm512_packs_epi32(low, high), v);
  return d;
}

// Index tables, worked out at compile time so that short rows do not pay
// for building them on every call.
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

// The r, g and b bytes come from saturating packs, which work inside
// 128-bit lanes: pixel P sits at byte
// 16 * ((P % 32) / 8) + P % 8 + (P >= 32 ? 8 : 0).
constexpr int packed_position(int pixel_index) {
  return 16 * ((pixel_index % 32) / 8) + pixel_index % 8 +
         (pixel_index >= 32 ? 8 : 0);
}

// Bytes 64m..64m+63 of the packed RGB of 64 pixels: first the r and g
// bytes from the two packs, then, from that and the b pack, the b bytes.
constexpr index_table<unsigned char, 64> red_green(int m) {
  index_table<unsigned char, 64> t{};
  for (int i = 0; i < 64; ++i) {
    const int byte = 64 * m + i;
    const int component = byte % 3;
    const int position = packed_position(byte / 3);
    t.lane[i] = static_cast<unsigned char>(component == 0   ? position
                                           : component == 1 ? 64 + position
                                                            : 0);
  }
  return t;
}

constexpr index_table<unsigned char, 64> with_blue(int m) {
  index_table<unsigned char, 64> t{};
  for (int i = 0; i < 64; ++i) {
    const int byte = 64 * m + i;
    t.lane[i] = static_cast<unsigned char>(
        byte % 3 == 2 ? 64 + packed_position(byte / 3) : i);
  }
  return t;
}

// Packed bytes 16q..16q+15 spread to the low bytes of 16 record words.
constexpr index_table<unsigned char, 64> widen(int q) {
  index_table<unsigned char, 64> t{};
  for (int i = 0; i < 64; ++i) {
    t.lane[i] = static_cast<unsigned char>(16 * q + i / 4);
  }
  return t;
}

constexpr index_table<short, 32> first_half = doubling(0);
constexpr index_table<short, 32> second_half = doubling(16);
constexpr index_table<unsigned char, 64> red_green_index[3] = {
    red_green(0), red_green(1), red_green(2)};
constexpr index_table<unsigned char, 64> with_blue_index[3] = {
    with_blue(0), with_blue(1), with_blue(2)};
constexpr index_table<unsigned char, 64> widen_index[4] = {widen(0), widen(1),
                                                           widen(2), widen(3)};

template <typename T, std::size_t N>
__m512i load(const index_table<T, N>& t) {
  return _mm512_load_si512(t.lane);
}

// 64 pixels of one row: luma in 16-bit lanes (pixels 0..31 and 32..63)
// plus their offsets, clamped by the saturating packs, then spread into
// records: each record word holds one component in its low byte.
void store_pixels(pixel* out,
                  __m512i luma_low,
                  __m512i luma_high,
                  const block_offsets& first,
                  const block_offsets& second) {
  const __m512i r =
      _mm512_packus_epi16(_mm512_add_epi16(luma_low, first.red),
                          _mm512_add_epi16(luma_high, second.red));
  const __m512i g =
      _mm512_packus_epi16(_mm512_add_epi16(luma_low, first.green),
                          _mm512_add_epi16(luma_high, second.green));
  const __m512i b =
      _mm512_packus_epi16(_mm512_add_epi16(luma_low, first.blue),
                          _mm512_add_epi16(luma_high, second.blue));
  auto* words = reinterpret_cast<__m512i*>(out);
  constexpr __mmask64 low_bytes = 0x1111111111111111;
  for (int m = 0; m < 3; ++m) {
    const __m512i rgb = _mm512_permutex2var_epi8(
        _mm512_permutex2var_epi8(r, load(red_green_index[m]), g),
        load(with_blue_index[m]), b);
    for (int q = 0; q < 4; ++q) {
      _mm512_storeu_si512(
          words + 4 * m + q,
          _mm512_maskz_permutexvar_epi8(low_bytes, load(widen_index[q]), rgb));
    }
  }
}

void convert_row(const std::uint8_t* luma_row,
                 const block_offsets& first,
                 const block_offsets& second,
                 int ccir601,
                 pixel* out) {
  __m512i low = _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma_row)));
  __m512i high = _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma_row + 32)));
  if (ccir601) {
    low = expand_luma(low);
    high = expand_luma(high);
  }
  store_pixels(out, low, high, first, second);
}

}  // namespace

void convert_row_pair_avx512(const row_pair_buffers& buffers,
                             std::int32_t even_width,
                             int ccir601,
                             pixel* pixels_top,
                             pixel* pixels_bottom) {
  const __m512i first_lanes = load(first_half);
  const __m512i second_lanes = load(second_half);
  std::int32_t c = 0;
  for (; c <= even_width - 64; c += 64) {  // c + 64 could overflow
    const std::int32_t j = c / 2;
    const block_offsets blocks =
        offsets_of(load_chroma(buffers.chroma_u + j, ccir601),
                   load_chroma(buffers.chroma_v + j, ccir601));
    const block_offsets first{
        _mm512_permutexvar_epi16(first_lanes, blocks.red),
        _mm512_permutexvar_epi16(first_lanes, blocks.green),
        _mm512_permutexvar_epi16(first_lanes, blocks.blue)};
    const block_offsets second{
        _mm512_permutexvar_epi16(second_lanes, blocks.red),
        _mm512_permutexvar_epi16(second_lanes, blocks.green),
        _mm512_permutexvar_epi16(second_lanes, blocks.blue)};
    convert_row(buffers.luma_top + c, first, second, ccir601, pixels_top + c);
    convert_row(buffers.luma_bottom + c, first, second, ccir601,
                pixels_bottom + c);
  }
  convert_blocks_plain(buffers, c, even_width, ccir601, pixels_top,
                       pixels_bottom);
}
