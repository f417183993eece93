#include "lib/pipeline/convert_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/pipeline/row_layout.hpp"
#include "lib/sinks/pixel.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/support/storage.hpp"
#include "platform/processor_count.hpp"

namespace planejoin {

namespace {

// The chroma ring's slots: the rows before, at and after an image row's
// own where the chroma is halved down, a pair's own two otherwise.
int ring_slots(const image_geometry& image) {
  return halves_rows(image.form.chroma) ? 3 : 2;
}

// Whether the image-row stages end the pipeline by putting pixel records
// (which the PPM output packs) rather than packed bytes into the sink.
bool ends_in_records(const pipeline_plan& plan) {
  return plan.last().gives == row_format::pixel_records;
}

// The largest piece of image the pipeline puts into the sink at once: a
// whole row pair of packed bytes, or a packed piece of a row of records.
std::size_t largest_piece(const image_geometry& image,
                          const pipeline_plan& plan) {
  if (!ends_in_records(plan)) {
    return 2 * image.output_row_bytes;
  }
  const auto pixel_bytes =
      static_cast<std::size_t>(3 * sample_bytes(image.form.output_bits));
  return pixel_bytes * std::min(static_cast<std::size_t>(image.columns),
                                ppm_row_piece_pixels);
}

// A deep conversion of 8-bit samples takes them widened to two bytes (the
// interpolation's stages and the HDR signal take either).
bool widens(const image_geometry& image, const pipeline_plan& plan) {
  return image.form.sample_bits == 8 && image.form.output_bits > 8 &&
         plan.first().rate == stage_rate::row_pair && !image.form.sdr_picture;
}

// The storage of the widened samples of one row pair: two luma rows and
// the chroma rows of each plane.
std::uint64_t widened_bytes(const image_geometry& image,
                            const pipeline_plan& plan) {
  if (!widens(image, plan) || image.pairs == 0) {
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

// The room of the pipeline's stages: the first chroma-row stage's scratch.
std::size_t scratch_bytes_of(const image_geometry& image,
                             const pipeline_plan& plan) {
  std::size_t bytes = 0;
  for (int i = 0; i < plan.count; ++i) {
    if (plan.steps[i]->scratch_bytes != nullptr) {
      bytes = std::max(bytes, plan.steps[i]->scratch_bytes(image));
    }
  }
  return bytes;
}

}  // namespace

void conversion_workspace::release::operator()(void* storage) const {
  pm_free(storage);
}

conversion_workspace::conversion_workspace(const image_geometry& image,
                                           const conversion_path& path,
                                           std::FILE* out,
                                           plane_reading reading)
    : reader_blocks_(reader_blocks(image, reading)),
      image_(image),
      path_(path),
      plan_(plan_for(image, path)),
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
      sink_(out, largest_piece(image, plan_), image.image_bytes) {
  // The rows kept between stages: a chroma-row stage's in the ring, a
  // row-pair stage's two where later stages take them, and one row after
  // each image-row stage but the last, which puts its row in the sink.
  std::size_t offset = 0;
  for (int i = 0; i < plan_.count; ++i) {
    const stage& s = *plan_.steps[i];
    if (s.rate == stage_rate::chroma_row) {
      slot_bytes_ = row_bytes_of(s.gives, image);
      continue;
    }
    const bool to_sink = i + 1 == plan_.count && s.gives == row_format::packed;
    if (to_sink) {
      continue;
    }
    const int rows = s.rate == stage_rate::row_pair ? 2 : 1;
    for (int r = 0; r < rows; ++r) {
      between_offsets_[i][r] = offset;
      offset += row_bytes_of(s.gives, image);
    }
  }
  between_offsets_[pipeline_plan::most_steps - 1][1] = offset;  // the total
}

std::uint8_t* conversion_workspace::slot(int slot) {
  return ring_.get() + static_cast<std::size_t>(slot) * slot_bytes_;
}

std::uint8_t* conversion_workspace::between(int step, int phase) {
  return between_.get() + between_offsets_[step][phase];
}

status conversion_workspace::reserve() {
  const image_geometry& image = image_;
  const std::size_t between_total =
      between_offsets_[pipeline_plan::most_steps - 1][1];
  const std::size_t ring_total =
      static_cast<std::size_t>(ring_slots(image)) * slot_bytes_;
  const std::size_t scratch_total = scratch_bytes_of(image, plan_);
  const bool rows = image.pairs > 0;
  // All of it, checked against the memory the system reports before any
  // is asked for: rows too wide for this machine fail with "out of memory"
  // instead of getting the process killed as they fill.
  const std::uint64_t need =
      plane_reader::storage(2 * image.luma_row_bytes, image.pairs,
                            luma_read_block, reader_blocks_) +
      plane_reader::storage(chroma_unit(image, 0), chroma_units(image, 0),
                            chroma_read_block, reader_blocks_) +
      plane_reader::storage(chroma_unit(image, 1), chroma_units(image, 1),
                            chroma_read_block, reader_blocks_) +
      (interleaved(image) ? 2 * std::uint64_t{image.chroma_unit_bytes} : 0) +
      ppm_sink::storage(largest_piece(image, plan_), image.image_bytes) +
      widened_bytes(image, plan_) +
      (rows ? std::uint64_t{between_total} + ring_total + scratch_total : 0);
  PLANEJOIN_TRY(pm_check_available(need));
  PLANEJOIN_TRY(y_.reserve());
  PLANEJOIN_TRY(u_.reserve());
  PLANEJOIN_TRY(v_.reserve());
  PLANEJOIN_TRY(sink_.reserve());
  // An image of no rows needs none of the rows below.
  const auto take = [](owned& into, std::size_t bytes) -> status {
    std::uint8_t* storage = nullptr;
    PLANEJOIN_TRY(allocate_into(storage, bytes, 1));
    // Zeroed, as the vector stages read whole vectors past the rows' ends.
    std::memset(storage, 0, bytes);
    into.reset(storage);
    return {};
  };
  if (rows && interleaved(image)) {
    PLANEJOIN_TRY(take(split_, 2 * image.chroma_unit_bytes));
  }
  if (const std::uint64_t bytes = widened_bytes(image, plan_); bytes > 0) {
    PLANEJOIN_TRY(take(widened_, static_cast<std::size_t>(bytes)));
  }
  if (rows && between_total > 0) {
    PLANEJOIN_TRY(take(between_, between_total));
  }
  if (rows && ring_total > 0) {
    PLANEJOIN_TRY(take(ring_, ring_total));
  }
  if (rows && scratch_total > 0) {
    PLANEJOIN_TRY(take(scratch_, scratch_total));
  }
  return {};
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

void conversion_workspace::next_chroma(std::FILE* u_plane,
                                       std::FILE* v_plane,
                                       const std::uint8_t*& u,
                                       const std::uint8_t*& v) {
  u = u_.next(u_plane);
  if (interleaved(image_)) {
    split_chroma(u, u, v);
  } else {
    v = v_.next(v_plane);
  }
}

void conversion_workspace::put_row(const void* row) {
  if (ends_in_records(plan_)) {
    const int maxval = (1 << image_.form.output_bits) - 1;
    ppm_writeppmrow(sink_, static_cast<const pixel*>(row), image_.columns,
                    maxval);
    return;
  }
  const std::size_t bytes = image_.output_row_bytes;
  std::memcpy(sink_.room(bytes), row, bytes);
  sink_.put(bytes);
}

void conversion_workspace::run_image_row(int first,
                                         const std::uint8_t* luma,
                                         int phase,
                                         const int around[3],
                                         const void* in,
                                         const stage_context& context) {
  for (int i = first; i < plan_.count; ++i) {
    const stage& s = *plan_.steps[i];
    const bool to_sink = i + 1 == plan_.count && s.gives == row_format::packed;
    image_row row{luma, phase, {}, in, nullptr};
    if (i == first && around != nullptr) {
      for (int k = 0; k < 3; ++k) {
        row.around[k] = slot(around[k]);
      }
    }
    if (to_sink) {
      const std::size_t bytes = image_.output_row_bytes;
      row.out = sink_.room(bytes);
      s.run_row(context, row);
      sink_.put(bytes);
      return;
    }
    row.out = between(i);
    s.run_row(context, row);
    in = row.out;
  }
  put_row(in);
}

result<plane_read_report> conversion_workspace::run_pairs(
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    const stage_context& context) {
  const stage& head = plan_.first();
  const bool head_to_sink =
      plan_.count == 1 && head.gives == row_format::packed;
  const std::size_t row_bytes = image_.output_row_bytes;
  for (std::uint64_t pair = 0; pair < image_.pairs; ++pair) {
    const int row_count =
        pair + 1 == image_.pairs && image_.single_last_row ? 1 : 2;
    const std::uint8_t* luma = y_.next(y_plane);
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    next_chroma(u_plane, v_plane, u, v);
    const std::size_t below = row_count == 2 ? image_.chroma_row_bytes : 0;
    const chroma_layout layout = image_.form.chroma;
    const bool unshared = !halves_rows(layout);
    const row_pair_buffers rows = rows_for_conversion(
        {luma, row_count == 2 ? luma + image_.luma_row_bytes : luma, u, v,
         layout, unshared ? u + below : nullptr,
         unshared ? v + below : nullptr},
        row_count);
    if (head_to_sink) {
      // A pair of one row converts it as both rows, into the same room.
      std::uint8_t* room = sink_.room(row_count * row_bytes);
      head.run_pair(
          context,
          {rows, row_count, {room, row_count == 2 ? room + row_bytes : room}});
      sink_.put(row_count * row_bytes);
    } else {
      head.run_pair(context, {rows, row_count, {between(0, 0), between(0, 1)}});
      for (int r = 0; r < row_count; ++r) {
        run_image_row(1, luma + r * image_.luma_row_bytes, r, nullptr,
                      between(0, r), context);
      }
    }
    if (sink_.failed()) {
      return sink_.failure();
    }
  }
  return plane_read_report{y_.shortfall(), u_.shortfall(), v_.shortfall()};
}

// Each chroma row read once, ahead of the row pairs that take it, and kept
// by the first stage in a ring of three slots where the chroma is halved
// down (a pair's own two rows in slots 0 and 1 otherwise); each image row
// of a pair then made by the image-row stages from the slots of the chroma
// rows before, at and after its own (the edge row standing for those
// beyond the plane).
result<plane_read_report> conversion_workspace::run_rows(
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    const stage_context& context) {
  const image_geometry& image = image_;
  const stage& keep = plan_.first();
  const auto keep_row = [&](const std::uint8_t* u, const std::uint8_t* v,
                            int into) {
    keep.run_chroma(context, {u, v, slot(into)});
  };
  const bool down = halves_rows(image.form.chroma);
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  const std::uint64_t chroma_rows = image.pairs;  // where halved down
  if (down && image.pairs > 0) {
    next_chroma(u_plane, v_plane, u, v);
    keep_row(u, v, 0);
  }
  for (std::uint64_t pair = 0; pair < image.pairs; ++pair) {
    const int row_count =
        pair + 1 == image.pairs && image.single_last_row ? 1 : 2;
    int slots[2][3] = {};
    if (down) {
      // The chroma row after this pair's, read ahead.
      if (pair + 1 < chroma_rows) {
        next_chroma(u_plane, v_plane, u, v);
        keep_row(u, v, static_cast<int>((pair + 1) % 3));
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
      next_chroma(u_plane, v_plane, u, v);
      keep_row(u, v, 0);
      if (row_count == 2) {
        keep_row(u + image.chroma_row_bytes, v + image.chroma_row_bytes, 1);
        slots[1][1] = 1;
      }
    }
    const std::uint8_t* luma = y_.next(y_plane);
    for (int r = 0; r < row_count; ++r) {
      run_image_row(1, luma + r * image.luma_row_bytes, r, slots[r], nullptr,
                    context);
    }
    if (sink_.failed()) {
      return sink_.failure();
    }
  }
  return plane_read_report{y_.shortfall(), u_.shortfall(), v_.shortfall()};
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

result<plane_read_report> convert_planes(conversion_workspace& w,
                                         std::FILE* y_plane,
                                         std::FILE* u_plane,
                                         std::FILE* v_plane,
                                         const conversion& how) {
  const image_geometry& image = w.image_;
  const stage_context context{
      image,
      how,
      w.path_,
      taps_across(image.form.chroma, image.form.filter, image.form.siting),
      {taps_down(image.form.chroma, image.form.filter, image.form.siting, 0),
       taps_down(image.form.chroma, image.form.filter, image.form.siting, 1)},
      reinterpret_cast<std::int32_t*>(w.scratch_.get()),
      &hdr_stages_for(w.path_)};
  // Declared before the conversion and ended after it: every block asked
  // for is read before the readers go.
  read_ahead ahead;
  w.start_reading_ahead(ahead, y_plane, u_plane, v_plane);
  if (w.plan_.first().rate == stage_rate::row_pair) {
    return w.run_pairs(y_plane, u_plane, v_plane, context);
  }
  return w.run_rows(y_plane, u_plane, v_plane, context);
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

}  // namespace planejoin
