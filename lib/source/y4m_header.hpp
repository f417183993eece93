#ifndef PLANEJOIN_LIB_SOURCE_Y4M_HEADER_HPP
#define PLANEJOIN_LIB_SOURCE_Y4M_HEADER_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/form/chroma_siting.hpp"
#include "lib/form/plane_format.hpp"

namespace planejoin {

// YUV4MPEG2 (Y4M) streams: one header line that gives the size and form of
// every frame, then each frame as a FRAME line and its planes, Y, U and V,
// whole (chroma of odd sizes rounded up), two-byte samples least
// significant first.

// What a stream starts with.
inline constexpr std::string_view y4m_signature = "YUV4MPEG2 ";

// A header line longer than this is taken as no header at all.
inline constexpr std::size_t y4m_longest_line = 4096;
// "FRAME" and its line feed: the fewest bytes a frame's line takes.
inline constexpr std::uint64_t y4m_shortest_frame_line = 6;

struct y4m_stream {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const plane_format* format = nullptr;
  // XCOLORRANGE: studio (LIMITED) or full (FULL); empty when not given,
  // which readers take as studio range.
  std::optional<bool> studio_range;
  // Where the C tag says the chroma was sampled (C420jpeg and C420 centre,
  // C420mpeg2 left, C420paldv top-left); empty where it does not.
  std::optional<chroma_siting> siting;
  char interlacing = 'p';  // I: p, t, b, m or ?
  // F: frames a second as numerator and denominator (F30000:1001); 0 and
  // 0 where the header gives none or none that reads.
  std::int64_t rate_numerator = 0;
  std::int64_t rate_denominator = 0;
};

// The header line read, or why it cannot be.
struct y4m_reading {
  std::optional<y4m_stream> stream;
  std::string fault;  // a reason that quotes what is wrong
};

// Reads a stream header line, `line` without its newline.
y4m_reading read_y4m_header(std::string_view line);

// Whether `line` (without its newline) is a frame header: FRAME, then
// nothing or a space and the frame's own parameters.
bool is_y4m_frame_line(std::string_view line);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_Y4M_HEADER_HPP
