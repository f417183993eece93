#ifndef PLANEJOIN_LIB_FORM_PLANE_FORMAT_HPP
#define PLANEJOIN_LIB_FORM_PLANE_FORMAT_HPP

#include <cstdint>

namespace planejoin {

// The bytes a sample or an image component of `bits` bits takes: one up to
// 8 bits, two (least significant first in planes, most significant first
// in images) above.
constexpr std::int32_t sample_bytes(std::int32_t bits) {
  return bits > 8 ? 2 : 1;
}

// The chroma sample of no colour at `bits` bits: what chroma never read
// comes out as.
constexpr std::uint16_t neutral_chroma(std::int32_t bits) {
  return static_cast<std::uint16_t>(1u << (bits - 1));
}

// How the chroma planes are sampled against the luma.
enum class chroma_layout : std::uint8_t {
  yuv420,  // one chroma sample per 2x2 block: half the columns and rows
  yuv422,  // one per 2x1 block: half the columns, every row
  yuv444,  // one per pixel
};

// How far a layout subsamples its chroma: one chroma sample for 2^across
// luma columns and 2^down luma rows. Every question of subsampling asks
// these; a new layout is a row here.
struct chroma_shifts {
  std::int32_t across;
  std::int32_t down;
};

constexpr chroma_shifts shifts_of(chroma_layout layout) {
  constexpr chroma_shifts shifts[] = {{1, 1}, {1, 0}, {0, 0}};
  return shifts[static_cast<std::uint8_t>(layout)];
}

// Whether the chroma is subsampled across and down.
constexpr bool halves_columns(chroma_layout layout) {
  return shifts_of(layout).across > 0;
}
constexpr bool halves_rows(chroma_layout layout) {
  return shifts_of(layout).down > 0;
}

// Where the chroma samples are: two planes of their own, U then V, or one
// plane of U and V samples in turn (V and U in nv21).
enum class chroma_order : std::uint8_t {
  planar,
  interleaved_uv,
  interleaved_vu
};

// The depths of the planar forms deeper than 8 bits, each a form of every
// layout here and a Y4M tag (C420p10); a new depth is a word here.
#define PLANEJOIN_DEEP_DEPTHS(depth) \
  depth(9) depth(10) depth(12) depth(14) depth(16)

// A form of plane files, by the name ffprobe prints for it.
struct plane_format {
  const char* name;
  chroma_layout chroma;
  std::int32_t bits;     // of each sample: 8 (one byte) or 9..16 (two)
  bool full_range_only;  // the yuvj forms: never studio range
  chroma_order order = chroma_order::planar;
  // Two-byte samples that hold the value in their high bits (p010), the
  // low bits zero, instead of the low bits.
  bool high_bits = false;
};

// Every form the program reads, the default (yuv420p) first.
inline constexpr plane_format plane_formats[] = {
    {"yuv420p", chroma_layout::yuv420, 8, false},
    {"yuv422p", chroma_layout::yuv422, 8, false},
    {"yuv444p", chroma_layout::yuv444, 8, false},
    {"yuvj420p", chroma_layout::yuv420, 8, true},
    {"yuvj422p", chroma_layout::yuv422, 8, true},
    {"yuvj444p", chroma_layout::yuv444, 8, true},
#define PLANEJOIN_DEEP_FORMATS(bits)                              \
  {"yuv420p" #bits "le", chroma_layout::yuv420, bits, false},     \
      {"yuv422p" #bits "le", chroma_layout::yuv422, bits, false}, \
      {"yuv444p" #bits "le", chroma_layout::yuv444, bits, false},
    PLANEJOIN_DEEP_DEPTHS(PLANEJOIN_DEEP_FORMATS)
#undef PLANEJOIN_DEEP_FORMATS
    // Luma, then one plane of chroma pairs: read from one file only.
    {"nv12", chroma_layout::yuv420, 8, false, chroma_order::interleaved_uv},
    {"nv21", chroma_layout::yuv420, 8, false, chroma_order::interleaved_vu},
    {"p010le", chroma_layout::yuv420, 10, false, chroma_order::interleaved_uv,
     true},
    {"p016le", chroma_layout::yuv420, 16, false, chroma_order::interleaved_uv,
     true},
};

// The planar, studio-capable form of a layout and depth (yuv420p10le), or
// null where the table has none.
constexpr const plane_format* planar_form(chroma_layout chroma,
                                          std::int32_t bits) {
  for (const plane_format& format : plane_formats) {
    if (format.chroma == chroma && format.bits == bits &&
        format.order == chroma_order::planar && !format.full_range_only) {
      return &format;
    }
  }
  return nullptr;
}

#define PLANEJOIN_DEEP_DEPTH(bits) bits,
inline constexpr std::int32_t deep_sample_depths[] = {
    PLANEJOIN_DEEP_DEPTHS(PLANEJOIN_DEEP_DEPTH)};
#undef PLANEJOIN_DEEP_DEPTH

inline constexpr std::int32_t output_depth_least = 8;
inline constexpr std::int32_t output_depth_most = 16;

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_FORM_PLANE_FORMAT_HPP
