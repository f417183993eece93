/*
 * Turns plane file lengths into suggestions: other sizes, layouts or pixel formats whose byte
 * counts agree with those lengths. Each candidate is measured with measure_image and put forward
 * only if its plane sizes account for the lengths, so a suggestion is proved by arithmetic and not
 * guessed. Two searches share this idea: frame_sizes_that_fit looks for whole numbers of frames
 * and needs the length of every file in use, while sizes_that_fit looks mainly for a single image
 * and can do with the luma length alone. Nothing is read or kept between calls, and the order in
 * which candidates are tried is the order of the result.
 */
#include "lib/source/plane_sizes.hpp"

#include <algorithm>
#include <vector>

#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// Whether `frames` images of this size and layout use every known length
// exactly.
bool uses_exactly(const plane_lengths& lengths,
                  std::int64_t width,
                  std::int64_t height,
                  plane_layout layout,
                  const image_form& form,
                  std::uint64_t frames) {
  // Tested while still 64 bits wide, since measure_image takes 32-bit sizes: a width of 4294969216
  // would otherwise narrow to 1920 and seem to fit.
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
    return false;
  }
  const std::optional<image_geometry> measured =
      measure_image(static_cast<std::int32_t>(width),
                    static_cast<std::int32_t>(height), layout, form);
  if (!measured) {
    return false;
  }
  const image_geometry& g = *measured;
  // An unknown length matches anything, so the answer rests only on the lengths that are known. A
  // product too large for 64 bits counts as no match and is never compared in its wrapped form.
  const auto matches = [&](const std::optional<std::uint64_t>& length,
                           std::uint64_t taken) {
    std::uint64_t all = 0;
    return !length ||
           (!__builtin_mul_overflow(frames, taken, &all) && *length == all);
  };
  // An image without luma bytes is turned down first, or it would fit empty files.
  return g.luma_bytes > 0 && matches(lengths.y, g.luma_bytes) &&
         matches(lengths.u, g.chroma_bytes) &&
         matches(lengths.v, g.chroma_bytes);
}

// A candidate size and form for whole frames.
struct frame_form {
  std::int64_t width;
  std::int64_t height;
  plane_layout layout;
  // Points at the caller's format or an entry of plane_formats and is not owned; it has to outlive
  // the candidate.
  const plane_format* format;
};

// Values go by position, and the format's bits are given twice, so a form made here has the same
// number in both places.
image_form form_of(const plane_format& format) {
  return {format.chroma, format.bits, format.bits, format.order,
          format.high_bits};
}

// Whether the files hold a whole number of frames of `f`, one or more, the
// same number in each plane file.
bool whole_frames_of(const plane_lengths& lengths,
                     bool one_file,
                     const frame_form& f) {
  // Derived candidates can exceed 32 bits (a long luma file divided by a short row), so they are
  // dropped here before the casts below. Callers make sure that the lengths dereferenced further
  // down are present.
  if (f.width < 1 || f.height < 1 || f.width > INT32_MAX ||
      f.height > INT32_MAX) {
    return false;
  }
  const std::optional<image_geometry> measured = measure_image(
      static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height),
      f.layout, form_of(*f.format));
  if (!measured || measured->luma_bytes == 0) {
    return false;
  }
  const image_geometry& g = *measured;
  // With one file, lengths.y is the length of all planes together and u and v are not looked at.
  // For 8-bit 4:2:0 at 1920x1080 a frame is 2073600 + 2 * 518400 = 3110400 bytes, so 6220800 bytes
  // are two frames.
  if (one_file) {
    const std::optional<std::uint64_t> frame = frame_bytes_of(g);
    return frame && *lengths.y >= *frame && *lengths.y % *frame == 0;
  }
  // The remainder alone would let an empty file through, as 0 divides evenly; the second test asks
  // for at least one frame.
  if (*lengths.y % g.luma_bytes != 0 || *lengths.y < g.luma_bytes) {
    return false;
  }
  // The luma file sets the frame count and both chroma files must agree with it: 4147200 luma
  // bytes at 2073600 a frame are 2 frames, so each chroma file must hold 2 * 518400 = 1036800. The
  // bound before the products keeps them from wrapping.
  const std::uint64_t frames = *lengths.y / g.luma_bytes;
  return frames <= UINT64_MAX / g.chroma_bytes &&
         *lengths.u == frames * g.chroma_bytes &&
         *lengths.v == frames * g.chroma_bytes;
}

}  // namespace

