#include "lib/pipeline/convert_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/pipeline/band_workers.hpp"
#include "lib/pipeline/row_layout.hpp"
#include "lib/sinks/pixel.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/source/chroma_split.hpp"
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

// An SDR picture of HDR planes costs some times the conversion of the
// planes, most of it in the stages that follow the reading: its rows go in
// bands that threads convert (up to three, beside the conversion's own,
// which reads and writes the bands), each band some row pairs a thread,
// where there is more
// than one processor and the image is large enough to pay for the threads
// (some tens of microseconds to start). What a band holds costs memory of
// a few rows a side, whatever the height.
constexpr int most_band_sides = 4;
constexpr int band_pairs_a_side = 2;
constexpr std::uint64_t least_banded_pixels = std::uint64_t{1} << 19;

// The image rows of a band of `items`.
int band_rows(int items, const pipeline_plan& plan) {
  return plan.first().rate == stage_rate::row_pair ? 2 * items : items;
}

// The largest piece of image the pipeline puts into the sink at once: a
// whole row pair of packed bytes, or a packed piece of a row of records
// (bands are handed to it as they stand).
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

conversion_workspace::band_setting conversion_workspace::band_setting_of(
    const image_geometry& image,
    const pipeline_plan& plan) {
  // Bands of as many items as a band_job holds.
  static_assert(2 * most_band_sides * band_pairs_a_side == most_band_items);
  if (!image.form.sdr_picture ||
      std::uint64_t{static_cast<std::uint32_t>(image.columns)} *
              static_cast<std::uint32_t>(image.rows) <
          least_banded_pixels) {
    return {0, 1};
  }
  const int processors = processor_count();
  if (processors < 2) {
    return {0, 1};
  }
  const int sides = std::min(processors, most_band_sides);
  // The threads convert; the conversion's own side reads and writes.
  // Row pairs where the first stage takes pairs, image rows otherwise.
  const bool pairs = plan.first().rate == stage_rate::row_pair;
  return {sides * band_pairs_a_side * (pairs ? 1 : 2), sides};
}

conversion_workspace::conversion_workspace(const image_geometry& image,
                                           const conversion_path& path,
                                           std::FILE* out,
                                           plane_reading reading)
    : reader_blocks_(reader_blocks(image, reading)),
      image_(image),
      path_(path),
      plan_(plan_for(image, path)),
      band_(band_setting_of(image, plan_)),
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
      u_(chroma_reader_unit(image, 0),
         chroma_reader_units(image, 0),
         chroma_reader_extent(image, 0),
         neutral_chroma(image.form.sample_bits),
         chroma_read_block,
         image.form.sample_bits,
         image.form.high_bits,
         reader_blocks_),
      v_(chroma_reader_unit(image, 1),
         chroma_reader_units(image, 1),
         chroma_reader_extent(image, 1),
         neutral_chroma(image.form.sample_bits),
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
  between_bytes_ = offset;
  // In bands, a ring of the chroma rows every row of two bands takes (the
  // one converted and the one read meanwhile; one row each side where the
  // chroma is halved down).
  if (band_.items > 0 && plan_.first().rate == stage_rate::chroma_row) {
    band_slots_ = static_cast<std::size_t>(
        halves_rows(image.form.chroma) ? band_.items + 3 : 2 * band_.items);
  }
}

std::uint8_t* conversion_workspace::slot(int slot) {
  return ring_.get() + static_cast<std::size_t>(slot) * slot_bytes_;
}

std::uint8_t* conversion_workspace::between(int step, int phase) {
  return between_.get() + between_offsets_[step][phase];
}

std::size_t conversion_workspace::band_samples_bytes() const {
  if (band_.items == 0 || image_.pairs == 0) {
    return 0;
  }
  // Two of each: the band converted and the one read meanwhile.
  return 2 * (band_input_bytes() + band_output_bytes());
}

std::size_t conversion_workspace::band_input_bytes() const {
  const std::size_t items = static_cast<std::size_t>(band_.items);
  if (plan_.first().rate == stage_rate::row_pair) {
    return items * (2 * image_.luma_row_bytes + 2 * image_.chroma_unit_bytes);
  }
  return items * image_.luma_row_bytes;
}

std::size_t conversion_workspace::band_output_bytes() const {
  return static_cast<std::size_t>(band_rows(band_.items, plan_)) *
         image_.output_row_bytes;
}

