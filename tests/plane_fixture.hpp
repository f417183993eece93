#ifndef PLANEJOIN_TESTS_PLANE_FIXTURE_HPP
#define PLANEJOIN_TESTS_PLANE_FIXTURE_HPP

// Asymmetric plane sets and the image bytes they must give, worked out from
// the file layout and the independent formula, not from the program.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/reference_formula.hpp"

struct plane_set {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y, u, v;
};

// Planes laid out for `width` x `height` (rows of the even width, the odd
// last row left out), with U unlike V, top unlike bottom and left unlike
// right, followed by `extra` bytes per plane that must never be read.
inline plane_set make_plane_set(int width, int height, int extra = 0) {
  plane_set p;
  p.width = width;
  p.height = height;
  const int even_width = width & ~1;
  const int even_height = height & ~1;
  const int chroma_width = width / 2;
  for (int r = 0; r < even_height; ++r) {
    for (int c = 0; c < even_width; ++c) {
      p.y.push_back(static_cast<std::uint8_t>(r * 67 + c * 29 + 3));
    }
  }
  for (int k = 0; k < even_height / 2; ++k) {
    for (int j = 0; j < chroma_width; ++j) {
      p.u.push_back(static_cast<std::uint8_t>(40 + 71 * j + 13 * k));
      p.v.push_back(static_cast<std::uint8_t>(220 - 37 * j - 59 * k));
    }
  }
  for (int i = 0; i < extra; ++i) {
    p.y.push_back(0xEE);
    p.u.push_back(0x11);
    p.v.push_back(0xFF);
  }
  return p;
}

// The pixel bytes (no header) of the image, from the byte positions of the
// layout: luma r * even_width + c, chroma (r / 2) * chroma_width + c / 2.
inline std::string expected_pixels(const plane_set& p, bool ccir601) {
  const int even_width = p.width & ~1;
  const int even_height = p.height & ~1;
  const int chroma_width = p.width / 2;
  std::string bytes;
  for (int r = 0; r < even_height; ++r) {
    for (int c = 0; c < even_width; ++c) {
      const auto chroma =
          static_cast<std::size_t>((r / 2) * chroma_width + c / 2);
      const reference::rgb px =
          reference::pixel_of(p.y[static_cast<std::size_t>(r * even_width + c)],
                              p.u[chroma], p.v[chroma], ccir601);
      bytes.push_back(static_cast<char>(px.r));
      bytes.push_back(static_cast<char>(px.g));
      bytes.push_back(static_cast<char>(px.b));
    }
  }
  return bytes;
}

// The planes as the conversion sees them when the files hold only the first
// `y_bytes`, `u_bytes` and `v_bytes` of `full`: each plane is read a row at
// a time into rows that live for the whole run (two for luma, one for each
// chroma plane); a read keeps the bytes it got and the row keeps the rest
// from before (luma 0 and chroma 128 before any read).
inline plane_set seen_when_short(const plane_set& full,
                                 std::size_t y_bytes,
                                 std::size_t u_bytes,
                                 std::size_t v_bytes) {
  const auto even_width = static_cast<std::size_t>(full.width & ~1);
  const auto chroma_width = static_cast<std::size_t>(full.width / 2);
  const auto pairs = static_cast<std::size_t>(full.height / 2);
  plane_set seen = full;
  seen.y.clear();
  seen.u.clear();
  seen.v.clear();
  auto read_row = [](const std::vector<std::uint8_t>& plane, std::size_t given,
                     std::size_t offset, std::vector<std::uint8_t>& row) {
    for (std::size_t i = 0; i < row.size() && offset + i < given; ++i) {
      row[i] = plane[offset + i];
    }
  };
  std::vector<std::uint8_t> rows[2] = {
      std::vector<std::uint8_t>(even_width, 0),
      std::vector<std::uint8_t>(even_width, 0)};
  std::vector<std::uint8_t> u_row(chroma_width, 128);
  std::vector<std::uint8_t> v_row(chroma_width, 128);
  for (std::size_t k = 0; k < pairs; ++k) {
    for (std::size_t half = 0; half < 2; ++half) {
      read_row(full.y, y_bytes, (2 * k + half) * even_width, rows[half]);
      seen.y.insert(seen.y.end(), rows[half].begin(), rows[half].end());
    }
    read_row(full.u, u_bytes, k * chroma_width, u_row);
    read_row(full.v, v_bytes, k * chroma_width, v_row);
    seen.u.insert(seen.u.end(), u_row.begin(), u_row.end());
    seen.v.insert(seen.v.end(), v_row.begin(), v_row.end());
  }
  return seen;
}

inline std::string ppm_header(int width, int height) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) +
         "\n255\n";
}

#endif  // PLANEJOIN_TESTS_PLANE_FIXTURE_HPP
