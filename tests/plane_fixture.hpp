#ifndef PLANEJOIN_TESTS_PLANE_FIXTURE_HPP
#define PLANEJOIN_TESTS_PLANE_FIXTURE_HPP

// Asymmetric plane sets and the image bytes they must give, worked out from
// the file layout and the independent formula, not from the program.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/reference_formula.hpp"

using namespace planejoin;

struct plane_set {
  int width = 0;
  int height = 0;
  bool keep = false;  // odd sizes kept whole, chroma rounded up
  std::vector<std::uint8_t> y, u, v;
  // The image's columns and rows, and a chroma row's samples.
  int columns() const { return keep ? width : width & ~1; }
  int rows() const { return keep ? height : height & ~1; }
  int chroma_width() const { return (columns() + 1) / 2; }
};

// Planes laid out for `width` x `height`: by default rows of the even
// width with an odd last row left out; with `keep`, rows of the whole width
// and chroma of ceil(W/2) x ceil(H/2). U is unlike V, top unlike bottom and
// left unlike right, and `extra` bytes per plane follow that must never be
// read.
inline plane_set make_plane_set(int width,
                                int height,
                                int extra = 0,
                                bool keep = false) {
  plane_set p;
  p.width = width;
  p.height = height;
  p.keep = keep;
  const int columns = p.columns();
  const int rows = p.rows();
  const int chroma_width = p.chroma_width();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      p.y.push_back(static_cast<std::uint8_t>(r * 67 + c * 29 + 3));
    }
  }
  for (int k = 0; k < (rows + 1) / 2; ++k) {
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
// layout: luma r * columns + c, chroma (r / 2) * chroma_width + c / 2.
inline std::string expected_pixels(const plane_set& p, bool ccir601) {
  const int columns = p.columns();
  const int chroma_width = p.chroma_width();
  std::string bytes;
  for (int r = 0; r < p.rows(); ++r) {
    for (int c = 0; c < columns; ++c) {
      const auto chroma =
          static_cast<std::size_t>((r / 2) * chroma_width + c / 2);
      const reference::rgb px =
          reference::pixel_of(p.y[static_cast<std::size_t>(r * columns + c)],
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
  const auto even_width = static_cast<std::size_t>(full.columns());
  const auto chroma_width = static_cast<std::size_t>(full.chroma_width());
  const auto rows = static_cast<std::size_t>(full.rows());
  const auto pairs = (rows + 1) / 2;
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
  std::vector<std::uint8_t> luma_rows[2] = {
      std::vector<std::uint8_t>(even_width, 0),
      std::vector<std::uint8_t>(even_width, 0)};
  std::vector<std::uint8_t> u_row(chroma_width, 128);
  std::vector<std::uint8_t> v_row(chroma_width, 128);
  for (std::size_t k = 0; k < pairs; ++k) {
    for (std::size_t half = 0; half < 2 && 2 * k + half < rows; ++half) {
      read_row(full.y, y_bytes, (2 * k + half) * even_width, luma_rows[half]);
      seen.y.insert(seen.y.end(), luma_rows[half].begin(),
                    luma_rows[half].end());
    }
    read_row(full.u, u_bytes, k * chroma_width, u_row);
    read_row(full.v, v_bytes, k * chroma_width, v_row);
    seen.u.insert(seen.u.end(), u_row.begin(), u_row.end());
    seen.v.insert(seen.v.end(), v_row.begin(), v_row.end());
  }
  return seen;
}

inline std::string ppm_header(const plane_set& p) {
  return "P6\n" + std::to_string(p.columns()) + " " + std::to_string(p.rows()) +
         "\n255\n";
}

inline std::string ppm_header(int width, int height) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) +
         "\n255\n";
}

#endif  // PLANEJOIN_TESTS_PLANE_FIXTURE_HPP