status conversion_workspace::reserve() {
  const image_geometry& image = image_;
  const std::size_t between_total = between_bytes_;
  const std::size_t ring_total =
      (band_slots_ > 0 ? band_slots_
                       : static_cast<std::size_t>(ring_slots(image))) *
      slot_bytes_;
  const std::size_t band_total = band_samples_bytes();
  const std::size_t scratch_total = scratch_bytes_of(image, plan_);
  const bool rows = image.pairs > 0;
  // All of it, checked against the memory the system reports before any
  // is asked for: rows too wide for this machine fail with "out of memory"
  // instead of getting the process killed as they fill.
  const std::uint64_t need =
      plane_reader::storage(2 * image.luma_row_bytes, image.pairs,
                            luma_read_block, reader_blocks_) +
      plane_reader::storage(chroma_reader_unit(image, 0),
                            chroma_reader_units(image, 0), chroma_read_block,
                            reader_blocks_) +
      plane_reader::storage(chroma_reader_unit(image, 1),
                            chroma_reader_units(image, 1), chroma_read_block,
                            reader_blocks_) +
      (chroma_interleaved(image) ? 2 * std::uint64_t{image.chroma_unit_bytes}
                                 : 0) +
      ppm_sink::storage(largest_piece(image, plan_), image.image_bytes) +
      widened_bytes(image, plan_) +
      (rows ? std::uint64_t{between_total} * band_.sides + ring_total +
                  scratch_total + band_total
            : 0);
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
  if (rows && chroma_interleaved(image)) {
    PLANEJOIN_TRY(take(split_, 2 * image.chroma_unit_bytes));
  }
  if (const std::uint64_t bytes = widened_bytes(image, plan_); bytes > 0) {
    PLANEJOIN_TRY(take(widened_, static_cast<std::size_t>(bytes)));
  }
  if (rows && between_total > 0) {
    PLANEJOIN_TRY(take(between_, between_total * band_.sides));
  }
  if (rows && band_total > 0) {
    PLANEJOIN_TRY(take(band_samples_, band_total));
    workers_ = std::make_unique<band_workers>(band_.sides - 1);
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

void conversion_workspace::next_chroma(std::FILE* u_plane,
                                       std::FILE* v_plane,
                                       const std::uint8_t*& u,
                                       const std::uint8_t*& v) {
  u = u_.next(u_plane);
  if (chroma_interleaved(image_)) {
    split_chroma_unit(image_, u, split_.get(), u, v);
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
                                         const void* const around[3],
                                         const void* in,
                                         const stage_context& context,
                                         std::uint8_t* rows,
                                         std::uint8_t* to) {
  for (int i = first; i < plan_.count; ++i) {
    const stage& s = *plan_.steps[i];
    const bool to_sink = i + 1 == plan_.count && s.gives == row_format::packed;
    image_row row{luma, phase, {}, in, nullptr};
    if (i == first && around != nullptr) {
      for (int k = 0; k < 3; ++k) {
        row.around[k] = around[k];
      }
    }
    if (to_sink && to != nullptr) {
      row.out = to;
      s.run_row(context, row);
      return;
    }
    if (to_sink) {
      const std::size_t bytes = image_.output_row_bytes;
      row.out = sink_.room(bytes);
      s.run_row(context, row);
      sink_.put(bytes);
      return;
    }
    row.out = rows != nullptr ? rows + between_offsets_[i][0] : between(i);
    s.run_row(context, row);
    in = row.out;
  }
  put_row(in);
}

// The input and image rows of band `which` (0 or 1).
std::uint8_t* conversion_workspace::band_input(int which) {
  return band_samples_.get() +
         static_cast<std::size_t>(which) * band_input_bytes();
}
std::uint8_t* conversion_workspace::band_output(int which) {
  return band_samples_.get() + 2 * band_input_bytes() +
         static_cast<std::size_t>(which) * band_output_bytes();
}

// Bands go two at a time: the threads convert one while this side reads
// the next into the other's storage and hands the last to the sink; the
// sink takes them in order, as a row at a time would.
result<plane_read_report> conversion_workspace::run_pair_bands(
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    const stage_context& context) {
  const image_geometry& image = image_;
  const std::size_t luma_bytes = image.luma_row_bytes;
  const std::size_t chroma_bytes = image.chroma_unit_bytes;
  const std::size_t pair_bytes = 2 * luma_bytes + 2 * chroma_bytes;
  const std::size_t row_bytes = image.output_row_bytes;
  const chroma_layout layout = image.form.chroma;
  const bool unshared = !halves_rows(layout);
  band_job* const jobs = band_jobs_;
  const auto convert = [](void* j, int side, int item) {
    const band_job& b = *static_cast<const band_job*>(j);
    conversion_workspace& w = *b.workspace;
    const band_item& it = b.items[item];
    std::uint8_t* rows = w.between_.get() + side * w.between_bytes_;
    std::uint8_t* pair_rows[2] = {rows + w.between_offsets_[0][0],
                                  rows + w.between_offsets_[0][1]};
    w.plan_.first().run_pair(
        *b.context, {it.samples, it.row_count, {pair_rows[0], pair_rows[1]}});
    for (int r = 0; r < it.row_count; ++r) {
      w.run_image_row(1, r == 0 ? it.samples.luma_top : it.samples.luma_bottom,
                      r, nullptr, pair_rows[r], *b.context, rows,
                      it.out + r * w.image_.output_row_bytes);
    }
  };
  held_band held;  // the band converted, to hand on
  int which = 0;
  for (std::uint64_t pair = 0; pair < image.pairs; which = 1 - which) {
    band_job& job = jobs[which];
    job.workspace = this;
    job.context = &context;
    const int count = static_cast<int>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(band_.items), image.pairs - pair));
    std::uint8_t* out = band_output(which);
    std::size_t at = 0;
    for (int k = 0; k < count; ++k) {
      // The pair's samples, copied out of the readers' rings (which the
      // next pairs' reads reuse).
      band_item& it = job.items[k];
      const bool single = pair + 1 == image.pairs && image.single_last_row;
      const int row_count = single ? 1 : 2;
      std::uint8_t* copy =
          band_input(which) + static_cast<std::size_t>(k) * pair_bytes;
      const std::uint8_t* luma = y_.next(y_plane);
      const std::uint8_t* u = nullptr;
      const std::uint8_t* v = nullptr;
      next_chroma(u_plane, v_plane, u, v);
      std::memcpy(copy, luma, row_count * luma_bytes);
      std::uint8_t* cu = copy + 2 * luma_bytes;
      std::uint8_t* cv = cu + chroma_bytes;
      std::memcpy(cu, u, chroma_bytes);
      std::memcpy(cv, v, chroma_bytes);
      const std::size_t below = row_count == 2 ? image.chroma_row_bytes : 0;
      it.samples = {copy,
                    row_count == 2 ? copy + luma_bytes : copy,
                    cu,
                    cv,
                    layout,
                    unshared ? cu + below : nullptr,
                    unshared ? cv + below : nullptr};
      it.row_count = row_count;
      it.out = out + at;
      at += row_count * row_bytes;
      ++pair;
    }
    if (!hand_on_band(convert, &job, count, which, at, held)) {
      return sink_.failure();
    }
  }
  return finish_bands(held);
}

// As run_rows, in bands as run_pair_bands: a band's chroma rows kept by the
// first stage into a ring that holds those of two bands (and one row each
// side where the chroma is halved down), its luma rows copied, then each
// image row converted by the side that takes it.
result<plane_read_report> conversion_workspace::run_row_bands(
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    const stage_context& context) {
  const image_geometry& image = image_;
  const stage& keep = plan_.first();
  const std::size_t slots = band_slots_;
  const auto keep_row = [&](const std::uint8_t* u, const std::uint8_t* v,
                            std::size_t into) {
    keep.run_chroma(context, {u, v, slot(static_cast<int>(into % slots))});
  };
  const bool down = halves_rows(image.form.chroma);
  const std::size_t luma_bytes = image.luma_row_bytes;
  const std::size_t row_bytes = image.output_row_bytes;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  if (down && image.pairs > 0) {
    next_chroma(u_plane, v_plane, u, v);
    keep_row(u, v, 0);
  }
  band_job* const jobs = band_jobs_;
  const auto convert = [](void* j, int side, int item) {
    const band_job& b = *static_cast<const band_job*>(j);
    conversion_workspace& w = *b.workspace;
    const band_item& it = b.items[item];
    w.run_image_row(1, it.samples.luma_top, it.phase, it.around, nullptr,
                    *b.context, w.between_.get() + side * w.between_bytes_,
                    it.out);
  };
  const std::uint64_t band_pairs = static_cast<std::uint64_t>(band_.items) / 2;
  held_band held;
  int which = 0;
  for (std::uint64_t first = 0; first < image.pairs; which = 1 - which) {
    band_job& job = jobs[which];
    job.workspace = this;
    job.context = &context;
    const std::uint64_t count =
        std::min<std::uint64_t>(band_pairs, image.pairs - first);
    std::uint8_t* out = band_output(which);
    int rows = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t pair = first + k;
      const int row_count =
          pair + 1 == image.pairs && image.single_last_row ? 1 : 2;
      std::size_t at_row[2][3] = {};
      if (down) {
        // The chroma row after this pair's, read ahead.
        if (pair + 1 < image.pairs) {
          next_chroma(u_plane, v_plane, u, v);
          keep_row(u, v, pair + 1);
        }
        const std::uint64_t before = pair > 0 ? pair - 1 : 0;
        const std::uint64_t after = pair + 1 < image.pairs ? pair + 1 : pair;
        for (auto& row : at_row) {
          row[0] = before % slots;
          row[1] = pair % slots;
          row[2] = after % slots;
        }
      } else {
        // Each image row its own chroma row, in the band's half of the
        // ring.
        const std::size_t base = static_cast<std::size_t>(which) *
                                     static_cast<std::size_t>(band_.items) +
                                 2 * k;
        next_chroma(u_plane, v_plane, u, v);
        keep_row(u, v, base);
        at_row[0][0] = at_row[0][1] = at_row[0][2] = base;
        if (row_count == 2) {
          keep_row(u + image.chroma_row_bytes, v + image.chroma_row_bytes,
                   base + 1);
          at_row[1][1] = base + 1;
        }
      }
      const std::uint8_t* luma = y_.next(y_plane);
      for (int r = 0; r < row_count; ++r) {
        band_item& it = job.items[rows];
        std::uint8_t* copy =
            band_input(which) + static_cast<std::size_t>(rows) * luma_bytes;
        std::memcpy(copy, luma + r * luma_bytes, luma_bytes);
        it.samples.luma_top = copy;
        it.phase = r;
        for (int a = 0; a < 3; ++a) {
          it.around[a] = slot(static_cast<int>(at_row[r][a]));
        }
        it.out = out + static_cast<std::size_t>(rows) * row_bytes;
        ++rows;
      }
    }
    if (!hand_on_band(convert, &job, rows, which,
                      static_cast<std::size_t>(rows) * row_bytes, held)) {
      return sink_.failure();
    }
    first += count;
  }
  return finish_bands(held);
}

