#ifndef PLANEJOIN_TESTS_STAGE_ROWS_HPP
#define PLANEJOIN_TESTS_STAGE_ROWS_HPP

// Rows and widths the stage tests hold the vector forms to their
// references over.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// A row of `count` samples, one byte or two (least significant first): the
// ends of the depth's range first, then random ones; `room` zero bytes
// after them.
inline std::vector<std::uint8_t> sample_row(std::mt19937& random,
                                            int bits,
                                            int count,
                                            std::size_t room = 0) {
  const int bytes = bits > 8 ? 2 : 1;
  const std::uint32_t largest = (1u << bits) - 1;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(count * bytes) + room);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t s = i == 0 ? 0 : i == 1 ? largest : random() & largest;
    row[static_cast<std::size_t>(i * bytes)] = static_cast<std::uint8_t>(s);
    if (bytes == 2) {
      row[static_cast<std::size_t>(i * bytes + 1)] =
          static_cast<std::uint8_t>(s >> 8);
    }
  }
  return row;
}

// Every width up to 70 (each length of a vector's tail on every target),
// and two past many vectors.
inline std::vector<int> stage_widths() {
  std::vector<int> w;
  for (int i = 1; i <= 70; ++i) {
    w.push_back(i);
  }
  w.insert(w.end(), {257, 1000});
  return w;
}

#endif  // PLANEJOIN_TESTS_STAGE_ROWS_HPP
