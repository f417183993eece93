#ifndef PLANEJOIN_LIB_SOURCE_NAME_HINTS_HPP
#define PLANEJOIN_LIB_SOURCE_NAME_HINTS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/form/plane_format.hpp"

namespace planejoin {

// What the names in a raw file's path say of its frames, as people name
// them: clip_1280x720_nv12.yuv, foo_1920x1080_30_10bit_420.yuv,
// BasketballDrive_1920x1080_50.yuv, akiyo_cif.yuv, crowd_run_1080p50.y4m,
// or a folder hdr_pq_10bit/. The names are cut into words at _ - . / and
// spaces, and only whole words count:
//   size   WxH (also W*H, WXH); 2160p, 1080p, 720p (3840x2160, 1920x1080,
//          1280x720), 4cif, cif, qcif (704x576, 352x288, 176x144)
//   rate   NNfps, NNHz, NN fps, a number right after a size (_1920x1080_50,
//          1080p60), of up to 300 frames a second, decimals as 29.97
//   depth  10bit, 10bits, 10b, 10-bit: 8 to 16 bits
//   chroma 420, 422, 444
//   form   the name of a form the program reads (yuv420p10le, nv12,
//          p010le; yuv420p10 and p010 for the little-endian ones)
//   transfer pq, hlg
// A number alone (a year, _50_) says nothing. Each property is taken from
// the file name where it says it, else from the nearest folder that does;
// a name that says two things of one property says nothing of it, and no
// folder farther out is asked. No files are read.

enum class transfer_hint : std::uint8_t { pq, hlg };

struct frame_size {
  std::int32_t width;
  std::int32_t height;
};

// Frames a second as the name writes it: 2997/100 for 29.97, in lowest
// terms.
struct frame_rate {
  std::int64_t numerator;
  std::int64_t denominator;
};

// Where a property was read: the word or words as the name holds them
// ("1920x1080", "10-bit", "29.97fps") and the name they stand in, the
// file's (0 folders up) or a folder's (1 for the file's own folder).
struct hint_source {
  std::string words;
  std::string name;
  std::int32_t folders_up = 0;
};

template <typename Value>
struct hint {
  Value value;
  hint_source source;
};

// Each property the path says, apart, so that a caller told one already
// drops that one alone (the rate read after a size stays).
struct name_hints {
  std::optional<hint<frame_size>> size;
  std::optional<hint<frame_rate>> rate;
  std::optional<hint<std::int32_t>> bits;
  std::optional<hint<chroma_layout>> chroma;
  std::optional<hint<const plane_format*>> form;  // into plane_formats
  std::optional<hint<transfer_hint>> transfer;
};

name_hints read_name_hints(std::string_view path);

// For a message: what the hints say, name by name from the file's out:
// "1280x720 and nv12 from the name clip_1280x720_nv12.yuv", "1920x1080 and
// 50 frames a second from the name B_1920x1080_50.yuv; 10 bits from the
// folder hdr_10bit". Empty where they say nothing.
std::string hints_text(const name_hints& hints);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_NAME_HINTS_HPP
