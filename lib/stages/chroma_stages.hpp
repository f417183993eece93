#ifndef PLANEJOIN_LIB_STAGES_CHROMA_STAGES_HPP
#define PLANEJOIN_LIB_STAGES_CHROMA_STAGES_HPP

// Interpolated chroma as row stages, each a scalar reference here and a
// vector form in lib/kernels/chroma_stages.cpp that the tests hold to it
// byte for byte. 8-bit samples subsampled across into an 8-bit image mix
// the samples themselves in 16-bit lanes, exact in 16ths:
//
//   chroma_down: the chroma rows around an image row are mixed down with
//     the siting's taps into a row of samples in quarters, centred;
//   interpolated_byte_row: that row's samples (U and V) are mixed across
//     into each pixel's, in 16ths, and converted with the luma as deeper
//     samples (deep_byte_numbers with interpolated_fraction_bits; green
//     the sum of two rounded terms rather than one term of two weights,
//     which costs a few hundredths of a percent of components their
//     rounding and saves a widening multiply), packed as R, G, B bytes.
//
// Every other form mixes the conversion's terms in 32-bit lanes:
//
//   terms_across: a row of chroma samples (U and V) becomes the
//     conversion's three chroma terms for every pixel of the image's row,
//     interpolated across between the samples with the siting's taps;
//   interpolated_row: the term rows around an image row are mixed down
//     with the siting's taps, added to the row's luma terms, cut to whole
//     levels once and packed as R, G, B components.
//
// The terms are those of the deep conversion (deep_numbers: 2^-K levels,
// its bias included). The conversion is linear in the chroma, so terms
// interpolated between samples are, within a unit of 2^-K, the terms of
// the interpolated chroma; each mixing step rounds to 2^-K, and the one
// cut to whole levels comes last. Every sum stays within 32 bits: a term
// with its bias is below 2^28.2 in size, and the taps sum to 4.

#include <cstdint>

#include "lib/form/chroma_siting.hpp"
#include "lib/form/plane_format.hpp"
#include "lib/stages/conversion.hpp"

namespace planejoin {

// A row of terms, one of each a pixel.
struct term_row {
  std::int32_t* red;
  std::int32_t* green;
  std::int32_t* blue;
};

struct const_term_row {
  const std::int32_t* red;
  const std::int32_t* green;
  const std::int32_t* blue;
};

// The taps across for the two places a pixel has in its block (or one
// where the chroma is not subsampled across: shift 0).
struct across_taps {
  std::int32_t shift;
  chroma_taps phase[2];
};

// Room the vector forms may write past the end of a row of terms or read
// past the end of their scratch: each row of a stage is this many terms
// longer than the image's.
inline constexpr std::int32_t term_row_padding = 128;

// terms_across: `chroma_columns` samples of U and of V (one byte each, or
// two, least significant first) into `columns` pixels' terms. `scratch`
// holds 3 * (chroma_columns + 2 + term_row_padding) terms.
using terms_across_stage = void(const std::uint8_t* u,
                                const std::uint8_t* v,
                                std::int32_t sample_bytes,
                                std::int32_t chroma_columns,
                                std::int32_t columns,
                                const across_taps& taps,
                                const deep_numbers& n,
                                std::int32_t* scratch,
                                const term_row& out);

// interpolated_row: `columns` luma samples (one byte each, or two) and the
// terms mixed from `rows` (before, at, after the row) with `taps` (a row
// whose tap is 0 is not read, and may be null) into `columns` pixels of 3
// components, one byte each, or two where the image is deeper than 8 bits,
// most significant first.
using interpolated_row_stage = void(const std::uint8_t* luma,
                                    std::int32_t sample_bytes,
                                    std::int32_t columns,
                                    const const_term_row rows[3],
                                    const chroma_taps& taps,
                                    const deep_numbers& n,
                                    std::uint8_t* out);

// Rows of mixed-down chroma have one sample of room before their first and
// this many after their last; rows of chroma samples that chroma_down reads
// have as many after theirs, so the vector forms may read and write whole
// vectors past the row.
inline constexpr std::int32_t mixed_row_padding = 160;

// The centre of 8-bit chroma mixed down, in quarters.
inline constexpr std::int32_t mixed_centre = 4 * 128;

// chroma_down: `chroma_columns` 8-bit samples of the rows before, at and
// after an image row's (a row whose tap is 0 is not read, and may be null)
// mixed with `taps` into out[0..chroma_columns), in quarters, less the
// centre (mixed_centre); the edge samples are repeated at out[-1] and
// out[chroma_columns].
using chroma_down_stage = void(const std::uint8_t* const rows[3],
                               std::int32_t chroma_columns,
                               const chroma_taps& taps,
                               std::int16_t* out);

// interpolated_byte_row: `columns` 8-bit luma samples and the mixed-down U
// and V rows (as chroma_down leaves them) mixed across with `taps` (whose
// shift is 1) into `columns` pixels of 3 bytes.
using interpolated_byte_row_stage = void(const std::uint8_t* luma,
                                         std::int32_t columns,
                                         const std::int16_t* u,
                                         const std::int16_t* v,
                                         const across_taps& taps,
                                         const deep_byte_numbers& n,
                                         std::uint8_t* out);

struct interpolation_stages {
  terms_across_stage* terms_across;
  interpolated_row_stage* interpolated_row;
  chroma_down_stage* chroma_down;
  interpolated_byte_row_stage* interpolated_byte_row;
};

// The scalar references.
terms_across_stage terms_across_records;
interpolated_row_stage interpolated_row_records;
chroma_down_stage chroma_down_records;
interpolated_byte_row_stage interpolated_byte_row_records;

inline constexpr interpolation_stages records_stages{
    terms_across_records, interpolated_row_records, chroma_down_records,
    interpolated_byte_row_records};

// The taps of a layout and siting: across (by the pixel's column) and down
// (by the image row's place in its pair), bilinear where the chroma is
// subsampled and `filter` says so, each pixel's own sample otherwise.
across_taps taps_across(chroma_layout layout,
                        chroma_filter filter,
                        chroma_siting siting);
chroma_taps taps_down(chroma_layout layout,
                      chroma_filter filter,
                      chroma_siting siting,
                      std::int32_t phase);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_CHROMA_STAGES_HPP
