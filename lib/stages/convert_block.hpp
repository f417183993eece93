#ifndef PLANEJOIN_LIB_STAGES_CONVERT_BLOCK_HPP
#define PLANEJOIN_LIB_STAGES_CONVERT_BLOCK_HPP

#include <array>
#include <cstdint>

#include "lib/sinks/pixel.hpp"
#include "lib/stages/conversion.hpp"

namespace planejoin {

// The plain reference conversion of one 2x2 block. Faster kernels must give
// exactly the pixels it gives.

// A 16.16 fixed-point sum brought to a component 0..255: the fraction is
// dropped, never rounded.
std::uint32_t clamp_component(std::int32_t x);

// Four pixels, in the order top-left, top-right, bottom-left, bottom-right,
// from the block's four luma samples and its shared U and V samples as read
// from the planes, as `how` says. The classic matrix expands studio-range
// samples first (truncating) and drops each sum's fraction; the standards'
// matrices fold the expansion into their factors and round to nearest.
std::array<pixel, 4> convert_block(std::uint8_t top_left,
                                   std::uint8_t top_right,
                                   std::uint8_t bottom_left,
                                   std::uint8_t bottom_right,
                                   std::uint8_t u_sample,
                                   std::uint8_t v_sample,
                                   const conversion& how);

// One pixel of a deep conversion from its luma and chroma samples as read
// (each at most 2^N - 1), as the integer form told with deep_numbers.
pixel convert_deep_pixel(std::uint32_t luma,
                         std::uint32_t u_sample,
                         std::uint32_t v_sample,
                         const deep_numbers& k);

// The same for 9- to 15-bit samples and an 8-bit image, as the 16-bit-lane
// form told with deep_byte_numbers.
pixel convert_deep_byte_pixel(std::uint32_t luma,
                              std::uint32_t u_sample,
                              std::uint32_t v_sample,
                              const deep_byte_numbers& k);

// The 16-bit-lane steps of that form: the kernels' rounding multiply-high
// of two 16-bit lanes, and a component from its luma and chroma terms in
// 2^-6 levels (their sum saturated to 16 bits, cut to whole levels and
// limited to 0..255, as the saturating add and narrowing give it).
constexpr std::int32_t multiply_high_rounded(std::int32_t a, std::int32_t b) {
  return (a * b + (1 << 14)) >> 15;
}
std::uint32_t deep_byte_component(std::int32_t luma, std::int32_t term);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_CONVERT_BLOCK_HPP
