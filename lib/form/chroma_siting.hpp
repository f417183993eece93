#ifndef PLANEJOIN_LIB_FORM_CHROMA_SITING_HPP
#define PLANEJOIN_LIB_FORM_CHROMA_SITING_HPP

// How a pixel's chroma is found, and where the chroma samples were taken:
// data that the interpolation reads, so a new siting is a row and a new
// filter a table of weights.

#include <cstdint>

namespace planejoin {

// How a pixel takes its chroma from subsampled planes.
enum class chroma_filter : std::uint8_t {
  nearest,   // the sample of the block the pixel is in
  bilinear,  // the two (or four) samples nearest the pixel, weighted
};

// Where the chroma samples lie against the luma, in H.273's order
// (chroma_sample_loc_type 0 to 5) and by the names ffprobe prints.
enum class chroma_siting : std::uint8_t {
  left,  // co-sited across, half a row down: H.264, HEVC video
  center,
  topleft,  // co-sited: Y4M C420paldv, BT.2020 content
  top,
  bottomleft,
  bottom,
};

struct chroma_siting_name {
  const char* name;  // as --chroma-loc takes it
  chroma_siting siting;
  // The sample's place from its block's top-left luma sample, in halves
  // of a luma sample: across 0 or 1, down 0, 1 or 2.
  std::int32_t across_halves;
  std::int32_t down_halves;
};

inline constexpr chroma_siting_name chroma_sitings[] = {
    {"left", chroma_siting::left, 0, 1},
    {"center", chroma_siting::center, 1, 1},
    {"topleft", chroma_siting::topleft, 0, 0},
    {"top", chroma_siting::top, 1, 0},
    {"bottomleft", chroma_siting::bottomleft, 0, 2},
    {"bottom", chroma_siting::bottom, 1, 2},
};

constexpr const chroma_siting_name& siting_of(chroma_siting siting) {
  return chroma_sitings[static_cast<std::uint8_t>(siting)];
}

// A pixel's chroma between the samples j - 1, j and j + 1 of its row or
// column (j its block's), in quarters that sum to 4, by the pixel's place
// in its block (its phase: 0 or 1) where the chroma is subsampled.
struct chroma_taps {
  std::int32_t before;
  std::int32_t at;
  std::int32_t after;
};

// Bilinear taps: the pixel's place on the chroma grid is j + d / 4 with
// d = 2 phase - halves (the sample's place in halves of a luma sample),
// between the two samples around it, each weighted by its nearness; the
// edge sample stands for those beyond the plane.
constexpr chroma_taps bilinear_taps(std::int32_t halves, std::int32_t phase) {
  const std::int32_t d = 2 * phase - halves;
  if (d >= 0) {
    return {0, 4 - d, d};
  }
  return {-d, 4 + d, 0};
}

// Where the chroma is not subsampled: each pixel its own sample.
inline constexpr chroma_taps own_sample_taps{0, 4, 0};

static_assert(bilinear_taps(1, 0).before == 1 && bilinear_taps(1, 0).at == 3);
static_assert(bilinear_taps(1, 1).at == 3 && bilinear_taps(1, 1).after == 1);
static_assert(bilinear_taps(0, 1).at == 2 && bilinear_taps(0, 1).after == 2);
static_assert(bilinear_taps(2, 0).before == 2 && bilinear_taps(2, 1).at == 4);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_FORM_CHROMA_SITING_HPP
