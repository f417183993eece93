#ifndef PLANEJOIN_TESTS_REFERENCE_FORMULA_HPP
#define PLANEJOIN_TESTS_REFERENCE_FORMULA_HPP

// An independent statement of the colour formula for the tests: 64-bit
// arithmetic, divisions spelled out by sign, and a floor instead of bit
// tests in the clamp. It shares no code with the program.

#include <cstdint>

namespace reference {

struct rgb {
  int r;
  int g;
  int b;
  bool operator==(const rgb&) const = default;
};

inline std::int64_t divide_toward_zero(std::int64_t a, std::int64_t b) {
  const std::int64_t q = (a < 0 ? -a : a) / b;
  return a < 0 ? -q : q;
}

inline int floor_then_limit(std::int64_t fixed) {
  // floor(fixed / 65536) for either sign, then limited to 0..255.
  std::int64_t whole = fixed >= 0 ? fixed / 65536 : -((-fixed + 65535) / 65536);
  if (whole < 0) {
    whole = 0;
  }
  if (whole > 255) {
    whole = 255;
  }
  return static_cast<int>(whole);
}

inline rgb pixel_of(int luma_sample, int u_sample, int v_sample, bool ccir601) {
  std::int64_t l = luma_sample;
  std::int64_t u = u_sample - 128;
  std::int64_t v = v_sample - 128;
  if (ccir601) {
    l = divide_toward_zero((l - 16) * 255, 219);
    u = divide_toward_zero(u * 255, 224);
    v = divide_toward_zero(v * 255, 224);
  }
  const std::int64_t base = l * 65536;
  return {floor_then_limit(base + 91880 * v),
          floor_then_limit(base - 22580 * u - 46799 * v),
          floor_then_limit(base + 116128 * u)};
}

}  // namespace reference

#endif  // PLANEJOIN_TESTS_REFERENCE_FORMULA_HPP
