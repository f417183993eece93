/*
 * Settles what a request leaves open into one image form and one conversion, both written back
 * into the request. A value the request gives comes first, then a header's tag, then a default
 * that hangs on video and HDR. The height has to be settled beforehand, as the matrix may be
 * chosen by it.
 */
#include "lib/request/conversion_request.hpp"

#include "lib/stages/hdr_curves.hpp"

namespace planejoin {

bool studio_range_of(const conversion_request& d, bool otherwise) {
  // A studio operand wins even where range_studio holds false.
  if (d.studio_operand != nullptr) {
    return true;
  }
  return d.range_studio.value_or(otherwise);
}

colour_matrix video_matrix_of(std::int32_t rows) {
  return rows >= 720 ? colour_matrix::bt709 : colour_matrix::bt601;
}

void settle_conversion(conversion_request& d,
                       const plane_format& format,
                       std::optional<bool> studio_tag,
                       std::optional<chroma_siting> siting_tag) {
  // Only the address is kept, so the format must outlive the request's use of it.
  d.format = &format;
  d.form.chroma = format.chroma;
  d.form.sample_bits = format.bits;
  d.form.order = format.order;
  d.form.high_bits = format.high_bits;
  const bool hdr = d.hdr.asked();
  const bool picture = hdr && d.hdr.tone != tone_mapping::none;
  // For 10-bit planes this gives 10 without HDR, 8 for a tone-mapped picture and 16 for an HDR
  // still.
  const std::int32_t depth = !hdr ? format.bits : picture ? 8 : 16;
  d.form.output_bits = d.output_bits != 0 ? d.output_bits : depth;
  d.form.sdr_picture = picture;
  // Chroma of its own for every pixel has nothing to interpolate: the
  // filter asked for changes nothing there.
  const bool subsampled =
      halves_columns(format.chroma) || halves_rows(format.chroma);
  const chroma_filter asked = d.filter.value_or(
      d.video ? chroma_filter::bilinear : chroma_filter::nearest);
  const chroma_filter filter = subsampled ? asked : chroma_filter::nearest;
  d.form.filter = filter;
  d.form.siting = d.siting.value_or(siting_tag.value_or(chroma_siting::left));
  // Full-range forms stay full range as video too.
  const bool studio = studio_range_of(
      d, studio_tag.value_or((d.video || hdr) && !format.full_range_only));
  // HDR is asked before video, so the height counts only for video without it.
  const colour_matrix matrix =
      d.matrix.value_or(hdr       ? colour_matrix::bt2020
                        : d.video ? video_matrix_of(d.height.value)
                                  : colour_matrix::classic);
  if (picture) {
    // The signal comes from real-number factors, or from the deep
    // conversion's terms at 16 bits where the chroma is interpolated.
    const matrix_standard& standard = standard_or_bt601(matrix);
    const deep_numbers terms = conversion_detail::deep_form(
        standard, studio, d.form.sample_bits, output_depth_most);
    d.how = {standard.matrix, studio, terms};
    // Set after the assignment above, which replaces the whole of how, hdr included.
    d.how.hdr = settle_hdr(d.hdr, standard, studio, d.form.sample_bits,
                           d.form.output_bits, terms);
    return;
  }
  // The settled filter decides, so planes with full chroma take the first branch even where
  // bilinear was asked for.
  d.how = filter == chroma_filter::nearest
              ? conversion_at_depth(matrix, studio, d.form.sample_bits,
                                    d.form.output_bits)
              : interpolating_conversion(matrix, studio, d.form.sample_bits,
                                         d.form.output_bits, d.form.chroma);
}

}  // namespace planejoin
