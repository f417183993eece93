#ifndef PLANEJOIN_LIB_COMPARE_DIFFERENCE_PICTURE_HPP
#define PLANEJOIN_LIB_COMPARE_DIFFERENCE_PICTURE_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/form/image_geometry.hpp"
#include "lib/sinks/image_file.hpp"
#include "lib/sinks/image_format_writer.hpp"
#include "lib/sinks/output_request.hpp"
#include "lib/sinks/pixel.hpp"
#include "lib/sinks/ppm_sink.hpp"
#include "lib/stages/conversion.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// How a comparison draws each frame's difference: the file it goes to (by
// the frame's number; none without a picture), its format, how far luma
// differences are amplified, and whether INPUT's own picture stands at its
// left.
struct picture_request {
  std::function<std::string(std::uint64_t frame)> name;
  image_type type = image_type::ppm;
  png_effort effort = png_effort::fast;
  int scale = 8;
  bool side_by_side = false;
};

// One input's rows of a row pair, planar: the luma rows, and the chroma rows
// of the U and V planes (one for both luma rows where the chroma is halved
// down, one for each otherwise).
struct pair_samples {
  const std::uint8_t* luma[2];
  const std::uint8_t* u[2];
  const std::uint8_t* v[2];
};

// The picture of one frame's difference, an 8-bit RGB image written whole
// or not at all, row pair by row pair: mid grey where the two are equal,
// lighter or darker by `scale` times the luma difference (in 8-bit levels),
// tinted by `scale` times the chroma differences as full-range BT.601 colour
// differences would tint it. Beside it, at its left, INPUT as the request's
// matrix and range convert it (each pixel its block's chroma).
class difference_picture {
 public:
  difference_picture(std::string name,
                     const picture_request& request,
                     const image_geometry& image,
                     const conversion& input_conversion,
                     observer& watch);
  ~difference_picture();
  difference_picture(const difference_picture&) = delete;
  difference_picture& operator=(const difference_picture&) = delete;

  // Its file, memory and header.
  status start();
  // The next row pair's `rows` rows (2, or 1 for an odd last row).
  status put(const pair_samples& a, const pair_samples& b, int rows);
  // The file under its name, once every row is in.
  status finish();

  // The value of one component of the difference at depth `bits`: `scale`
  // times it in 8-bit levels (toward zero), about `middle` and limited to
  // `least`..`most`. For the tests' model too.
  static int amplified(int difference,
                       int bits,
                       int scale,
                       int middle,
                       int least,
                       int most);

 private:
  void put_difference(std::uint8_t* out,
                      const pair_samples& a,
                      const pair_samples& b,
                      int row) const;

  std::string name_;
  picture_request request_;
  image_geometry image_;
  conversion input_;
  int columns_;  // of the picture
  image_file file_;
  // The encoders outlive the sink that hands them the picture.
  image_format_writer encoder_;
  std::optional<ppm_sink> sink_;
  pixel* records_[2] = {nullptr, nullptr};
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_DIFFERENCE_PICTURE_HPP
