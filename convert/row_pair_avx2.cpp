// Row-pair conversion with AVX2: 16 blocks (32 pixels of each row) a step.
//
// For a luma value L and a chroma term t, clamp_component(L * 65536 + t) is
// L + (t >> 16) limited to 0..255, so each block's chroma gives three small
// offsets and each pixel is an add and a clamp in 16-bit lanes. The
// exhaustive kernel test holds this to convert_block.

#include <immintrin.h>

#include "convert/row_pair.hpp"

namespace {

// ((L - 16) * 255) / 219 truncated toward zero, as (L - 16) plus
// ((L - 16) * 36) / 219; the division is |n| * 9577 >> 21, exact for
// |n| <= 8604.
__m256i expand_luma(__m256i luma) {
  const __m256i a = _mm256_sub_epi16(luma, _mm256_set1_epi16(16));
  const __m256i n = _mm256_mullo_epi16(a, _mm256_set1_epi16(36));
  const __m256i q = _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_abs_epi16(n), _mm256_set1_epi16(9577)), 5);
  return _mm256_add_epi16(a, _mm256_sign_epi16(q, n));
}

// (C * 255) / 224 truncated toward zero; the division is |n| * 18725 >> 22,
// exact for |n| <= 32640.
__m256i expand_chroma(__m256i centred) {
  const __m256i n = _mm256_mullo_epi16(centred, _mm256_set1_epi16(255));
  const __m256i q = _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_abs_epi16(n), _mm256_set1_epi16(18725)), 6);
  return _mm256_sign_epi16(q, n);
}

__m256i load_chroma(const std::uint8_t* samples, int ccir601) {
  const __m256i centred = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples))),
      _mm256_set1_epi16(128));
  return ccir601 ? expand_chroma(centred) : centred;
}

// The integer parts of the three chroma terms of 16 blocks.
struct block_offsets {
  __m256i red;
  __m256i green;
  __m256i blue;
};

block_offsets offsets_of(__m256i u, __m256i v) {
  block_offsets d;
  // 91880 = 65536 + 26344: (91880 v) >> 16 = v + ((26344 v) >> 16).
  d.red = _mm256_add_epi16(v, _mm256_mulhi_epi16(v, _mm256_set1_epi16(26344)));
  // 116128 = 2 * 65536 - 14944.
  d.blue = _mm256_add_epi16(_mm256_add_epi16(u, u),
                            _mm256_mulhi_epi16(u, _mm256_set1_epi16(-14944)));
  // -(22580 u + 46799 v) = -65536 v + (18737 v - 22580 u); the bracket is
  // summed in 32 bits before its shift, as one term.
  const __m256i weights = _mm256_set1_epi32((18737 << 16) | (65536 - 22580));
  const __m256i low = _mm256_srai_epi32(
      _mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), weights), 16);
  const __m256i high = _mm256_srai_epi32(
      _mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), weights), 16);
  d.green = _mm256_sub_epi16(_mm256_packs_epi32(low, high), v);
  return d;
}

// Block offsets 0..15 doubled into pixel offsets 0..15 and 16..31.
void spread_to_pixels(__m256i block, __m256i& first, __m256i& second) {
  const __m256i low = _mm256_unpacklo_epi16(block, block);
  const __m256i high = _mm256_unpackhi_epi16(block, block);
  first = _mm256_permute2x128_si256(low, high, 0x20);
  second = _mm256_permute2x128_si256(low, high, 0x31);
}

__m256i clamp_to_byte(__m256i x) {
  return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()),
                          _mm256_set1_epi16(255));
}

// Eight pixel records from eight r, g and b values in 32-bit lanes.
void store_eight_records(pixel* out, __m256i r, __m256i g, __m256i b) {
  const __m256i rp =
      _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
  const __m256i gp =
      _mm256_permutevar8x32_epi32(g, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
  const __m256i bp =
      _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
  // r0 g0 b0 r1 g1 b1 r2 g2 | b2 r3 g3 b3 r4 g4 b4 r5 | g5 b5 r6 g6 b6 r7 g7 b7
  const __m256i first =
      _mm256_blend_epi32(_mm256_blend_epi32(rp, gp, 0x92), bp, 0x24);
  const __m256i second =
      _mm256_blend_epi32(_mm256_blend_epi32(rp, gp, 0x24), bp, 0x49);
  const __m256i third =
      _mm256_blend_epi32(_mm256_blend_epi32(rp, gp, 0x49), bp, 0x92);
  auto* words = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(words, first);
  _mm256_storeu_si256(words + 1, second);
  _mm256_storeu_si256(words + 2, third);
}

// Sixteen pixels of one row: luma in 16-bit lanes plus their offsets.
void store_sixteen_pixels(pixel* out,
                          __m256i luma,
                          __m256i red,
                          __m256i green,
                          __m256i blue) {
  const __m256i r = clamp_to_byte(_mm256_add_epi16(luma, red));
  const __m256i g = clamp_to_byte(_mm256_add_epi16(luma, green));
  const __m256i b = clamp_to_byte(_mm256_add_epi16(luma, blue));
  store_eight_records(out, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(r)),
                      _mm256_cvtepu16_epi32(_mm256_castsi256_si128(g)),
                      _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b)));
  store_eight_records(out + 8,
                      _mm256_cvtepu16_epi32(_mm256_extracti128_si256(r, 1)),
                      _mm256_cvtepu16_epi32(_mm256_extracti128_si256(g, 1)),
                      _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1)));
}

void convert_row(const std::uint8_t* luma_row,
                 const block_offsets& first,
                 const block_offsets& second,
                 int ccir601,
                 pixel* out) {
  __m256i low = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma_row)));
  __m256i high = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma_row + 16)));
  if (ccir601) {
    low = expand_luma(low);
    high = expand_luma(high);
  }
  store_sixteen_pixels(out, low, first.red, first.green, first.blue);
  store_sixteen_pixels(out + 16, high, second.red, second.green, second.blue);
}

}  // namespace

void convert_row_pair_avx2(const row_pair_buffers& buffers,
                           std::int32_t even_width,
                           int ccir601,
                           pixel* pixels_top,
                           pixel* pixels_bottom) {
  std::int32_t c = 0;
  for (; c <= even_width - 32; c += 32) {  // c + 32 could overflow
    const std::int32_t j = c / 2;
    const block_offsets blocks =
        offsets_of(load_chroma(buffers.chroma_u + j, ccir601),
                   load_chroma(buffers.chroma_v + j, ccir601));
    block_offsets first;
    block_offsets second;
    spread_to_pixels(blocks.red, first.red, second.red);
    spread_to_pixels(blocks.green, first.green, second.green);
    spread_to_pixels(blocks.blue, first.blue, second.blue);
    convert_row(buffers.luma_top + c, first, second, ccir601, pixels_top + c);
    convert_row(buffers.luma_bottom + c, first, second, ccir601,
                pixels_bottom + c);
  }
  convert_blocks_plain(buffers, c, even_width, ccir601, pixels_top,
                       pixels_bottom);
}
