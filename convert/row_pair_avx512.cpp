// Row-pair conversion with AVX-512 (F, BW and VBMI) straight into packed
// R, G, B bytes: 32 blocks (64 pixels of each row) a step. The last step of
// a row is masked, so every width runs in vectors and nothing is read or
// written past the row.
//
// For a luma value L and a chroma term t, clamp_component(L * 65536 + t) is
// L + (t >> 16) limited to 0..255, so each block's chroma gives three small
// offsets and each pixel is an add in 16-bit lanes; the saturating pack to
// bytes is the limit. The exhaustive kernel test holds this to
// convert_block.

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
// ((L - 16) * 36) / 219; the division is |n| * 9577 >> 21, exact for
// |n| <= 8604.
__m512i expand_luma(__m512i luma) {
  const __m512i a = _mm512_sub_epi16(luma, _mm512_set1_epi16(16));
  const __m512i n = _mm512_mullo_epi16(a, _mm512_set1_epi16(36));
  const __m512i q = _mm512_srli_epi16(
      _mm512_mulhi_epu16(_mm512_abs_epi16(n), _mm512_set1_epi16(9577)), 5);
  return _mm512_add_epi16(a, negate_where_negative(q, n));
}

// (C * 255) / 224 truncated toward zero; the division is |n| * 18725 >> 22,
// exact for |n| <= 32640.
__m512i expand_chroma(__m512i centred) {
  const __m512i n = _mm512_mullo_epi16(centred, _mm512_set1_epi16(255));
  const __m512i q = _mm512_srli_epi16(
      _mm512_mulhi_epu16(_mm512_abs_epi16(n), _mm512_set1_epi16(18725)), 6);
  return negate_where_negative(q, n);
}

__m512i load_chroma(const std::uint8_t* samples, __mmask64 mask, int ccir601) {
  const __m512i centred = _mm512_sub_epi16(
      _mm512_cvtepu8_epi16(
          _mm512_castsi512_si256(_mm512_maskz_loadu_epi8(mask, samples))),
      _mm512_set1_epi16(128));
  return ccir601 ? expand_chroma(centred) : centred;
}

struct block_offsets {
  __m512i red;
  __m512i green;
  __m512i blue;
};

// The integer parts of the three chroma terms of 32 blocks.
block_offsets offsets_of(__m512i u, __m512i v) {
  block_offsets d;
  // 91880 = 65536 + 26344: (91880 v) >> 16 = v + ((26344 v) >> 16).
  d.red = _mm512_add_epi16(v, _mm512_mulhi_epi16(v, _mm512_set1_epi16(26344)));
  // 116128 = 2 * 65536 - 14944.
  d.blue = _mm512_add_epi16(_mm512_add_epi16(u, u),
                            _mm512_mulhi_epi16(u, _mm512_set1_epi16(-14944)));
  // -(22580 u + 46799 v) = -65536 v + (18737 v - 22580 u); the bracket is
  // summed in 32 bits before its shift, as one term.
  const __m512i weights = _mm512_set1_epi32((18737 << 16) | (65536 - 22580));
  const __m512i low = _mm512_srai_epi32(
      _mm512_madd_epi16(_mm512_unpacklo_epi16(u, v), weights), 16);
  const __m512i high = _mm512_srai_epi32(
      _mm512_madd_epi16(_mm512_unpackhi_epi16(u, v), weights), 16);
  d.green = _mm512_sub_epi16(_mm512_packs_epi32(low, high), v);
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

constexpr index_table<short, 32> first_half = doubling(0);
constexpr index_table<short, 32> second_half = doubling(16);
constexpr index_table<unsigned char, 64> red_green_index[3] = {
    red_green(0), red_green(1), red_green(2)};
constexpr index_table<unsigned char, 64> with_blue_index[3] = {
    with_blue(0), with_blue(1), with_blue(2)};

template <typename T, std::size_t N>
__m512i load(const index_table<T, N>& t) {
  return _mm512_load_si512(t.lane);
}

// The lowest `count` bits set, for 0 <= count; all 64 from 64 up.
__mmask64 first_bytes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// Up to 64 pixels of one row: the luma plus its block offsets, packed with
// saturation to bytes, then interleaved into R, G, B order and stored as
// 3 * columns bytes.
void convert_row(const std::uint8_t* luma_row,
                 std::size_t columns,
                 const block_offsets& first,
                 const block_offsets& second,
                 int ccir601,
                 std::uint8_t* out) {
  const __m512i luma = _mm512_maskz_loadu_epi8(first_bytes(columns), luma_row);
  __m512i low = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(luma));
  __m512i high = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(luma, 1));
  if (ccir601) {
    low = expand_luma(low);
    high = expand_luma(high);
  }
  const __m512i r = _mm512_packus_epi16(_mm512_add_epi16(low, first.red),
                                        _mm512_add_epi16(high, second.red));
  const __m512i g = _mm512_packus_epi16(_mm512_add_epi16(low, first.green),
                                        _mm512_add_epi16(high, second.green));
  const __m512i b = _mm512_packus_epi16(_mm512_add_epi16(low, first.blue),
                                        _mm512_add_epi16(high, second.blue));
  const std::size_t bytes = 3 * columns;
  for (std::size_t m = 0; m < 3; ++m) {
    const __m512i rgb = _mm512_permutex2var_epi8(
        _mm512_permutex2var_epi8(r, load(red_green_index[m]), g),
        load(with_blue_index[m]), b);
    if (bytes >= 64 * (m + 1)) {
      _mm512_storeu_si512(out + 64 * m, rgb);
    } else if (bytes > 64 * m) {
      _mm512_mask_storeu_epi8(out + 64 * m, first_bytes(bytes - 64 * m), rgb);
    }
  }
}

}  // namespace

void convert_row_pair_avx512(const row_pair_buffers& rows,
                             std::int32_t even_width,
                             int ccir601,
                             std::uint8_t* top_out,
                             std::uint8_t* bottom_out) {
  const __m512i first_lanes = load(first_half);
  const __m512i second_lanes = load(second_half);
  const auto width = static_cast<std::size_t>(even_width);
  for (std::size_t c = 0; c < width; c += 64) {
    const std::size_t columns = width - c < 64 ? width - c : 64;
    const std::size_t j = c / 2;
    const __mmask64 chroma_mask = first_bytes(columns / 2);
    const block_offsets blocks =
        offsets_of(load_chroma(rows.chroma_u + j, chroma_mask, ccir601),
                   load_chroma(rows.chroma_v + j, chroma_mask, ccir601));
    const block_offsets first{
        _mm512_permutexvar_epi16(first_lanes, blocks.red),
        _mm512_permutexvar_epi16(first_lanes, blocks.green),
        _mm512_permutexvar_epi16(first_lanes, blocks.blue)};
    const block_offsets second{
        _mm512_permutexvar_epi16(second_lanes, blocks.red),
        _mm512_permutexvar_epi16(second_lanes, blocks.green),
        _mm512_permutexvar_epi16(second_lanes, blocks.blue)};
    convert_row(rows.luma_top + c, columns, first, second, ccir601,
                top_out + 3 * c);
    convert_row(rows.luma_bottom + c, columns, first, second, ccir601,
                bottom_out + 3 * c);
  }
}
