/*
 * Works out the size in bytes of each row, plane and image from a width, height, layout and form,
 * and refuses sizes that do not fit. measure_image does the arithmetic through two helpers that
 * hand on an empty optional where a product overflows, and checks them all together at the end.
 * geometry_of wraps it for callers that need an error to report, and frame_bytes_of adds up the
 * planes of a geometry already measured.
 */
#include "lib/form/image_geometry.hpp"

#include <cstdio>

namespace planejoin {

namespace {

// a * b, or nothing where it does not fit 64 bits.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t p = 0;
  if (__builtin_mul_overflow(a, b, &p)) {
    return std::nullopt;
  }
  return p;
}

// A count this machine must hold in size_t (a row pair's storage).
std::optional<std::size_t> in_size_t(std::optional<std::uint64_t> bytes) {
  // An empty input stays empty, so a product can be passed in unchecked.
  if (!bytes || *bytes > SIZE_MAX) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(*bytes);
}

}  // namespace

std::optional<image_geometry> measure_image(std::int32_t width,
                                            std::int32_t height,
                                            plane_layout layout,
                                            const image_form& form) {
  const bool keep = layout == plane_layout::keep;
  const bool half_columns = halves_columns(form.chroma);
  const bool half_rows = halves_rows(form.chroma);
  image_geometry g{};
  // Clearing the lowest bit rounds down to even: a cropped width of 7 becomes 6, and one of 1
  // becomes 0.
  g.columns = keep || !half_columns ? width : width & ~1;
  g.rows = keep || !half_rows ? height : height & ~1;
  g.form = form;
  const auto columns = static_cast<std::uint64_t>(g.columns);
  const auto rows = static_cast<std::uint64_t>(g.rows);
  const auto sample =
      static_cast<std::uint64_t>(sample_bytes(form.sample_bits));
  const auto component =
      static_cast<std::uint64_t>(sample_bytes(form.output_bits));
  // Five rows make three pairs, the last with a single row.
  g.pairs = (rows + 1) / 2;
  g.single_last_row = rows % 2 != 0;
  // Rounded up for the keep layout: 7 columns take 4 chroma samples.
  const std::uint64_t chroma_columns =
      half_columns ? (columns + 1) / 2 : columns;
  const auto luma_row = in_size_t(product(sample, columns));
  const auto chroma_row = in_size_t(product(sample, chroma_columns));
  const auto output_row = in_size_t(product(3 * component, columns));
  // Two luma rows, a pair's chroma rows and two image rows are handed out
  // at once.
  const auto luma_pair = in_size_t(product(2, luma_row.value_or(0)));
  // A pair of rows shares one chroma row where rows are halved, and otherwise has two.
  const auto chroma_unit =
      in_size_t(product(half_rows ? 1 : 2, chroma_row.value_or(0)));
  const auto output_pair = in_size_t(product(2, output_row.value_or(0)));
  const auto luma_bytes = product(luma_row.value_or(0), rows);
  const auto chroma_bytes =
      product(chroma_row.value_or(0), half_rows ? g.pairs : rows);
  const auto image_bytes = product(output_row.value_or(0), rows);
  if (!luma_row || !chroma_row || !output_row || !luma_pair || !chroma_unit ||
      !output_pair || !luma_bytes || !chroma_bytes || !image_bytes) {
    return std::nullopt;
  }
  g.luma_row_bytes = *luma_row;
  g.chroma_row_bytes = *chroma_row;
  g.chroma_unit_bytes = *chroma_unit;
  g.luma_bytes = *luma_bytes;
  g.chroma_bytes = *chroma_bytes;
  g.output_row_bytes = *output_row;
  g.image_bytes = *image_bytes;
  return g;
}

std::optional<std::uint64_t> frame_bytes_of(const image_geometry& image) {
  std::uint64_t bytes = 0;
  // Tested before the doubling, which would wrap unnoticed before the checked addition saw it.
  if (image.chroma_bytes > UINT64_MAX / 2 ||
      __builtin_add_overflow(image.luma_bytes, 2 * image.chroma_bytes,
                             &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

result<image_geometry> geometry_of(std::int32_t width,
                                   std::int32_t height,
                                   plane_layout layout,
                                   const image_form& form) {
  const std::optional<image_geometry> g =
      measure_image(width, height, layout, form);
  if (!g) {
    // Four numbers of at most 11 characters each leave the message within 160.
    char text[160];
    std::snprintf(text, sizeof text,
                  "out of memory (a %dx%d image of %d-bit components from "
                  "%d-bit samples takes more than 2^64 bytes)",
                  width, height, form.output_bits, form.sample_bits);
    return error(failure_kind::memory, text);
  }
  return *g;
}

}  // namespace planejoin
