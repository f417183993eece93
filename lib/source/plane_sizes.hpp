#ifndef PLANEJOIN_LIB_SOURCE_PLANE_SIZES_HPP
#define PLANEJOIN_LIB_SOURCE_PLANE_SIZES_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/form/image_geometry.hpp"

namespace planejoin {

// What the plane files' lengths say about the size given for them: the
// sizes that would use the files exactly, for a message that helps the user
// put the width and height right.

// The lengths of the plane files that are regular files (pipes and devices
// have none).
struct plane_lengths {
  std::optional<std::uint64_t> y;
  std::optional<std::uint64_t> u;
  std::optional<std::uint64_t> v;
};

// Sizes people give planes of: where one of them near the given size fits,
// or at a width the rows match, it is likely the one meant.
inline constexpr std::int32_t common_sizes[][2] = {
    {160, 120},   {176, 144},   {320, 240},   {352, 288},   {426, 240},
    {640, 360},   {640, 480},   {704, 576},   {720, 480},   {720, 576},
    {800, 600},   {854, 480},   {960, 540},   {1024, 768},  {1280, 720},
    {1280, 800},  {1280, 1024}, {1366, 768},  {1440, 1080}, {1600, 900},
    {1920, 1080}, {1920, 1200}, {2048, 1080}, {2560, 1440}, {2560, 1600},
    {3840, 2160}, {4096, 2160}, {7680, 4320},
};

// A size the input's name says ("clip_1280x720.yuv"), which a hint offers
// first where it fits.
struct size_in_name {
  std::int32_t width;
  std::int32_t height;
};

// The sizes, other than `width` x `height` in `layout` itself, that would
// use every plane file of known length exactly: the given width with
// another height, the given height with another width, the layout of odd
// sizes kept whole (--odd=keep), and a whole number of frames; or, in the
// luma file alone, whole I420 frames (Y, U and V one after another).
// Joined as "176x576, 704x144 or 4 frames of 176x144"; empty when none fits
// or the luma file's length is not known.
// Sizes are read in the planes' form (`form`); whole frames in the luma
// file are named I420 frames for 8-bit 4:2:0 planes, frames of the form's
// name otherwise.
// A size the name says, where it fits, comes first.
std::string sizes_that_fit(const plane_lengths& lengths,
                           std::int32_t width,
                           std::int32_t height,
                           plane_layout layout,
                           const image_form& form = {},
                           const char* form_name = "I420",
                           std::optional<size_in_name> named = std::nullopt);

// A size that uses files whole: its width and height, and how a message
// names it ("641x361 with --odd=keep").
struct size_fit {
  std::int64_t width;
  std::int64_t height;
  std::string text;
};

// For files at least as long as one frame of the size and form given but no
// whole number of such frames (the same number in each plane file), what
// would use them as whole frames: the given size with --odd=keep or with
// another form, the width and height swapped, another width or height
// beside the given one, or a common size near the given one. Each is a
// size, with the option that reads it where one is needed: "1920x1080",
// "641x361 with --odd=keep", "1920x1080 with --pix-fmt=yuv422p". Joined
// as sizes_that_fit joins them; empty when the given size and form use the
// files as whole frames, or nothing else does. For `one_file`, `lengths.y`
// is the length of the one file, which holds every plane of each frame.
// A size the name says, where it fits, comes first ("1280x720, as the name
// says").
std::string whole_frames_that_fit(
    const plane_lengths& lengths,
    bool one_file,
    std::int32_t width,
    std::int32_t height,
    plane_layout layout,
    const plane_format& format,
    std::optional<size_in_name> named = std::nullopt);

// The same, each apart, the likeliest first.
std::vector<size_fit> frame_sizes_that_fit(
    const plane_lengths& lengths,
    bool one_file,
    std::int32_t width,
    std::int32_t height,
    plane_layout layout,
    const plane_format& format,
    std::optional<size_in_name> named = std::nullopt);

// Whether the files hold a whole number of W x H frames in `layout` and
// `format`, one or more, the same number in each plane file (for
// `one_file`, `lengths.y` is the one file's length).
bool holds_whole_frames(const plane_lengths& lengths,
                        bool one_file,
                        std::int32_t width,
                        std::int32_t height,
                        plane_layout layout,
                        const plane_format& format);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_PLANE_SIZES_HPP
