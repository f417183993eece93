#include "lib/stages/convert_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/sinks/ppm_output.hpp"
#include "lib/support/storage.hpp"
#include "platform/processor_count.hpp"

namespace {

// Whether each pixel's chroma is interpolated, through the stages.
bool interpolating(const image_geometry& image) {
  return image.form.filter != chroma_filter::nearest;
}

// The samples of one chroma row.
std::size_t chroma_samples(const image_geometry& image) {
  return image.chroma_row_bytes /
         static_cast<std::size_t>(sample_bytes(image.form.sample_bits));
}

// The rows of terms interpolation keeps, and each one's length.
std::size_t term_slots(const image_geometry& image) {
  return halves_rows(image.form.chroma) ? 3 : 2;
}
std::size_t term_length(const image_geometry& image) {
  return static_cast<std::size_t>(image.columns) + term_row_padding;
}
// The terms of the ring of term rows, and of the across stage's scratch.
std::size_t ring_terms(const image_geometry& image) {
  return 3 * term_slots(image) * term_length(image);
}
std::size_t scratch_terms(const image_geometry& image) {
  return 3 * (chroma_samples(image) + 2 + term_row_padding);
}

// 8-bit samples subsampled across into an 8-bit image: the samples are
// mixed, from a ring of copies of the chroma rows an image row may take
// from (U and V, each with its padding) into a mixed-down row of each.
bool mixes_samples(const image_geometry& image) {
  return interpolating(image) &&
         interpolates_bytes(image.form.sample_bits, image.form.output_bits,
                            image.form.chroma);
}
std::size_t sample_slot_length(const image_geometry& image) {
  return chroma_samples(image) + mixed_row_padding;
}
std::size_t ring_samples(const image_geometry& image) {
  return 2 * term_slots(image) * sample_slot_length(image);
}
std::size_t mixed_length(const image_geometry& image) {
  return 1 + chroma_samples(image) + mixed_row_padding;
}

std::uint64_t term_storage(const image_geometry& image) {
  if (!interpolating(image) || image.pairs == 0) {
    return 0;
  }
  if (mixes_samples(image)) {
    return std::uint64_t{ring_samples(image)} +
           sizeof(std::int16_t) * 2 * std::uint64_t{mixed_length(image)};
  }
  return sizeof(std::int32_t) * (std::uint64_t{ring_terms(image)} +
                                 std::uint64_t{scratch_terms(image)});
}

// The largest piece of image the path puts into the sink at once: a whole
// row pair for a kernel or the interpolation's stages, a packed piece of a
// row for the records path.
std::size_t largest_piece(const image_geometry& image,
                          const conversion_path& path) {
  if (path.kernel != nullptr || interpolating(image)) {
    return 2 * image.output_row_bytes;
  }
  const auto pixel_bytes =
      static_cast<std::size_t>(3 * sample_bytes(image.form.output_bits));
  return pixel_bytes * std::min(static_cast<std::size_t>(image.columns),
                                ppm_row_piece_pixels);
}

// A deep conversion of 8-bit samples takes them widened to two bytes (the
// interpolation's stages take either).
bool widens(const image_geometry& image) {
  return image.form.sample_bits == 8 && image.form.output_bits > 8 &&
         !interpolating(image);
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

// Each plane reader's ring: read ahead on a thread where that pays, in
// turn otherwise. The thread and its larger ring cost some tenths of a
// millisecond to set up, and where the two sides share a processor's core
// each goes slower: reading ahead pays for large planes only (3840x2160
// and up), and only beside another processor.
int reader_blocks(const image_geometry& image, plane_reading reading) {
  const bool ahead =
      reading == plane_reading::ahead ||
      (reading == plane_reading::ahead_where_it_pays &&
       image.luma_bytes >= read_ahead_least_luma && processor_count() > 1);
  return ahead ? plane_reader::blocks_ahead : plane_reader::blocks_in_turn;
}

// Neutral chroma at the samples' depth.
std::uint16_t chroma_fill(const image_geometry& image) {
  return static_cast<std::uint16_t>(1u << (image.form.sample_bits - 1));
}

// All the storage of the conversion, checked against the memory the system
// reports before any of it is asked for: rows too wide for this machine
// fail with "out of memory" instead of getting the process killed as they
// fill.
status check_storage(const image_geometry& image,
                     const conversion_path& path,
                     int blocks) {
  std::uint64_t need =
      plane_reader::storage(2 * image.luma_row_bytes, image.pairs,
                            luma_read_block, blocks) +
      plane_reader::storage(chroma_unit(image, 0), chroma_units(image, 0),
                            chroma_read_block, blocks) +
      plane_reader::storage(chroma_unit(image, 1), chroma_units(image, 1),
                            chroma_read_block, blocks) +
      (interleaved(image) ? 2 * std::uint64_t{image.chroma_unit_bytes} : 0) +
      ppm_sink::storage(largest_piece(image, path), image.image_bytes) +
      widened_bytes(image) + term_storage(image);
  if (path.kernel == nullptr && image.pairs > 0 && !interpolating(image)) {
    need += 2 * sizeof(pixel) * static_cast<std::uint64_t>(image.columns);
  }
  return pm_check_available(need);
}

// `into` holds `count` elements of `size` bytes, or the failure.
template <class T, class Release>
status allocate_owned(std::unique_ptr<T, Release>& into,
                      std::size_t count,
                      std::size_t size) {
  T* storage = nullptr;
  PLANEJOIN_TRY(allocate_into(storage, count, size));
  into.reset(storage);
  return {};
}

}  // namespace

void conversion_workspace::row_release::operator()(void* row) const {
  pm_releaserow(row);
}

conversion_workspace::conversion_workspace(const image_geometry& image,
                                           const conversion_path& path,
                                           std::FILE* out,
                                           plane_reading reading)
    : reader_blocks_(reader_blocks(image, reading)),
      image_(image),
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
         image.form.high_bits,
         reader_blocks_),
      u_(chroma_unit(image, 0),
         chroma_units(image, 0),
         chroma_extent(image, 0),
         chroma_fill(image),
         chroma_read_block,
         image.form.sample_bits,
         image.form.high_bits,
         reader_blocks_),
      v_(chroma_unit(image, 1),
         chroma_units(image, 1),
         chroma_extent(image, 1),
         chroma_fill(image),
         chroma_read_block,
         image.form.sample_bits,
         image.form.high_bits,
         reader_blocks_),
      sink_(out, largest_piece(image, path), image.image_bytes) {}

