#include "convert/convert_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imagelib/imagelib.hpp"

namespace {

// The largest piece of image the path puts into the sink at once: a whole
// row pair for a kernel, a packed piece of a row for the records path.
std::size_t largest_piece(const image_geometry& image,
                          const conversion_path& path) {
  if (path.kernel != nullptr) {
    return 2 * image.output_row_bytes;
  }
  const auto pixel_bytes =
      static_cast<std::size_t>(3 * sample_bytes(image.form.output_bits));
  return pixel_bytes * std::min(static_cast<std::size_t>(image.columns),
                                ppm_row_piece_pixels);
}

// A deep conversion of 8-bit samples takes them widened to two bytes.
bool widens(const image_geometry& image) {
  return image.form.sample_bits == 8 && image.form.output_bits > 8;
}

// The storage of the widened samples of one row pair: two luma rows and
// the chroma rows of each plane.
std::uint64_t widened_bytes(const image_geometry& image) {
  if (!widens(image) || image.pairs == 0) {
    return 0;
  }
  return 2 * (2 * std::uint64_t{image.luma_row_bytes} +
              2 * std::uint64_t{image.chroma_unit_bytes});
}

// Whether the chroma comes as one plane of U and V samples in turn.
bool interleaved(const image_geometry& image) {
  return image.form.order != chroma_order::planar;
}

// The chroma readers' units and extents: one plane of twice the samples
// where the chroma is interleaved, and nothing left for the second reader.
std::size_t chroma_unit(const image_geometry& image, int reader) {
  if (!interleaved(image)) {
    return image.chroma_unit_bytes;
  }
  return reader == 0 ? 2 * image.chroma_unit_bytes : 0;
}
std::uint64_t chroma_extent(const image_geometry& image, int reader) {
  if (!interleaved(image)) {
    return image.chroma_bytes;
  }
  return reader == 0 ? 2 * image.chroma_bytes : 0;
}
std::uint64_t chroma_units(const image_geometry& image, int reader) {
  return chroma_unit(image, reader) > 0 ? image.pairs : 0;
}

// Neutral chroma at the samples' depth.
std::uint16_t chroma_fill(const image_geometry& image) {
  return static_cast<std::uint16_t>(1u << (image.form.sample_bits - 1));
}

// All the storage of the conversion, checked against the memory the system
// reports before any of it is asked for: rows too wide for this machine end
// the run with "out of memory" instead of getting the process killed as
// they fill.
const image_geometry& reserved(const image_geometry& image,
                               const conversion_path& path) {
  std::uint64_t need =
      plane_reader::storage(2 * image.luma_row_bytes, image.pairs,
                            luma_read_block) +
      plane_reader::storage(chroma_unit(image, 0), chroma_units(image, 0),
                            chroma_read_block) +
      plane_reader::storage(chroma_unit(image, 1), chroma_units(image, 1),
                            chroma_read_block) +
      (interleaved(image) ? 2 * std::uint64_t{image.chroma_unit_bytes} : 0) +
      ppm_sink::storage(largest_piece(image, path), image.image_bytes) +
      widened_bytes(image);
  if (path.kernel == nullptr && image.pairs > 0) {
    need += 2 * sizeof(pixel) * static_cast<std::uint64_t>(image.columns);
  }
  pm_check_available(need);
  return image;
}

}  // namespace

void conversion_workspace::row_release::operator()(void* row) const {
  pm_releaserow(row);
}

conversion_workspace::conversion_workspace(const image_geometry& image,
                                           const conversion_path& path,
                                           std::FILE* out)
    : image_(reserved(image, path)),
      path_(path),
      write_pair_(path.kernel != nullptr ? write_packed : write_records),
      // Luma in row pairs, chroma in rows; samples never read come out
      // black: luma 0, neutral chroma.
      y_(2 * image.luma_row_bytes,
         image.pairs,
         image.luma_bytes,
         0,
         luma_read_block,
         image.form.sample_bits,
         image.form.high_bits),
      u_(chroma_unit(image, 0),
         chroma_units(image, 0),
         chroma_extent(image, 0),
         chroma_fill(image),
         chroma_read_block,
         image.form.sample_bits,
         image.form.high_bits),
      v_(chroma_unit(image, 1),
         chroma_units(image, 1),
         chroma_extent(image, 1),
         chroma_fill(image),
         chroma_read_block,
         image.form.sample_bits,
         image.form.high_bits),
      sink_(out, largest_piece(image, path), image.image_bytes) {
  // An image of no rows, and the kernels, need no rows of pixel records.
  if (path.kernel == nullptr && image.pairs > 0) {
    pixels_top_.reset(
        static_cast<pixel*>(pm_allocrow(image.columns, sizeof(pixel))));
    pixels_bottom_.reset(
        static_cast<pixel*>(pm_allocrow(image.columns, sizeof(pixel))));
  }
  if (interleaved(image) && image.pairs > 0) {
    split_.reset(static_cast<std::uint8_t*>(
        pm_allocate(2 * image.chroma_unit_bytes, 1)));
  }
  if (const std::uint64_t bytes = widened_bytes(image); bytes > 0) {
    widened_.reset(static_cast<std::uint8_t*>(
        pm_allocate(static_cast<std::size_t>(bytes), 1)));
  }
}

