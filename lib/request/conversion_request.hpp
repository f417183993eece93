#ifndef PLANEJOIN_LIB_REQUEST_CONVERSION_REQUEST_HPP
#define PLANEJOIN_LIB_REQUEST_CONVERSION_REQUEST_HPP

#include <cstdint>
#include <optional>

#include "lib/form/chroma_siting.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/form/plane_format.hpp"
#include "lib/request/hdr_request.hpp"
#include "lib/stages/conversion.hpp"

namespace planejoin {

// What one conversion is asked for: the input and its frame, the size and
// form of its planes, and how the samples become colours; the words the
// request was made from, for the messages that quote them. Texts are the
// caller's, kept alive by it.

// Why a width or height was refused.
enum class dimension_fault {
  none,
  zero,      // reads as 0, digits or none
  negative,  // reads as a negative number
  outside,   // its digits go past what 32 signed bits hold
};

struct dimension_reading {
  dimension_fault fault;
  std::int32_t value;  // as read, where it fits
};

struct conversion_request {
  // The input: the base name of three plane files, or one file's name (-
  // for standard input); its width and height as given (null for a Y4M
  // file's header to give them) and as read.
  const char* base = nullptr;
  // The three plane files by names of their own (Y, U, V), instead of the
  // base name and its suffixes, where a caller has them so.
  const char* plane_names[3] = {};
  const char* width_text = nullptr;
  const char* height_text = nullptr;
  dimension_reading width{dimension_fault::zero, 0};
  dimension_reading height{dimension_fault::zero, 0};
  // The first operand names one file that holds the planes; with
  // `one_file_if_y4m`, only where its stream begins with the Y4M signature.
  bool one_file = false;
  bool one_file_if_y4m = false;
  std::optional<std::uint64_t> frame;  // counted from 0

  // The planes' form and layout; where given, as given.
  const plane_format* format = &plane_formats[0];
  const char* format_argument = nullptr;
  plane_layout layout = plane_layout::crop;
  bool layout_given = false;  // not to be read from the files' lengths

  // The conversion: the matrix, the image's bits a component (0 follows
  // the samples), the range (studio where `studio_operand` is given, else
  // as `range_studio` says, else as a Y4M header says, else studio for
  // video and full otherwise), and the chroma filter and siting (where not
  // given, a Y4M header's or left). A matrix or filter not given is a
  // player's for video, the classic matrix and nearest chroma otherwise.
  std::optional<colour_matrix> matrix;
  std::int32_t output_bits = 0;
  std::optional<bool> range_studio;
  const char* range_argument = nullptr;
  const char* studio_operand = nullptr;
  std::optional<chroma_filter> filter;
  std::optional<chroma_siting> siting;
  // Read as players read video (--video, and every Y4M input): studio
  // range, BT.709 for frames of 720 rows or more and BT.601 below, and
  // bilinear chroma, each where the request does not say otherwise.
  bool video = false;
  // HDR planes (--transfer and the options beside it): with a transfer
  // function, the BT.2020 matrix and studio range where the request says
  // neither, and an SDR picture of 8 bits (an HDR still of 16) unless
  // output_bits says otherwise.
  hdr_request hdr;

  // The program's name, for the messages that show a command line.
  const char* program_name = "planejoin";

  // Settled from the above (settle_conversion): the conversion and the
  // form of the samples and the image.
  conversion how = classic_full_range;
  image_form form;
};

// Whether the request converts studio-range samples: -c or --range=tv, or
// where neither is given, `otherwise`.
bool studio_range_of(const conversion_request& request, bool otherwise = false);

// The form, depth and conversion of a request whose plane form is
// `format` and whose height is settled: the request's own, or the one a
// Y4M header gives, with the range and chroma siting it tags where the
// request gives none; what neither gives, as the request's `video` says.
void settle_conversion(conversion_request& request,
                       const plane_format& format,
                       std::optional<bool> studio_tag = std::nullopt,
                       std::optional<chroma_siting> siting_tag = std::nullopt);

// The matrix a player takes for video of `rows` rows that does not say:
// BT.709 from 720 rows up (HD), BT.601 below.
colour_matrix video_matrix_of(std::int32_t rows);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_REQUEST_CONVERSION_REQUEST_HPP
