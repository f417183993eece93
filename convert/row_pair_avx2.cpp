// Row-pair conversion with AVX2 straight into packed R, G, B bytes: 16
// blocks (32 pixels of each row) a step. The columns left after the last
// whole step go through the same step on copies padded to a whole one.
//
// For a luma value L and a chroma term t, clamp_component(L * 65536 + t) is
// L + (t >> 16) limited to 0..255, so each block's chroma gives three small
// offsets and each pixel is an add in 16-bit lanes; the saturating pack to
// bytes is the limit. The exhaustive kernel test holds this to
// convert_block.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "convert/kernel_choice.hpp"

namespace {

// Luma widened to 16 bits by in-lane unpacks: in each 128-bit lane the low
// vector holds pixels 16i..16i+7 and the high one 16i+8..16i+15; the
// saturating packs put them back in order.
//
// With the expansion: ((L - 16) * 255) / 219, truncated toward zero, plus
// 19. The unpack puts L in the high byte and 83 in the low one, and
// ((256 L + 83) * 19077) >> 22 is floor((L - 16) * 255 / 219) + 19 for
// every L (the kernel test checks them all); below 16, where truncation
// rounds up, it takes one more. The 19 keeps the value unsigned; the block
// offsets take it back.
constexpr int luma_bias = 19;

template <int ccir601>
[[gnu::always_inline]] inline __m256i widen_luma(__m256i unpacked) {
  if constexpr (ccir601 == 0) {
    return unpacked;
  } else {
    const __m256i q = _mm256_srli_epi16(
        _mm256_mulhi_epu16(unpacked, _mm256_set1_epi16(19077)), 6);
    // -1 where t < 16 * 256, that is where L < 16.
    const __m256i below_16 = _mm256_cmpeq_epi16(_mm256_srli_epi16(unpacked, 12),
                                                _mm256_setzero_si256());
    return _mm256_sub_epi16(q, below_16);
  }
}

template <int ccir601>
[[gnu::always_inline]] inline void load_luma(const std::uint8_t* row,
                                             __m256i& low,
                                             __m256i& high) {
  const __m256i luma =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  if constexpr (ccir601 == 0) {
    low = _mm256_unpacklo_epi8(luma, _mm256_setzero_si256());
    high = _mm256_unpackhi_epi8(luma, _mm256_setzero_si256());
  } else {
    const __m256i filler = _mm256_set1_epi8(83);
    low = widen_luma<1>(_mm256_unpacklo_epi8(filler, luma));
    high = widen_luma<1>(_mm256_unpackhi_epi8(filler, luma));
  }
}

// (C * 255) / 224 truncated toward zero; the division is |n| * 18725 >> 22,
// exact for |n| <= 32640.
[[gnu::always_inline]] inline __m256i expand_chroma(__m256i centred) {
  const __m256i n = _mm256_mullo_epi16(centred, _mm256_set1_epi16(255));
  const __m256i q = _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_abs_epi16(n), _mm256_set1_epi16(18725)), 6);
  return _mm256_sign_epi16(q, n);
}

[[gnu::always_inline]] inline __m256i load_chroma(const std::uint8_t* samples,
                                                  int ccir601) {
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

[[gnu::always_inline]] inline block_offsets offsets_of(__m256i u, __m256i v) {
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

// Block offsets doubled to the pixels of the luma vectors: lane i of the
// low one takes blocks 8i..8i+3, of the high one 8i+4..8i+7, each twice.
// `bias` is the luma's.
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
constexpr std::array<char, 32> interleave(int q, int component) {
  std::array<char, 32> t{};
  for (int i = 0; i < 32; ++i) {
    const int byte = 16 * q + i % 16;
    t[static_cast<std::size_t>(i)] =
        static_cast<char>(byte % 3 == component ? byte / 3 : 0x80);
  }
  return t;
}

constexpr std::array<char, 32> interleave_index[3][3] = {
    {interleave(0, 0), interleave(0, 1), interleave(0, 2)},
    {interleave(1, 0), interleave(1, 1), interleave(1, 2)},
    {interleave(2, 0), interleave(2, 1), interleave(2, 2)}};

[[gnu::always_inline]] inline __m256i interleaved(int q,
                                                  __m256i r,
                                                  __m256i g,
                                                  __m256i b) {
  const auto index = [q](int component) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
        interleave_index[q][component].data()));
  };
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, index(0)),
                                         _mm256_shuffle_epi8(g, index(1))),
                         _mm256_shuffle_epi8(b, index(2)));
}

