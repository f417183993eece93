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