status conversion_workspace::reserve() {
  const image_geometry& image = image_;
  PLANEJOIN_TRY(check_storage(image, path_, reader_blocks_));
  PLANEJOIN_TRY(y_.reserve());
  PLANEJOIN_TRY(u_.reserve());
  PLANEJOIN_TRY(v_.reserve());
  PLANEJOIN_TRY(sink_.reserve());
  // An image of no rows, the kernels and the interpolation's stages need
  // no rows of pixel records.
  if (path_.kernel == nullptr && image.pairs > 0 && !interpolating(image)) {
    const auto columns = static_cast<std::size_t>(image.columns);
    PLANEJOIN_TRY(allocate_owned(pixels_top_, columns, sizeof(pixel)));
    PLANEJOIN_TRY(allocate_owned(pixels_bottom_, columns, sizeof(pixel)));
  }
  if (interleaved(image) && image.pairs > 0) {
    PLANEJOIN_TRY(allocate_owned(split_, 2 * image.chroma_unit_bytes, 1));
  }
  if (const std::uint64_t bytes = widened_bytes(image); bytes > 0) {
    PLANEJOIN_TRY(allocate_owned(widened_, static_cast<std::size_t>(bytes), 1));
  }
  if (mixes_samples(image) && image.pairs > 0) {
    // Zeroed, as the vector stages read whole vectors past the rows' ends.
    PLANEJOIN_TRY(allocate_owned(sample_ring_, ring_samples(image), 1));
    std::memset(sample_ring_.get(), 0, ring_samples(image));
    PLANEJOIN_TRY(
        allocate_owned(mixed_, 2 * mixed_length(image), sizeof(std::int16_t)));
    std::memset(mixed_.get(), 0,
                2 * mixed_length(image) * sizeof(std::int16_t));
  } else if (interpolating(image) && image.pairs > 0) {
    PLANEJOIN_TRY(
        allocate_owned(terms_, ring_terms(image), sizeof(std::int32_t)));
    PLANEJOIN_TRY(allocate_owned(term_scratch_, scratch_terms(image),
                                 sizeof(std::int32_t)));
  }
  return {};
}

std::size_t conversion_workspace::term_row_length() const {
  return term_length(image_);
}