// 32 pixels of one row: the luma plus its block offsets, packed with
// saturation to bytes in pixel order, then interleaved into 96 bytes.
template <int ccir601>
[[gnu::always_inline]] inline void convert_row(const std::uint8_t* luma_row,
                                               const block_offsets& low_half,
                                               const block_offsets& high_half,
                                               std::uint8_t* out) {
  __m256i low;
  __m256i high;
  load_luma<ccir601>(luma_row, low, high);
  const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(low, low_half.red),
                                        _mm256_add_epi16(high, high_half.red));
  const __m256i g =
      _mm256_packus_epi16(_mm256_add_epi16(low, low_half.green),
                          _mm256_add_epi16(high, high_half.green));
  const __m256i b = _mm256_packus_epi16(_mm256_add_epi16(low, low_half.blue),
                                        _mm256_add_epi16(high, high_half.blue));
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
template <int ccir601>
[[gnu::always_inline]] inline void convert_step(const row_pair_buffers& rows,
                                                std::size_t j,
                                                std::uint8_t* top_out,
                                                std::uint8_t* bottom_out) {
  const block_offsets blocks =
      offsets_of(load_chroma(rows.chroma_u + j, ccir601),
                 load_chroma(rows.chroma_v + j, ccir601));
  const __m256i bias = _mm256_set1_epi16(ccir601 ? luma_bias : 0);
  block_offsets low_half;
  block_offsets high_half;
  spread_to_pixels(blocks.red, bias, low_half.red, high_half.red);
  spread_to_pixels(blocks.green, bias, low_half.green, high_half.green);
  spread_to_pixels(blocks.blue, bias, low_half.blue, high_half.blue);
  convert_row<ccir601>(rows.luma_top + 2 * j, low_half, high_half, top_out);
  convert_row<ccir601>(rows.luma_bottom + 2 * j, low_half, high_half,
                       bottom_out);
}

// The whole row pair, with the switch fixed at compile time.
template <int ccir601>
void convert_pair(const row_pair_buffers& rows,
                  std::int32_t even_width,
                  std::uint8_t* top_out,
                  std::uint8_t* bottom_out) {
  const auto width = static_cast<std::size_t>(even_width);
  std::size_t c = 0;
  for (; width - c >= 32; c += 32) {
    convert_step<ccir601>(rows, c / 2, top_out + 3 * c, bottom_out + 3 * c);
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
  std::memcpy(luma_top, rows.luma_top + c, left);
  std::memcpy(luma_bottom, rows.luma_bottom + c, left);
  std::memcpy(chroma_u, rows.chroma_u + c / 2, left / 2);
  std::memcpy(chroma_v, rows.chroma_v + c / 2, left / 2);
  std::uint8_t top[96];
  std::uint8_t bottom[96];
  convert_step<ccir601>({luma_top, luma_bottom, chroma_u, chroma_v}, 0, top,
                        bottom);
  std::memcpy(top_out + 3 * c, top, 3 * left);
  std::memcpy(bottom_out + 3 * c, bottom, 3 * left);
}

}  // namespace

void convert_row_pair_avx2(const row_pair_buffers& rows,
                           std::int32_t even_width,
                           int ccir601,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out) {
  if (ccir601) {
    convert_pair<1>(rows, even_width, top_out, bottom_out);
  } else {
    convert_pair<0>(rows, even_width, top_out, bottom_out);
  }
}