bool conversion_workspace::hand_on_band(void (*convert)(void*, int, int),
                                        void* job,
                                        int items,
                                        int which,
                                        std::size_t bytes,
                                        held_band& held) {
  workers_->post(convert, job, items);
  if (held.bytes > 0) {
    sink_.pass(band_output(held.which), held.bytes);
  }
  held = {which, bytes};
  if (sink_.failed()) {
    workers_->wait();
    return false;
  }
  return true;
}

result<plane_read_report> conversion_workspace::finish_bands(
    const held_band& held) {
  workers_->wait();
  if (held.bytes > 0) {
    sink_.pass(band_output(held.which), held.bytes);
  }
  if (sink_.failed()) {
    return sink_.failure();
  }
  return plane_read_report{y_.shortfall(), u_.shortfall(), v_.shortfall()};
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
      const void* const around[3] = {slot(slots[r][0]), slot(slots[r][1]),
                                     slot(slots[r][2])};
      run_image_row(1, luma + r * image.luma_row_bytes, r, around, nullptr,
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
  if (chroma_reader_units(image_, 0) > 0) {
    readers[count] = &u_;
    planes[count++] = u_plane;
  }
  if (chroma_reader_units(image_, 1) > 0) {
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
  const bool pairs = w.plan_.first().rate == stage_rate::row_pair;
  if (w.workers_ != nullptr) {
    return pairs ? w.run_pair_bands(y_plane, u_plane, v_plane, context)
                 : w.run_row_bands(y_plane, u_plane, v_plane, context);
  }
  if (pairs) {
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