// Gives at most four candidates, best first, or none where a needed length is unknown, the given
// size cannot be measured, or it already fits.
std::vector<size_fit> frame_sizes_that_fit(const plane_lengths& lengths,
                                           bool one_file,
                                           std::int32_t width,
                                           std::int32_t height,
                                           plane_layout layout,
                                           const plane_format& format,
                                           std::optional<size_in_name> named) {
  if (!lengths.y || (!one_file && (!lengths.u || !lengths.v))) {
    return {};
  }
  const frame_form given{width, height, layout, &format};
  const std::optional<image_geometry> g =
      measure_image(width, height, layout, form_of(format));
  // An image of no rows reads nothing: there is no frame to count.
  if (!g || g->luma_bytes == 0 || whole_frames_of(lengths, one_file, given)) {
    return {};
  }
  std::vector<size_fit> fits;
  // The name's size, once offered, is not offered again as a size alone.
  std::optional<size_fit> by_name;
  // Every candidate goes through here, so the order of the calls below decides who gets the four
  // places. Repeats are told by their text, which lets one size appear again with a different
  // option after it.
  const auto offer = [&](const frame_form& f, const std::string& how) {
    const std::string text = size_text(f.width, f.height) + how;
    const bool said =
        std::any_of(fits.begin(), fits.end(),
                    [&](const size_fit& fit) { return fit.text == text; }) ||
        (by_name && how.empty() && by_name->width == f.width &&
         by_name->height == f.height);
    if (!said && fits.size() < 4 && whole_frames_of(lengths, one_file, f)) {
      fits.push_back({f.width, f.height, text});
    }
  };
  // The size the name says first: it is the likeliest of all.
  if (named && (named->width != width || named->height != height)) {
    offer({named->width, named->height, layout, &format},
          " (as the name says)");
    if (!fits.empty()) {
      by_name = fits.front();
    }
  }
  // Common sizes near the given one first, the nearest in area first: the
  // likeliest.
  const double area = static_cast<double>(width) * height;
  // Holds the distance in area and a pointer into common_sizes, which is why the loop takes each
  // entry by reference.
  std::vector<std::pair<double, const std::int32_t*>> near;
  for (const auto& size : common_sizes) {
    const double other = static_cast<double>(size[0]) * size[1];
    // A common size is near if it shares a dimension or its area is within a tenth. For 1920x1080
    // (2073600 samples) that is between 1866240 and 2280960.
    if ((size[0] != width || size[1] != height) &&
        (size[0] == width || size[1] == height ||
         (other > 0.9 * area && other < 1.1 * area))) {
      near.emplace_back(other > area ? other - area : area - other, size);
    }
  }
  // Stable, so sizes equally far away stay in the order of the table.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
    return a.first < b.first;
  });
  for (const auto& [distance, size] : near) {
    offer({size[0], size[1], layout, &format}, "");
  }
  if (layout == plane_layout::crop) {
    offer({width, height, plane_layout::keep, &format}, " with --odd=keep");
  }
  // Other forms: those of the same depth first, and others only where none
  // of those fits.
  const std::size_t before_forms = fits.size();
  // The second pass runs only if the first added nothing.
  for (const bool same_depth : {true, false}) {
    if (!same_depth && fits.size() > before_forms) {
      break;
    }
    for (const plane_format& other : plane_formats) {
      const bool readable = one_file || other.order == chroma_order::planar;
      // Split files can only be planar. Formats with the same chroma and bits as the given one are
      // passed over, even where their order differs.
      if (&other != &format && readable && !other.full_range_only &&
          (other.bits == format.bits) == same_depth &&
          (other.chroma != format.chroma || other.bits != format.bits)) {
        offer({width, height, layout, &other},
              std::string(" with --pix-fmt=") + other.name);
      }
    }
  }
  if (width != height) {
    offer({height, width, layout, &format}, " (width and height swapped)");
  }
  // Split plane files of one frame: the luma file's length at the given
  // width or height gives the other.
  if (!one_file) {
    const std::uint64_t luma = *lengths.y;
    // This takes the luma file as one frame: 2088960 bytes in rows of 1920 give a height of 1088.
    // The chroma files still have to agree, which offer checks.
    if (g->luma_row_bytes > 0 && luma % g->luma_row_bytes == 0) {
      offer({width, static_cast<std::int64_t>(luma / g->luma_row_bytes), layout,
             &format},
            "");
    }
    // Bytes in a column one sample wide over all rows. With 1080 rows of one-byte samples, 1382400
    // bytes give a width of 1280.
    const std::uint64_t column =
        static_cast<std::uint64_t>(g->rows) *
        static_cast<std::uint64_t>(sample_bytes(format.bits));
    if (column > 0 && luma % column == 0) {
      offer({static_cast<std::int64_t>(luma / column), height, layout, &format},
            "");
    }
  }
  return fits;
}

std::string whole_frames_that_fit(const plane_lengths& lengths,
                                  bool one_file,
                                  std::int32_t width,
                                  std::int32_t height,
                                  plane_layout layout,
                                  const plane_format& format,
                                  std::optional<size_in_name> named) {
  std::vector<std::string> texts;
  for (const size_fit& fit : frame_sizes_that_fit(
           lengths, one_file, width, height, layout, format, named)) {
    texts.push_back(fit.text);
  }
  return joined_list(texts, "or");
}

