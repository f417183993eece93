#ifndef PLANEJOIN_LIB_STAGES_TERM_MIXING_HPP
#define PLANEJOIN_LIB_STAGES_TERM_MIXING_HPP

// What the scalar references of interpolated chroma share: a sample read
// from its row, and the mix of terms down the rows in quarters.

#include <cstdint>

#include "lib/stages/chroma_stages.hpp"

namespace planejoin {

// A sample of a row, one byte or two (least significant first).
inline std::int64_t sample_at(const std::uint8_t* row,
                              std::int32_t sample_bytes,
                              std::int64_t i) {
  if (sample_bytes == 1) {
    return row[i];
  }
  return row[2 * i] | std::int64_t{row[2 * i + 1]} << 8;
}

// (before * a + at * b + after * c + 2) >> 2: a mix in quarters, rounded
// to the nearest unit.
inline std::int32_t mixed(const chroma_taps& taps,
                          std::int64_t before,
                          std::int64_t at,
                          std::int64_t after) {
  return static_cast<std::int32_t>(
      (taps.before * before + taps.at * at + taps.after * after + 2) >> 2);
}

// One component's terms at column `x`, mixed down the three rows; a row
// whose tap is 0, or that is absent, is not read.
inline std::int32_t mixed_terms(const const_term_row rows[3],
                                const chroma_taps& taps,
                                const std::int32_t* const_term_row::*which,
                                std::int32_t x) {
  const auto value = [&](int r) {
    return rows[r].*which == nullptr ? std::int64_t{0}
                                     : std::int64_t{(rows[r].*which)[x]};
  };
  return mixed(taps, taps.before != 0 ? value(0) : 0, value(1),
               taps.after != 0 ? value(2) : 0);
}

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_TERM_MIXING_HPP