term_row conversion_workspace::term_slot(int slot) {
  std::int32_t* first =
      terms_.get() + 3 * static_cast<std::size_t>(slot) * term_row_length();
  return {first, first + term_row_length(), first + 2 * term_row_length()};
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
  if (!halves_rows(rows.layout)) {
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

// The interpolation's loop, whichever stages run it: each chroma row read
// once, ahead of the row pairs that take it, and kept by keep(u, v, slot)
// in a ring of three slots where the chroma is halved down (a pair's own
// two rows in slots 0 and 1 otherwise); each image row r of a pair then
// made by convert(luma, slots, r, out) from the slots of the chroma rows
// before, at and after its own (the edge row standing for those beyond the
// plane).
template <class Keep, class Convert>
result<plane_read_report> conversion_workspace::interpolate_rows(
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    Keep&& keep,
    Convert&& convert) {
  const image_geometry& image = image_;
  const bool down = halves_rows(image.form.chroma);
  // The next unit of chroma rows, U and V apart.
  const auto next_chroma = [&](const std::uint8_t*& u, const std::uint8_t*& v) {
    u = u_.next(u_plane);
    if (interleaved(image)) {
      split_chroma(u, u, v);
    } else {
      v = v_.next(v_plane);
    }
  };
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  const std::uint64_t chroma_rows = image.pairs;  // where halved down
  if (down && image.pairs > 0) {
    next_chroma(u, v);
    keep(u, v, 0);
  }
  const std::size_t row_bytes = image.output_row_bytes;
  for (std::uint64_t pair = 0; pair < image.pairs; ++pair) {
    const int row_count =
        pair + 1 == image.pairs && image.single_last_row ? 1 : 2;
    int slots[2][3] = {};
    if (down) {
      // The chroma row after this pair's, read ahead.
      if (pair + 1 < chroma_rows) {
        next_chroma(u, v);
        keep(u, v, static_cast<int>((pair + 1) % 3));
      }
      const std::uint64_t before = pair > 0 ? pair - 1 : 0;
      const std::uint64_t after = pair + 1 < chroma_rows ? pair + 1 : pair;
      for (auto& row : slots) {
        row[0] = static_cast<int>(before % 3);
        row[1] = static_cast<int>(pair % 3);
        row[2] = static_cast<int>(after % 3);
      }
    } else {
      // Each image row its own chroma row.
      next_chroma(u, v);
      keep(u, v, 0);
      if (row_count == 2) {
        keep(u + image.chroma_row_bytes, v + image.chroma_row_bytes, 1);
        slots[1][1] = 1;
      }
    }
    const std::uint8_t* luma = y_.next(y_plane);
    std::uint8_t* room = sink_.room(row_count * row_bytes);
    for (int r = 0; r < row_count; ++r) {
      convert(luma + r * image.luma_row_bytes, slots[r], r,
              room + r * row_bytes);
    }
    sink_.put(row_count * row_bytes);
    if (sink_.failed()) {
      return sink_.failure();
    }
  }
  return plane_read_report{y_.shortfall(), u_.shortfall(), v_.shortfall()};
}

// Interpolation through the terms: each chroma row made into its terms
// across the image's width, each image row mixed down from the term rows
// around it, converted and packed.
result<plane_read_report> convert_interpolated(conversion_workspace& w,
                                               std::FILE* y_plane,
                                               std::FILE* u_plane,
                                               std::FILE* v_plane,
                                               const deep_numbers& n) {
  const image_geometry& image = w.image_;
  const interpolation_stages& stages = *w.path_.stages;
  const auto sample = sample_bytes(image.form.sample_bits);
  const auto chroma_columns = static_cast<std::int32_t>(chroma_samples(image));
  const across_taps across =
      taps_across(image.form.chroma, image.form.filter, image.form.siting);
  const chroma_taps down_taps[2] = {
      taps_down(image.form.chroma, image.form.filter, image.form.siting, 0),
      taps_down(image.form.chroma, image.form.filter, image.form.siting, 1)};
  const auto keep = [&](const std::uint8_t* u, const std::uint8_t* v,
                        int slot) {
    stages.terms_across(u, v, sample, chroma_columns, image.columns, across, n,
                        w.term_scratch_.get(), w.term_slot(slot));
  };
  const auto convert = [&](const std::uint8_t* luma, const int slots[3], int r,
                           std::uint8_t* out) {
    const_term_row rows[3];
    for (int k = 0; k < 3; ++k) {
      const term_row t = w.term_slot(slots[k]);
      rows[k] = {t.red, t.green, t.blue};
    }
    stages.interpolated_row(luma, sample, image.columns, rows, down_taps[r], n,
                            out);
  };
  return w.interpolate_rows(y_plane, u_plane, v_plane, keep, convert);
}

std::uint8_t* conversion_workspace::sample_slot(int slot, int plane) {
  return sample_ring_.get() + (2 * static_cast<std::size_t>(slot) +
                               static_cast<std::size_t>(plane)) *
                                  sample_slot_length(image_);
}

// Interpolation of 8-bit samples: each chroma row copied into a padded
// slot, each image row's chroma mixed down from the rows around it, then
// mixed across, converted and packed with its luma.
result<plane_read_report> convert_interpolated_bytes(
    conversion_workspace& w,
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    const deep_byte_numbers& n) {
  const image_geometry& image = w.image_;
  const interpolation_stages& stages = *w.path_.stages;
  const std::size_t chroma_columns = chroma_samples(image);
  const across_taps across =
      taps_across(image.form.chroma, image.form.filter, image.form.siting);
  const chroma_taps down_taps[2] = {
      taps_down(image.form.chroma, image.form.filter, image.form.siting, 0),
      taps_down(image.form.chroma, image.form.filter, image.form.siting, 1)};
  std::int16_t* const mixed[2] = {w.mixed_.get() + 1,
                                  w.mixed_.get() + 1 + mixed_length(image)};
  const auto keep = [&](const std::uint8_t* u, const std::uint8_t* v,
                        int slot) {
    std::memcpy(w.sample_slot(slot, 0), u, chroma_columns);
    std::memcpy(w.sample_slot(slot, 1), v, chroma_columns);
  };
  const auto convert = [&](const std::uint8_t* luma, const int slots[3], int r,
                           std::uint8_t* out) {
    for (int plane = 0; plane < 2; ++plane) {
      const std::uint8_t* const rows[3] = {w.sample_slot(slots[0], plane),
                                           w.sample_slot(slots[1], plane),
                                           w.sample_slot(slots[2], plane)};
      stages.chroma_down(rows, static_cast<std::int32_t>(chroma_columns),
                         down_taps[r], mixed[plane]);
    }
    stages.interpolated_byte_row(luma, image.columns, mixed[0], mixed[1],
                                 across, n, out);
  };
  return w.interpolate_rows(y_plane, u_plane, v_plane, keep, convert);
}

void conversion_workspace::start_reading_ahead(read_ahead& ahead,
                                               std::FILE* y_plane,
                                               std::FILE* u_plane,
                                               std::FILE* v_plane) {
  if (reader_blocks_ != plane_reader::blocks_ahead || !ahead.start()) {
    return;
  }
  plane_reader* readers[3] = {&y_, nullptr, nullptr};
  std::FILE* planes[3] = {y_plane, nullptr, nullptr};
  int count = 1;
  if (chroma_units(image_, 0) > 0) {
    readers[count] = &u_;
    planes[count++] = u_plane;
  }
  if (chroma_units(image_, 1) > 0) {
    readers[count] = &v_;
    planes[count++] = v_plane;
  }
  plane_reader::read_ahead_with(ahead, readers, planes, count);
}

result<plane_read_report> convert_planes(conversion_workspace& workspace,
                                         std::FILE* y_plane,
                                         std::FILE* u_plane,
                                         std::FILE* v_plane,
                                         const conversion& how) {
  conversion_workspace& w = workspace;
  // Declared before the conversion and ended after it: every block asked
  // for is read before the readers go.
  read_ahead ahead;
  w.start_reading_ahead(ahead, y_plane, u_plane, v_plane);
  if (const auto* mixing = std::get_if<deep_byte_numbers>(&how.numbers);
      mixing != nullptr && interpolating(w.image_)) {
    return convert_interpolated_bytes(w, y_plane, u_plane, v_plane, *mixing);
  }
  if (interpolating(w.image_)) {
    return convert_interpolated(w, y_plane, u_plane, v_plane,
                                std::get<deep_numbers>(how.numbers));
  }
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
    const bool unshared = !halves_rows(layout);
    const row_pair_buffers rows{
        luma,
        row_count == 2 ? luma + w.image_.luma_row_bytes : luma,
        u,
        v,
        layout,
        unshared ? u + below : nullptr,
        unshared ? v + below : nullptr};
    w.write_pair_(w, rows, row_count, how);
    if (w.sink_.failed()) {
      return w.sink_.failure();
    }
  }
  return plane_read_report{w.y_.shortfall(), w.u_.shortfall(),
                           w.v_.shortfall()};
}

result<plane_read_report> convert_planes_into(std::FILE* out,
                                              const image_geometry& image,
                                              const conversion_path& path,
                                              std::FILE* y_plane,
                                              std::FILE* u_plane,
                                              std::FILE* v_plane,
                                              const conversion& how,
                                              plane_reading reading) {
  conversion_workspace workspace(image, path, out, reading);
  PLANEJOIN_TRY(workspace.reserve());
  result<plane_read_report> report =
      convert_planes(workspace, y_plane, u_plane, v_plane, how);
  if (report) {
    workspace.output().flush();
    if (workspace.output().failed()) {
      return workspace.output().failure();
    }
  }
  return report;
}
