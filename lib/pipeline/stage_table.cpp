#include "lib/pipeline/stage_table.hpp"

#include <cstring>
#include <variant>

#include "lib/pipeline/row_layout.hpp"
#include "lib/sinks/pixel.hpp"

namespace planejoin {

namespace {

// fused_row_pair: a row pair straight into packed bytes in one vector
// kernel, for the conversions that need nothing between.
void fused_row_pair(const stage_context& c, const pair_rows& rows) {
  c.path.kernel(rows.samples, c.image.columns, c.how,
                static_cast<std::uint8_t*>(rows.out[0]),
                static_cast<std::uint8_t*>(rows.out[1]));
}

// block_records: a row pair into pixel records, block by block.
void block_records(const stage_context& c, const pair_rows& rows) {
  convert_row_pair_records(rows.samples, c.image.columns, c.how,
                           static_cast<pixel*>(rows.out[0]),
                           static_cast<pixel*>(rows.out[1]));
}

// keep_samples: a chroma row's 8-bit U and V copied into a padded slot.
void keep_samples(const stage_context& c, const chroma_row& row) {
  const std::size_t samples = chroma_samples_of(c.image);
  std::memcpy(kept_plane(row.slot, 0, c.image), row.u, samples);
  std::memcpy(kept_plane(row.slot, 1, c.image), row.v, samples);
}

// chroma_down: an image row's U and V mixed down from the kept rows
// around it.
void chroma_down(const stage_context& c, const image_row& row) {
  const auto columns = static_cast<std::int32_t>(chroma_samples_of(c.image));
  for (int plane = 0; plane < 2; ++plane) {
    const std::uint8_t* const rows[3] = {
        kept_plane(row.around[0], plane, c.image),
        kept_plane(row.around[1], plane, c.image),
        kept_plane(row.around[2], plane, c.image)};
    c.path.stages->chroma_down(rows, columns, c.down[row.phase],
                               mixed_plane(row.out, plane, c.image));
  }
}

// interpolated_byte_row: the mixed-down chroma mixed across, converted
// with the luma and packed.
void interpolated_byte_row(const stage_context& c, const image_row& row) {
  c.path.stages->interpolated_byte_row(
      row.luma, c.image.columns, mixed_plane(row.in, 0, c.image),
      mixed_plane(row.in, 1, c.image), c.across,
      std::get<deep_byte_numbers>(c.how.numbers),
      static_cast<std::uint8_t*>(row.out));
}

// terms_across: a chroma row into the conversion's terms across the
// image's width.
void terms_across(const stage_context& c, const chroma_row& row) {
  c.path.stages->terms_across(
      row.u, row.v, sample_bytes(c.image.form.sample_bits),
      static_cast<std::int32_t>(chroma_samples_of(c.image)), c.image.columns,
      c.across, std::get<deep_numbers>(c.how.numbers), c.scratch,
      terms_of(row.slot, c.image));
}

// terms_across's room: three rows of terms of the chroma row with a
// sample of room at each end.
std::size_t across_scratch(const image_geometry& image) {
  return 3 * (chroma_samples_of(image) + 2 + term_row_padding) *
         sizeof(std::int32_t);
}

// interpolated_row: the term rows around an image row mixed down, added
// to its luma terms, cut to whole levels once and packed.
void interpolated_row(const stage_context& c, const image_row& row) {
  const const_term_row rows[3] = {terms_of(row.around[0], c.image),
                                  terms_of(row.around[1], c.image),
                                  terms_of(row.around[2], c.image)};
  c.path.stages->interpolated_row(
      row.luma, sample_bytes(c.image.form.sample_bits), c.image.columns, rows,
      c.down[row.phase], std::get<deep_numbers>(c.how.numbers),
      static_cast<std::uint8_t*>(row.out));
}

// hdr_pair_signal: each image row of a pair into its R'G'B' (nearest
// chroma).
void hdr_pair_signal(const stage_context& c, const pair_rows& rows) {
  const image_geometry& image = c.image;
  const row_pair_buffers& s = rows.samples;
  const std::int32_t shift = shifts_of(image.form.chroma).across;
  const std::int32_t bytes = sample_bytes(image.form.sample_bits);
  for (int r = 0; r < rows.row_count; ++r) {
    const bool own = r == 1 && s.chroma_u_bottom != nullptr;
    c.hdr->signal_of_samples(r == 0 ? s.luma_top : s.luma_bottom,
                             own ? s.chroma_u_bottom : s.chroma_u,
                             own ? s.chroma_v_bottom : s.chroma_v, bytes,
                             image.columns, shift, c.how.hdr,
                             hdr_planes(rows.out[r], image));
  }
}

// hdr_row_signal: the term rows around an image row mixed down and added
// to its luma terms, as R'G'B' (interpolated chroma).
void hdr_row_signal(const stage_context& c, const image_row& row) {
  const const_term_row rows[3] = {terms_of(row.around[0], c.image),
                                  terms_of(row.around[1], c.image),
                                  terms_of(row.around[2], c.image)};
  c.hdr->signal_of_terms(row.luma, sample_bytes(c.image.form.sample_bits),
                         c.image.columns, rows, c.down[row.phase],
                         std::get<deep_numbers>(c.how.numbers), c.how.hdr,
                         hdr_planes(row.out, c.image));
}

// hdr_tone_map: R'G'B' into display light, tone-mapped, in BT.709's
// primaries.
void hdr_tone_map(const stage_context& c, const image_row& row) {
  c.hdr->tone_map(hdr_planes(row.in, c.image), c.image.columns, c.how.hdr,
                  hdr_planes(row.out, c.image));
}

// hdr_encode: the light through the sRGB curve, packed.
void hdr_encode(const stage_context& c, const image_row& row) {
  c.hdr->encode(hdr_planes(row.in, c.image), c.image.columns, c.how.hdr,
                static_cast<std::uint8_t*>(row.out));
}

using f = row_format;
using r = stage_rate;

constexpr stage stages[] = {
    {"fused_row_pair", r::row_pair, f::plane_rows, f::packed, fused_row_pair,
     nullptr, nullptr},
    {"block_records", r::row_pair, f::plane_rows, f::pixel_records,
     block_records, nullptr, nullptr},
    {"keep_samples", r::chroma_row, f::chroma_samples, f::kept_samples, nullptr,
     keep_samples, nullptr},
    {"chroma_down", r::image_row, f::kept_samples, f::mixed_chroma, nullptr,
     nullptr, chroma_down},
    {"interpolated_byte_row", r::image_row, f::mixed_chroma, f::packed, nullptr,
     nullptr, interpolated_byte_row},
    {"terms_across", r::chroma_row, f::chroma_samples, f::chroma_terms, nullptr,
     terms_across, nullptr, across_scratch},
    {"interpolated_row", r::image_row, f::chroma_terms, f::packed, nullptr,
     nullptr, interpolated_row},
    {"hdr_pair_signal", r::row_pair, f::plane_rows, f::hdr_signal,
     hdr_pair_signal, nullptr, nullptr},
    {"hdr_row_signal", r::image_row, f::chroma_terms, f::hdr_signal, nullptr,
     nullptr, hdr_row_signal},
    {"hdr_tone_map", r::image_row, f::hdr_signal, f::hdr_light, nullptr,
     nullptr, hdr_tone_map},
    {"hdr_encode", r::image_row, f::hdr_light, f::packed, nullptr, nullptr,
     hdr_encode},
};

pipeline_plan plan_of(std::initializer_list<const char*> names) {
  pipeline_plan plan;
  for (const char* name : names) {
    plan.steps[plan.count++] = find_stage(name);
  }
  return plan;
}

}  // namespace

std::span<const stage> every_stage() {
  return stages;
}

const stage* find_stage(const char* name) {
  for (const stage& s : stages) {
    if (std::strcmp(s.name, name) == 0) {
      return &s;
    }
  }
  return nullptr;
}

pipeline_plan plan_for(const image_geometry& image,
                       const conversion_path& path) {
  // HDR planes into an SDR picture: the signal, its light, the picture.
  if (image.form.sdr_picture) {
    if (image.form.filter == chroma_filter::nearest) {
      return plan_of({"hdr_pair_signal", "hdr_tone_map", "hdr_encode"});
    }
    return plan_of(
        {"terms_across", "hdr_row_signal", "hdr_tone_map", "hdr_encode"});
  }
  if (image.form.filter == chroma_filter::nearest) {
    // The kernels convert and pack at once; the records path packs its
    // records in the PPM output.
    return plan_of(
        {path.kernel != nullptr ? "fused_row_pair" : "block_records"});
  }
  // Interpolated 8-bit samples are mixed as samples, every other form as
  // the conversion's terms (interpolating_conversion chooses alike).
  const image_form& form = image.form;
  if (interpolates_bytes(form.sample_bits, form.output_bits, form.chroma)) {
    return plan_of({"keep_samples", "chroma_down", "interpolated_byte_row"});
  }
  return plan_of({"terms_across", "interpolated_row"});
}

}  // namespace planejoin
