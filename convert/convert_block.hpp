#ifndef PLANEJOIN_CONVERT_CONVERT_BLOCK_HPP
#define PLANEJOIN_CONVERT_CONVERT_BLOCK_HPP

#include <array>
#include <cstdint>

#include "imagelib/pixel.hpp"

// The plain reference conversion of one 2x2 block. Faster kernels must give
// exactly the pixels it gives.

// Studio-range luma (16..235) stretched to 0..255. Not limited: samples
// below 16 give -18..-1, samples above 235 give 256..278. Multiply first,
// then divide; the division truncates toward zero (-255 / 219 is -1).
constexpr std::int32_t expand_luma(std::int32_t luma) {
  return ((luma - 16) * 255) / 219;
}

// Centred studio-range chroma (-112..112) stretched to -127..127; samples
// outside 16..240 go beyond (-145 for 0, 144 for 255). Truncates toward zero.
constexpr std::int32_t expand_chroma(std::int32_t centred) {
  return (centred * 255) / 224;
}

// A 16.16 fixed-point sum brought to a component 0..255: the fraction is
// dropped, never rounded.
std::uint32_t clamp_component(std::int32_t x);

// Four pixels, in the order top-left, top-right, bottom-left, bottom-right,
// from the block's four luma samples and its shared U and V samples as read
// from the planes. With `ccir601` set (1) the samples are expanded from
// studio range first.
std::array<pixel, 4> convert_block(std::uint8_t top_left,
                                   std::uint8_t top_right,
                                   std::uint8_t bottom_left,
                                   std::uint8_t bottom_right,
                                   std::uint8_t u_sample,
                                   std::uint8_t v_sample,
                                   int ccir601);

#endif  // PLANEJOIN_CONVERT_CONVERT_BLOCK_HPP