row_pair_buffers conversion_workspace::rows_for_conversion(
    const row_pair_buffers& rows,
    int row_count) {
  if (widened_ == nullptr) {
    return rows;
  }
  std::uint8_t* room = widened_.get();
  // Each row into the room, two bytes a sample, least significant first.
  const auto widen = [&room](const std::uint8_t* row, std::size_t samples) {
    std::uint8_t* out = room;
    for (std::size_t i = 0; i < samples; ++i) {
      out[2 * i] = row[i];
      out[2 * i + 1] = 0;
    }
    room += 2 * samples;
    return out;
  };
  const std::size_t luma = image_.luma_row_bytes;
  const std::size_t chroma = image_.chroma_row_bytes;
  row_pair_buffers wide = rows;
  wide.luma_top = widen(rows.luma_top, luma);
  wide.luma_bottom =
      row_count == 2 ? widen(rows.luma_bottom, luma) : wide.luma_top;
  wide.chroma_u = widen(rows.chroma_u, chroma);
  wide.chroma_v = widen(rows.chroma_v, chroma);
  if (rows.layout != chroma_layout::yuv420) {
    wide.chroma_u_bottom =
        row_count == 2 ? widen(rows.chroma_u_bottom, chroma) : wide.chroma_u;
    wide.chroma_v_bottom =
        row_count == 2 ? widen(rows.chroma_v_bottom, chroma) : wide.chroma_v;
  }
  return wide;
}

void conversion_workspace::write_records(conversion_workspace& w,
                                         const row_pair_buffers& rows,
                                         int row_count,
                                         const conversion& how) {
  convert_row_pair_records(w.rows_for_conversion(rows, row_count),
                           w.image_.columns, how, w.pixels_top_.get(),
                           w.pixels_bottom_.get());
  const int maxval = (1 << w.image_.form.output_bits) - 1;
  ppm_writeppmrow(w.sink_, w.pixels_top_.get(), w.image_.columns, maxval);
  if (row_count == 2) {
    ppm_writeppmrow(w.sink_, w.pixels_bottom_.get(), w.image_.columns, maxval);
  }
}

void conversion_workspace::write_packed(conversion_workspace& w,
                                        const row_pair_buffers& rows,
                                        int row_count,
                                        const conversion& how) {
  const std::size_t row_bytes = w.image_.output_row_bytes;
  std::uint8_t* room = w.sink_.room(row_count * row_bytes);
  // A pair of one row converts it as both rows, into the same room.
  w.path_.kernel(w.rows_for_conversion(rows, row_count), w.image_.columns, how,
                 room, row_count == 2 ? room + row_bytes : room);
  w.sink_.put(row_count * row_bytes);
}

void conversion_workspace::split_chroma(const std::uint8_t* pairs,
                                        const std::uint8_t*& u,
                                        const std::uint8_t*& v) {
  const std::size_t bytes = image_.chroma_unit_bytes;
  std::uint8_t* first = split_.get();
  std::uint8_t* second = first + bytes;
  if (image_.form.sample_bits > 8) {
    for (std::size_t i = 0; i < bytes / 2; ++i) {
      std::memcpy(first + 2 * i, pairs + 4 * i, 2);
      std::memcpy(second + 2 * i, pairs + 4 * i + 2, 2);
    }
  } else {
    for (std::size_t i = 0; i < bytes; ++i) {
      first[i] = pairs[2 * i];
      second[i] = pairs[2 * i + 1];
    }
  }
  const bool uv = image_.form.order == chroma_order::interleaved_uv;
  u = uv ? first : second;
  v = uv ? second : first;
}

plane_read_report convert_planes(conversion_workspace& workspace,
                                 std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 const conversion& how) {
  conversion_workspace& w = workspace;
  for (std::uint64_t pair = 0; pair < w.image_.pairs; ++pair) {
    const int row_count =
        pair + 1 == w.image_.pairs && w.image_.single_last_row ? 1 : 2;
    const std::uint8_t* luma = w.y_.next(y_plane);
    const std::uint8_t* u = w.u_.next(u_plane);
    const std::uint8_t* v = nullptr;
    if (interleaved(w.image_)) {
      w.split_chroma(u, u, v);
    } else {
      v = w.v_.next(v_plane);
    }
    const std::size_t below = row_count == 2 ? w.image_.chroma_row_bytes : 0;
    const chroma_layout layout = w.image_.form.chroma;
    const bool unshared = layout != chroma_layout::yuv420;
    const row_pair_buffers rows{
        luma,
        row_count == 2 ? luma + w.image_.luma_row_bytes : luma,
        u,
        v,
        layout,
        unshared ? u + below : nullptr,
        unshared ? v + below : nullptr};
    w.write_pair_(w, rows, row_count, how);
  }
  return {w.y_.shortfall(), w.u_.shortfall(), w.v_.shortfall()};
}
