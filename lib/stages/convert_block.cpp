/*
 * Turns luma and chroma samples into pixels with plain integer arithmetic, one block or one pixel
 * at a time. convert_block centres the shared chroma, then the alternative held in how.numbers
 * decides the route: rounded numbers go to convert_rounded, classic ones through convert_one and
 * clamp_component, with studio samples expanded beforehand. The two deep conversions are separate
 * entries that take their numbers directly and work on a single pixel. Results depend on the
 * arguments alone, as no state is kept between calls.
 */
#include "lib/stages/convert_block.hpp"

namespace planejoin {

namespace {

// Every sum stays within +-2^26 for all inputs, so int32 never overflows.
pixel convert_one(std::int32_t luma,
                  std::int32_t red_term,
                  std::int32_t green_term,
                  std::int32_t blue_term) {
  const std::int32_t base = luma * fixed_one;
  // Green's term is subtracted while red's and blue's are added, so the classic green coefficients
  // carry the opposite sign to the weights in convert_rounded, which are all added.
  return pixel{clamp_component(base + red_term),
               clamp_component(base - green_term),
               clamp_component(base + blue_term)};
}

// The standards' matrices: the expansion folded into the factors, each
// component rounded to nearest (see rounded_factors). Every sum stays well
// within 32 bits.
std::array<pixel, 4> convert_rounded(const std::uint8_t (&luma_samples)[4],
                                     std::int32_t u,
                                     std::int32_t v,
                                     const rounded_numbers& k) {
  const std::int32_t fraction = k.fraction_bits;
  const auto chroma = [&](const rounded_term& t) {
    // The bias joins before the shift and is the only constant in a component's sum, so the later
    // cut to whole levels adds no half of its own.
    return (t.u_weight * u + t.v_weight * v + k.bias) >> k.chroma_cut();
  };
  const std::int32_t terms[3] = {chroma(k.red), chroma(k.green),
                                 chroma(k.blue)};
  std::array<pixel, 4> block;
  for (int i = 0; i < 4; ++i) {
    // Luma is cut to the same count of fraction bits as the chroma terms, so the two can be added
    // directly.
    const std::int32_t luma =
        (luma_samples[i] * k.luma_factor) >> (k.luma_shift - fraction);
    std::uint32_t component[3];
    for (int c = 0; c < 3; ++c) {
      const std::int32_t whole = (luma + terms[c]) >> fraction;
      component[c] = whole < 0     ? 0u
                     : whole > 255 ? 255u
                                   : static_cast<std::uint32_t>(whole);
    }
    block[i] = {component[0], component[1], component[2]};
  }
  return block;
}

}  // namespace

std::uint32_t clamp_component(std::int32_t x) {
  // Both limits are tested before the cast, so a negative sum never becomes a huge unsigned value.
  // Between them the shift truncates: 8421376, which is 128.5, gives 128.
  if (x > 16777215) {  // 255.99998 and above
    return 255;
  }
  if (x <= 65535) {  // below 1, negatives included
    return 0;
  }
  return static_cast<std::uint32_t>(x) >> 16;
}

std::array<pixel, 4> convert_block(std::uint8_t top_left,
                                   std::uint8_t top_right,
                                   std::uint8_t bottom_left,
                                   std::uint8_t bottom_right,
                                   std::uint8_t u_sample,
                                   std::uint8_t v_sample,
                                   const conversion& how) {
  std::int32_t u = static_cast<std::int32_t>(u_sample) - chroma_centre;
  std::int32_t v = static_cast<std::int32_t>(v_sample) - chroma_centre;
  // This comes before any expansion because these factors already contain it. Past this branch
  // how.numbers must hold one of the classic alternatives, or std::get throws.
  if (const auto* rounded = std::get_if<rounded_numbers>(&how.numbers)) {
    const std::uint8_t samples[4] = {top_left, top_right, bottom_left,
                                     bottom_right};
    return convert_rounded(samples, u, v, *rounded);
  }
  std::int32_t luma[4] = {top_left, top_right, bottom_left, bottom_right};
  if (how.kind() == conversion_kind::classic_studio) {
    for (std::int32_t& l : luma) {
      l = expand_luma(l);
    }
    u = expand_chroma(u);
    v = expand_chroma(v);
  }
  // The block's four pixels share one set of chroma products.
  const colour_coefficients& k =
      how.kind() == conversion_kind::classic_studio
          ? std::get<classic_studio_numbers>(how.numbers).coefficients
          : std::get<classic_numbers>(how.numbers).coefficients;
  const std::int32_t red_term = k.red_from_v * v;
  const std::int32_t green_term = k.green_from_u * u + k.green_from_v * v;
  const std::int32_t blue_term = k.blue_from_u * u;
  return {convert_one(luma[0], red_term, green_term, blue_term),
          convert_one(luma[1], red_term, green_term, blue_term),
          convert_one(luma[2], red_term, green_term, blue_term),
          convert_one(luma[3], red_term, green_term, blue_term)};
}

pixel convert_deep_pixel(std::uint32_t luma,
                         std::uint32_t u_sample,
                         std::uint32_t v_sample,
                         const deep_numbers& k) {
  // floor(x * F / 65536) as the kernels take it in 32-bit lanes.
  const auto term = [](std::int64_t x, const deep_factor& f) {
    // Splitting the factor loses nothing, since x * high is whole and only the low part needs
    // flooring. With x = -3, high = 1 and low = 32768 it gives -3 + -2 = -5, the floor of -4.5.
    return x * f.high + ((x * f.low) >> 16);
  };
  const std::int64_t u = std::int64_t{u_sample} - k.centre;
  const std::int64_t v = std::int64_t{v_sample} - k.centre;
  const std::int64_t l = term(luma, k.luma) + k.bias;
  // Green's two products are floored separately; flooring their sum instead could change the
  // result by one unit before the final shift.
  const std::int64_t sums[3] = {l + term(v, k.red_v),
                                l + term(u, k.green_u) + term(v, k.green_v),
                                l + term(u, k.blue_u)};
  std::uint32_t component[3];
  for (int c = 0; c < 3; ++c) {
    const std::int64_t whole = sums[c] >> k.shift;
    component[c] = whole < 0           ? 0u
                   : whole > k.largest ? static_cast<std::uint32_t>(k.largest)
                                       : static_cast<std::uint32_t>(whole);
  }
  return {component[0], component[1], component[2]};
}

pixel convert_deep_byte_pixel(std::uint32_t luma,
                              std::uint32_t u_sample,
                              std::uint32_t v_sample,
                              const deep_byte_numbers& k) {
  const auto multiply = multiply_high_rounded;
  const std::int32_t n = k.input_bits;
  // Luma is unsigned and shifts by one bit less than the centred chroma, to stay within a signed
  // 16-bit lane: at 10 bits, 1023 << 5 is 32736, whereas 1023 << 6 would not fit.
  const std::int32_t l =
      multiply(static_cast<std::int32_t>(luma) << (15 - n), k.luma_factor);
  const std::int32_t u = (static_cast<std::int32_t>(u_sample) - k.centre)
                         << (16 - n);
  const std::int32_t v = (static_cast<std::int32_t>(v_sample) - k.centre)
                         << (16 - n);
  // Red and blue are each rounded by multiply and then offset. Green sums both products at full
  // width and is shifted once, with green_bias as its only added constant.
  const std::int32_t terms[3] = {
      multiply(v, k.red_v) + k.offset,
      (u * k.green.u_weight + v * k.green.v_weight + k.green_bias) >> 15,
      multiply(u, k.blue_u) + k.offset};
  return {deep_byte_component(l, terms[0]), deep_byte_component(l, terms[1]),
          deep_byte_component(l, terms[2])};
}

std::uint32_t deep_byte_component(std::int32_t luma, std::int32_t term) {
  std::int32_t sum = luma + term;
  // Saturates as a 16-bit lane does: 20000 + 15000 becomes 32767, which is 511 whole levels and
  // ends as 255. A sum of -1 shifts to -1 and ends as 0.
  sum = sum < INT16_MIN ? INT16_MIN : sum > INT16_MAX ? INT16_MAX : sum;
  const std::int32_t whole = sum >> deep_byte_fraction_bits;
  return whole < 0     ? 0u
         : whole > 255 ? 255u
                       : static_cast<std::uint32_t>(whole);
}

}  // namespace planejoin
