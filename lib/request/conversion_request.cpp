#include "lib/request/conversion_request.hpp"

namespace planejoin {

bool studio_range_of(const conversion_request& d, bool otherwise) {
  if (d.studio_operand != nullptr) {
    return true;
  }
  return d.range_studio.value_or(otherwise);
}

void settle_conversion(conversion_request& d,
                       const plane_format& format,
                       bool studio_otherwise,
                       std::optional<chroma_siting> siting_otherwise) {
  d.format = &format;
  d.form.chroma = format.chroma;
  d.form.sample_bits = format.bits;
  d.form.order = format.order;
  d.form.high_bits = format.high_bits;
  d.form.output_bits = d.output_bits != 0 ? d.output_bits : format.bits;
  // Chroma of its own for every pixel has nothing to interpolate: the
  // filter asked for changes nothing there.
  const bool subsampled =
      halves_columns(format.chroma) || halves_rows(format.chroma);
  const chroma_filter filter = subsampled ? d.filter : chroma_filter::nearest;
  d.form.filter = filter;
  d.form.siting =
      d.siting.value_or(siting_otherwise.value_or(chroma_siting::left));
  const bool studio = studio_range_of(d, studio_otherwise);
  d.how = filter == chroma_filter::nearest
              ? conversion_at_depth(d.matrix, studio, d.form.sample_bits,
                                    d.form.output_bits)
              : interpolating_conversion(d.matrix, studio, d.form.sample_bits,
                                         d.form.output_bits, d.form.chroma);
}

}  // namespace planejoin
