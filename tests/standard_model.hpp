#ifndef PLANEJOIN_TESTS_STANDARD_MODEL_HPP
#define PLANEJOIN_TESTS_STANDARD_MODEL_HPP

// The tests' own statement of the standard conversions, in real numbers
// from the standards' luma weights, rounded once at the end; and of the
// classic one, from its published constants (reference_formula.hpp). It
// shares no code and no number with the program, so that a slip in the
// program's factors shows as a difference here.
//
// A component the program computes in fixed point may land on the other
// side of a half where the real value lies within a hair of it: 3/64 of a
// level in 8-bit images (the 16-bit lanes keep 6 fraction bits; 0.028 is
// the most measured), 1/128 in deeper ones (0.0021 measured). Everywhere
// else it must be the real value rounded, so a factor off by one
// ten-thousandth moves components out of bounds wherever it moves them
// further than that.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/reference_formula.hpp"

namespace model {

struct matrix {
  const char* name;
  double kr;
  double kb;
};

inline constexpr matrix bt601{"bt601", 0.299, 0.114};
inline constexpr matrix bt709{"bt709", 0.2126, 0.0722};
inline constexpr matrix bt2020{"bt2020", 0.2627, 0.0593};
inline constexpr matrix matrices[] = {bt601, bt709, bt2020};

// A conversion as the model states it: a standard matrix (or, with none,
// the classic conversion of 8-bit samples to an 8-bit image), the range,
// and the depths of the samples and of the image.
struct conversion {
  std::optional<matrix> standard;
  bool studio = false;
  int sample_bits = 8;
  int output_bits = 8;
};

inline conversion classic(bool studio) {
  return {std::nullopt, studio, 8, 8};
}

inline conversion standard(const matrix& m,
                           bool studio,
                           int sample_bits = 8,
                           int output_bits = 8) {
  return {m, studio, sample_bits, output_bits};
}

// R, G and B at the image's depth: real numbers limited to 0..2^M - 1 for
// a standard matrix, whole numbers for the classic conversion. Full range
// takes Y' = Y / (2^N - 1) and C' = (C - 2^(N-1)) / (2^N - 1); studio range
// Y' = (Y - 16 * 2^(N-8)) / (219 * 2^(N-8)) and C' likewise over 224; then
//   R = Y' + 2 (1 - Kr) Cr'
//   G = Y' - 2 Kb (1 - Kb) / Kg Cb' - 2 Kr (1 - Kr) / Kg Cr'
//   B = Y' + 2 (1 - Kb) Cb'
// times 2^M - 1. Worked out once per conversion, as the sweeps call it
// billions of times.
class converter {
 public:
  explicit converter(const conversion& c) : c_(c) {
    if (!c.standard) {
      return;
    }
    const matrix& m = *c.standard;
    const int n = c.sample_bits;
    const double step = std::ldexp(1.0, n - 8);
    const double full = std::ldexp(1.0, n) - 1;
    top_ = std::ldexp(1.0, c.output_bits) - 1;
    centre_ = std::ldexp(1.0, n - 1);
    luma_offset_ = c.studio ? 16 * step : 0;
    luma_scale_ = top_ / (c.studio ? 219 * step : full);
    const double chroma_scale = top_ / (c.studio ? 224 * step : full);
    const double kg = 1 - m.kr - m.kb;
    red_v_ = 2 * (1 - m.kr) * chroma_scale;
    green_u_ = 2 * m.kb * (1 - m.kb) / kg * chroma_scale;
    green_v_ = 2 * m.kr * (1 - m.kr) / kg * chroma_scale;
    blue_u_ = 2 * (1 - m.kb) * chroma_scale;
  }

  std::array<double, 3> operator()(int y, int u, int v) const {
    if (!c_.standard) {
      const reference::rgb p = reference::pixel_of(y, u, v, c_.studio);
      return {double(p.r), double(p.g), double(p.b)};
    }
    return (*this)(double(y), double(u), double(v));
  }

