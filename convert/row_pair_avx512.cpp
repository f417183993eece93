// Row-pair conversion with AVX-512 (F and BW): 32 blocks (64 pixels of each
// row) a step. Same arithmetic as the AVX2 kernel, in 32 lanes of 16 bits.

// g++ 12's AVX-512 header initialises its "undefined" vectors from
// themselves, which its own -Wuninitialized then reports inside every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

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

// Lane indexes that double 16 block offsets into 32 pixel offsets.
__m512i doubling_index(int first_block) {
  alignas(64) short index[32];
  for (int i = 0; i < 32; ++i) {
    index[i] = static_cast<short>(first_block + i / 2);
  }
  return _mm512_load_si512(index);
}

__m512i clamp_to_byte(__m512i x) {
  return _mm512_min_epi16(_mm512_max_epi16(x, _mm512_setzero_si512()),
                          _mm512_set1_epi16(255));
}

// Index vectors that interleave sixteen r, g and b values (32-bit lanes)
// into 48 record words: first r and g, then b into the gaps.
struct interleave_indexes {
  __m512i red_green[3];
  __m512i with_blue[3];
};

interleave_indexes make_interleave_indexes() {
  interleave_indexes x;
  for (int k = 0; k < 3; ++k) {
    alignas(64) int red_green[16];
    alignas(64) int with_blue[16];
    for (int q = 0; q < 16; ++q) {
      const int word = 16 * k + q;
      const int pixel_index = word / 3;
      const int component = word % 3;
      red_green[q] = component == 0   ? pixel_index
                     : component == 1 ? 16 + pixel_index
                                      : 0;
      with_blue[q] = component == 2 ? 16 + pixel_index : q;
    }
    x.red_green[k] = _mm512_load_si512(red_green);
    x.with_blue[k] = _mm512_load_si512(with_blue);
  }
  return x;
}

void store_sixteen_records(pixel* out,
                           __m512i r,
                           __m512i g,
                           __m512i b,
                           const interleave_indexes& x) {
  auto* words = reinterpret_cast<__m512i*>(out);
  for (int k = 0; k < 3; ++k) {
    const __m512i rg = _mm512_permutex2var_epi32(r, x.red_green[k], g);
    _mm512_storeu_si512(words + k,
                        _mm512_permutex2var_epi32(rg, x.with_blue[k], b));
  }
}

// 32 pixels of one row from their luma (16-bit lanes) and offsets.
void store_pixels(pixel* out,
                  __m512i luma,
                  __m512i red,
                  __m512i green,
                  __m512i blue,
                  const interleave_indexes& x) {
  const __m512i r = clamp_to_byte(_mm512_add_epi16(luma, red));
  const __m512i g = clamp_to_byte(_mm512_add_epi16(luma, green));
  const __m512i b = clamp_to_byte(_mm512_add_epi16(luma, blue));
  store_sixteen_records(out, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(r)),
                        _mm512_cvtepu16_epi32(_mm512_castsi512_si256(g)),
                        _mm512_cvtepu16_epi32(_mm512_castsi512_si256(b)), x);
  store_sixteen_records(
      out + 16, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(r, 1)),
      _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(g, 1)),
      _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(b, 1)), x);
}

void convert_row(const std::uint8_t* luma_row,
                 const block_offsets& first,
                 const block_offsets& second,
                 int ccir601,
                 const interleave_indexes& x,
                 pixel* out) {
  __m512i low = _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma_row)));
  __m512i high = _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma_row + 32)));
  if (ccir601) {
    low = expand_luma(low);
    high = expand_luma(high);
  }
  store_pixels(out, low, first.red, first.green, first.blue, x);
  store_pixels(out + 32, high, second.red, second.green, second.blue, x);
}

}  // namespace

void convert_row_pair_avx512(const row_pair_buffers& buffers,
                             std::int32_t even_width,
                             int ccir601,
                             pixel* pixels_top,
                             pixel* pixels_bottom) {
  const __m512i first_half = doubling_index(0);
  const __m512i second_half = doubling_index(16);
  const interleave_indexes x = make_interleave_indexes();
  std::int32_t c = 0;
  for (; c + 64 <= even_width; c += 64) {
    const std::int32_t j = c / 2;
    const block_offsets blocks =
        offsets_of(load_chroma(buffers.chroma_u + j, ccir601),
                   load_chroma(buffers.chroma_v + j, ccir601));
    const block_offsets first{
        _mm512_permutexvar_epi16(first_half, blocks.red),
        _mm512_permutexvar_epi16(first_half, blocks.green),
        _mm512_permutexvar_epi16(first_half, blocks.blue)};
    const block_offsets second{
        _mm512_permutexvar_epi16(second_half, blocks.red),
        _mm512_permutexvar_epi16(second_half, blocks.green),
        _mm512_permutexvar_epi16(second_half, blocks.blue)};
    convert_row(buffers.luma_top + c, first, second, ccir601, x,
                pixels_top + c);
    convert_row(buffers.luma_bottom + c, first, second, ccir601, x,
                pixels_bottom + c);
  }
  convert_blocks_plain(buffers, c, even_width, ccir601, pixels_top,
                       pixels_bottom);
}
