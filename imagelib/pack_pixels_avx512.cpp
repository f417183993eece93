// g++ 12's AVX-512 header initialises its "undefined" vectors from
// themselves, which its own -Wuninitialized then reports inside every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "imagelib/pack_pixels.hpp"

// Sixteen pixels (48 components) a step: each 16 components narrow to 16
// bytes with one truncating conversion.
void pack_pixels_avx512(const pixel* pixels,
                        std::size_t count,
                        unsigned char* out) {
  std::size_t done = 0;
  for (; done + 16 <= count; done += 16) {
    const auto* words = reinterpret_cast<const __m512i*>(pixels + done);
    auto* bytes = reinterpret_cast<__m128i*>(out + 3 * done);
    for (int k = 0; k < 3; ++k) {
      // The masked form with a zero source: the plain one trips a false
      // "uninitialized" warning in g++ 12's own header.
      _mm_storeu_si128(
          bytes + k, _mm512_mask_cvtepi32_epi8(_mm_setzero_si128(), 0xFFFF,
                                               _mm512_loadu_si512(words + k)));
    }
  }
  pack_pixels_plain(pixels + done, count - done, out + 3 * done);
}