  // A standard conversion of chroma that lies between samples.
  std::array<double, 3> operator()(double y, double u, double v) const {
    const double luma = (y - luma_offset_) * luma_scale_;
    const double cb = u - centre_;
    const double cr = v - centre_;
    return {limited(luma + red_v_ * cr),
            limited(luma - green_u_ * cb - green_v_ * cr),
            limited(luma + blue_u_ * cb)};
  }

 private:
  double limited(double x) const { return x < 0 ? 0 : x > top_ ? top_ : x; }

  conversion c_;
  double top_ = 255;
  double centre_ = 128;
  double luma_offset_ = 0;
  double luma_scale_ = 1;
  double red_v_ = 0, green_u_ = 0, green_v_ = 0, blue_u_ = 0;
};

inline std::array<double, 3> rgb(const conversion& c, int y, int u, int v) {
  return converter(c)(y, u, v);
}

// How near a half the real value may be for either neighbour to pass.
inline double rounding_margin(int output_bits) {
  return output_bits == 8 ? 3.0 / 64 : 1.0 / 128;
}

// Whether `got` is the real value rounded to nearest, or the neighbour
// across a half the real value lies within the margin of.
inline bool rounds_to(std::uint32_t got, double real, int output_bits) {
  const double nearest = std::floor(real + 0.5);
  if (got == nearest) {
    return true;
  }
  const double half = std::floor(real) + 0.5;
  return std::fabs(real - half) < rounding_margin(output_bits) &&
         std::fabs(got - real) < 1;
}

// An image as the model gives it: the PPM header and every component.
struct image {
  std::string header;
  int output_bits = 8;
  std::vector<double> components;
};

// Samples of a plane set as the model reads them, in rows.
struct planes {
  int width = 0;  // samples in a luma row
  int chroma_width = 0;
  std::vector<std::uint32_t> y, u, v;
};

// An image of `columns` x `rows` at the conversion's depth: its header,
// no component yet.
inline image empty_image(int columns, int rows, const conversion& c) {
  image out;
  out.output_bits = c.output_bits;
  out.header = "P6\n" + std::to_string(columns) + " " + std::to_string(rows) +
               "\n" + std::to_string((1 << c.output_bits) - 1) + "\n";
  return out;
}

// The model's image of the first `columns` x `rows` pixels of `p`, each
// pixel taking the chroma sample at (x / across, y / down).
inline image image_of(const planes& p,
                      int columns,
                      int rows,
                      int across,
                      int down,
                      const conversion& c) {
  image out = empty_image(columns, rows, c);
  const converter convert(c);
  for (int r = 0; r < rows; ++r) {
    for (int x = 0; x < columns; ++x) {
      const auto luma = static_cast<std::size_t>(r * p.width + x);
      const auto chroma =
          static_cast<std::size_t>(r / down * p.chroma_width + x / across);
      for (const double value :
           convert(static_cast<int>(p.y[luma]), static_cast<int>(p.u[chroma]),
                   static_cast<int>(p.v[chroma]))) {
        out.components.push_back(value);
      }
    }
  }
  return out;
}

// Chroma interpolated as players show it: where a layout halves the chroma
// (shift 1), each pixel's place on the chroma grid is (2 x - halves) / 4
// samples for a sample sited `halves` halves of a luma sample from its
// block's corner, and its chroma the straight line between the two samples
// around it, the edge sample standing for those beyond the plane; in both
// directions where both are halved.
struct siting {
  int across_halves;
  int down_halves;
};

inline double interpolated(const std::vector<std::uint32_t>& plane,
                           int chroma_width,
                           int chroma_height,
                           int x,
                           int y,
                           int shift_x,
                           int shift_y,
                           const siting& s) {
  const auto place = [](int pixel, int shift, int halves) {
    return shift == 0 ? double(pixel) : (2.0 * pixel - halves) / 4;
  };
  const double qx = place(x, shift_x, s.across_halves);
  const double qy = place(y, shift_y, s.down_halves);
  const auto sample = [&](int i, int j) {
    i = std::clamp(i, 0, chroma_width - 1);
    j = std::clamp(j, 0, chroma_height - 1);
    return double(plane[static_cast<std::size_t>(j * chroma_width + i)]);
  };
  const int i = static_cast<int>(std::floor(qx));
  const int j = static_cast<int>(std::floor(qy));
  const double fx = qx - i;
  const double fy = qy - j;
  return (1 - fy) * ((1 - fx) * sample(i, j) + fx * sample(i + 1, j)) +
         fy * ((1 - fx) * sample(i, j + 1) + fx * sample(i + 1, j + 1));
}

// The model's image of the first `columns` x `rows` pixels of `p` with
// interpolated chroma.
inline image interpolated_image_of(const planes& p,
                                   int columns,
                                   int rows,
                                   int chroma_height,
                                   int shift_x,
                                   int shift_y,
                                   const siting& s,
                                   const conversion& c) {
  image out = empty_image(columns, rows, c);
  const converter convert(c);
  for (int r = 0; r < rows; ++r) {
    for (int x = 0; x < columns; ++x) {
      const double u = interpolated(p.u, p.chroma_width, chroma_height, x, r,
                                    shift_x, shift_y, s);
      const double v = interpolated(p.v, p.chroma_width, chroma_height, x, r,
                                    shift_x, shift_y, s);
      const auto luma = static_cast<std::size_t>(r * p.width + x);
      for (const double value : convert(double(p.y[luma]), u, v)) {
        out.components.push_back(value);
      }
    }
  }
  return out;
}

// How near the model an image is: every component within one level of the
// real value, and the share that is not its rounding.
struct nearness {
  double worst = 0;
  double share_off = 0;  // in %
};

inline nearness nearness_of(const std::string& ppm, const image& want) {
  nearness n;
  const std::size_t width = want.output_bits > 8 ? 2 : 1;
  if (ppm.size() != want.header.size() + width * want.components.size() ||
      ppm.compare(0, want.header.size(), want.header) != 0) {
    return {1e9, 100};
  }
  std::size_t off = 0;
  for (std::size_t i = 0; i < want.components.size(); ++i) {
    const auto byte = [&](std::size_t k) {
      return static_cast<std::uint32_t>(
          static_cast<unsigned char>(ppm[want.header.size() + width * i + k]));
    };
    const std::uint32_t got = width == 2 ? byte(0) << 8 | byte(1) : byte(0);
    n.worst = std::max(n.worst, std::fabs(got - want.components[i]));
    off += got != std::floor(want.components[i] + 0.5) ? 1 : 0;
  }
  n.share_off = want.components.empty()
                    ? 0
                    : 100.0 * double(off) / double(want.components.size());
  return n;
}

// Empty where `ppm` is the model's image within its rounding, else what
// differs first.
inline std::string differences(const std::string& ppm, const image& want) {
  if (ppm.compare(0, want.header.size(), want.header) != 0) {
    return "the header is not '" + want.header + "'";
  }
  const std::size_t width = want.output_bits > 8 ? 2 : 1;
  const std::size_t body = ppm.size() - want.header.size();
  if (body != want.components.size() * width) {
    return std::to_string(body) + " bytes of pixels, the model has " +
           std::to_string(want.components.size() * width);
  }
  for (std::size_t i = 0; i < want.components.size(); ++i) {
    const auto byte = [&](std::size_t k) {
      return static_cast<std::uint32_t>(
          static_cast<unsigned char>(ppm[want.header.size() + width * i + k]));
    };
    const std::uint32_t got = width == 2 ? byte(0) << 8 | byte(1) : byte(0);
    if (!rounds_to(got, want.components[i], want.output_bits)) {
      return "component " + std::to_string(i) + " (pixel " +
             std::to_string(i / 3) + ") is " + std::to_string(got) +
             ", the model gives " + std::to_string(want.components[i]);
    }
  }
  return "";
}

}  // namespace model

#endif  // PLANEJOIN_TESTS_STANDARD_MODEL_HPP
