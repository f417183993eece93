/*
 * Works back from plane file lengths to the sizes, layouts or frame counts that would explain
 * them, worded as one phrase. Candidates come from dividing the luma length by what the given size
 * takes; another size or layout is kept only if uses_exactly finds that it agrees with the known
 * lengths. The result is empty where nothing fits.
 */
#include "app/plane_sizes.hpp"

#include <vector>

namespace {

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Whether `frames` images of this size and layout use every known length
// exactly.
bool uses_exactly(const plane_lengths& lengths,
                  std::int64_t width,
                  std::int64_t height,
                  plane_layout layout,
                  const image_form& form,
                  std::uint64_t frames) {
  // The range is checked first: a dimension divided out of a large file can pass INT32_MAX, and
  // the casts below would change it.
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
    return false;
  }
  const image_geometry g =
      geometry_of(static_cast<std::int32_t>(width),
                  static_cast<std::int32_t>(height), layout, form);
  const auto matches = [&](const std::optional<std::uint64_t>& length,
                           std::uint64_t taken) {
    // An unknown length rules nothing out.
    return !length || *length == frames * taken;
  };
  return g.luma_bytes > 0 && matches(lengths.y, g.luma_bytes) &&
         matches(lengths.u, g.chroma_bytes) &&
         matches(lengths.v, g.chroma_bytes);
}

}  // namespace

std::string sizes_that_fit(const plane_lengths& lengths,
                           std::int32_t width,
                           std::int32_t height,
                           plane_layout layout,
                           const image_form& form,
                           const char* form_name) {
  // Zero is a multiple of any frame length and would be told as 0 frames below.
  if (!lengths.y || *lengths.y == 0) {
    return "";
  }
  const std::uint64_t luma = *lengths.y;
  const image_geometry given = geometry_of(width, height, layout, form);
  std::vector<std::string> fits;
  const auto other = [&](std::int64_t w, std::int64_t h, plane_layout l) {
    return (w != width || h != height || l != layout) &&
           uses_exactly(lengths, w, h, l, form, 1);
  };
  // The luma file's rows at the given width, and its row length at the
  // given height, give the other dimension.
  if (given.luma_row_bytes > 0 && luma % given.luma_row_bytes == 0) {
    // With 640x360 given in 8 bits, 307200 luma bytes make 480 rows of 640, so 640x480 is offered
    // if the chroma agrees.
    const auto h = static_cast<std::int64_t>(luma / given.luma_row_bytes);
    if (other(width, h, layout)) {
      fits.push_back(size_text(width, h));
    }
  }
  // The bytes one column takes: a sample deeper than 8 bits fills two.
  const std::uint64_t row_of_samples =
      static_cast<std::uint64_t>(given.rows) * (form.sample_bits > 8 ? 2 : 1);
  if (row_of_samples > 0 && luma % row_of_samples == 0) {
    const auto w = static_cast<std::int64_t>(luma / row_of_samples);
    if (other(w, height, layout)) {
      fits.push_back(size_text(w, height));
    }
  }
  if (layout == plane_layout::crop &&
      other(width, height, plane_layout::keep)) {
    fits.push_back(size_text(width, height) + " with --odd=keep");
  }
  const std::string size = size_text(width, height);
  const std::uint64_t frame = given.luma_bytes + 2 * given.chroma_bytes;
  // At 8-bit 640x480, 921600 luma bytes are three luma planes, told as 3 frames if the known
  // chroma lengths hold three as well.
  if (given.luma_bytes > 0 && luma % given.luma_bytes == 0 &&
      luma / given.luma_bytes > 1 &&
      uses_exactly(lengths, width, height, layout, form,
                   luma / given.luma_bytes)) {
    fits.push_back(std::to_string(luma / given.luma_bytes) + " frames of " +
                   size);
  } else if (frame > 0 && luma % frame == 0) {
    // Otherwise the luma file may hold whole frames, chroma included: in 4:2:0 one is 307200 + 2 *
    // 76800 = 460800 bytes, so 921600 make 2.
    const std::uint64_t frames = luma / frame;
    const std::string name = form_name;
    fits.push_back(frames == 1
                       ? "a whole " + name + " frame of " + size +
                             " in the luma file"
                       : std::to_string(frames) + " " + name + " frames of " +
                             size + " in the luma file");
  }
  std::string text;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    if (i > 0) {
      // Three entries read as "A, B or C".
      text += i + 1 == fits.size() ? " or " : ", ";
    }
    text += fits[i];
  }
  return text;
}
