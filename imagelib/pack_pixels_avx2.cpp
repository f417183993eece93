#include <immintrin.h>

#include "imagelib/pack_pixels.hpp"

// The records are one stream of 32-bit components; 32 of them (a little
// over ten pixels) become 32 bytes per step.
void pack_pixels_avx2(const pixel* pixels,
                      std::size_t count,
                      unsigned char* out) {
  const auto* words = reinterpret_cast<const __m256i*>(pixels);
  const std::size_t components = 3 * count;
  const __m256i low_byte = _mm256_set1_epi32(255);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t done = 0;
  for (; done + 32 <= components; done += 32, words += 4) {
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(words), low_byte);
    const __m256i b = _mm256_and_si256(_mm256_loadu_si256(words + 1), low_byte);
    const __m256i c = _mm256_and_si256(_mm256_loadu_si256(words + 2), low_byte);
    const __m256i d = _mm256_and_si256(_mm256_loadu_si256(words + 3), low_byte);
    // The packs work inside 128-bit lanes; the permute puts the four-byte
    // groups back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b),
                                              _mm256_packus_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  const std::size_t packed_pixels = done / 3;
  const std::size_t leftover = done - 3 * packed_pixels;
  // Finish with whole pixels from the last pixel the vectors did not end on.
  pack_pixels_plain(pixels + packed_pixels, count - packed_pixels,
                    out + done - leftover);
}