// Unlike frame_sizes_that_fit, this has no limit of four and does not first ask whether the given
// size fits; the lambda below leaves that size out instead.
std::string sizes_that_fit(const plane_lengths& lengths,
                           std::int32_t width,
                           std::int32_t height,
                           plane_layout layout,
                           const image_form& form,
                           const char* form_name,
                           std::optional<size_in_name> named) {
  if (!lengths.y || *lengths.y == 0) {
    return "";
  }
  const std::uint64_t luma = *lengths.y;
  const std::optional<image_geometry> measured =
      measure_image(width, height, layout, form);
  if (!measured) {
    return "";
  }
  const image_geometry& given = *measured;
  std::vector<std::string> fits;
  // Asks for exactly one image. The size and layout already given are refused, so the two sizes
  // derived below can never be the same one: each keeps a different given dimension.
  const auto other = [&](std::int64_t w, std::int64_t h, plane_layout l) {
    return (w != width || h != height || l != layout) &&
           uses_exactly(lengths, w, h, l, form, 1);
  };
  // The size the name says first, and not again as a size alone.
  const bool by_name = named && other(named->width, named->height, layout);
  if (by_name) {
    fits.push_back(size_text(named->width, named->height) +
                   " (as the name says)");
  }
  const auto named_already = [&](std::int64_t w, std::int64_t h) {
    return by_name && w == named->width && h == named->height;
  };
  // The luma file's rows at the given width, and its row length at the
  // given height, give the other dimension.
  if (given.luma_row_bytes > 0 && luma % given.luma_row_bytes == 0) {
    const auto h = static_cast<std::int64_t>(luma / given.luma_row_bytes);
    if (other(width, h, layout) && !named_already(width, h)) {
      fits.push_back(size_text(width, h));
    }
  }
  const std::uint64_t row_of_samples =
      static_cast<std::uint64_t>(given.rows) *
      static_cast<std::uint64_t>(sample_bytes(form.sample_bits));
  if (row_of_samples > 0 && luma % row_of_samples == 0) {
    const auto w = static_cast<std::int64_t>(luma / row_of_samples);
    if (other(w, height, layout) && !named_already(w, height)) {
      fits.push_back(size_text(w, height));
    }
  }
  if (layout == plane_layout::crop &&
      other(width, height, plane_layout::keep)) {
    fits.push_back(size_text(width, height) + " with --odd=keep");
  }
  const std::string size = size_text(width, height);
  // The size given in another form: 4:2:0 planes read as 4:4:4, 8-bit ones
  // as 10-bit.
  for (const plane_format& other_form : plane_formats) {
    const image_form f = form_of(other_form);
    const bool differs =
        f.chroma != form.chroma || f.sample_bits != form.sample_bits;
    if (differs && other_form.order == chroma_order::planar &&
        !other_form.full_range_only &&
        uses_exactly(lengths, width, height, layout, f, 1)) {
      fits.push_back(size + " with --pix-fmt=" + other_form.name);
    }
  }
  // Bytes of all three planes together. Zero stands for a sum that does not fit 64 bits and
  // switches off the last branch below.
  std::uint64_t frame = 0;
  if (given.chroma_bytes > UINT64_MAX / 2 ||
      __builtin_add_overflow(given.luma_bytes, 2 * given.chroma_bytes,
                             &frame)) {
    frame = 0;
  }
  // Several luma planes are tried before whole frames joined in the luma file. At 1920x1080 in
  // 8-bit 4:2:0, 6220800 bytes are 3 luma planes or 2 whole frames; known chroma lengths of
  // 1555200 each settle it as 3, and other known lengths lead to the second branch, which looks at
  // the luma file only.
  if (given.luma_bytes > 0 && luma % given.luma_bytes == 0 &&
      luma / given.luma_bytes > 1 &&
      uses_exactly(lengths, width, height, layout, form,
                   luma / given.luma_bytes)) {
    fits.push_back(std::to_string(luma / given.luma_bytes) + " frames of " +
                   size);
  } else if (frame > 0 && luma % frame == 0) {
    const std::uint64_t frames = luma / frame;
    const std::string name = form_name;
    fits.push_back(frames == 1
                       ? "a whole " + name + " frame of " + size +
                             " in the luma file"
                       : std::to_string(frames) + " " + name + " frames of " +
                             size + " in the luma file");
  }
  return joined_list(fits, "or");
}

bool holds_whole_frames(const plane_lengths& lengths,
                        bool one_file,
                        std::int32_t width,
                        std::int32_t height,
                        plane_layout layout,
                        const plane_format& format) {
  // whole_frames_of dereferences these lengths without a test, so they are checked here first.
  if (!lengths.y || (!one_file && (!lengths.u || !lengths.v))) {
    return false;
  }
  return whole_frames_of(lengths, one_file, {width, height, layout, &format});
}

}  // namespace planejoin
