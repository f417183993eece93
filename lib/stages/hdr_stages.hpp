#ifndef PLANEJOIN_LIB_STAGES_HDR_STAGES_HPP
#define PLANEJOIN_LIB_STAGES_HDR_STAGES_HPP

// The stages that make an SDR picture of HDR planes (hdr_numbers.hpp gives
// the steps), each a scalar reference in double precision here and a
// vector form in lib/kernels/hdr_stages.cpp, which the tests hold to it:
//
//   signal_of_samples: one image row's luma and chroma samples (nearest
//     chroma) into R'G'B', limited to 0..1;
//   signal_of_terms: the same from the deep conversion's terms of
//     interpolated chroma (after terms_across), mixed down as
//     interpolated_row mixes them;
//   tone_map: R'G'B' into display light, tone-mapped, in BT.709's
//     primaries, limited to 0..white, in cd/m²;
//   encode: the light divided by white, through the sRGB curve, rounded at
//     the image's depth and packed (a byte a component, or two, most
//     significant first).
//
// The rows between them are three planes, R, G and B, of floats, or of
// doubles where the numbers say `wide`; the vector forms may read and
// write whole vectors past a row's end up to hdr_row_padding elements.

#include <cstdint>

#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/hdr_numbers.hpp"

namespace planejoin {

struct conversion_path;

inline constexpr std::int32_t hdr_row_padding = 128;

struct hdr_rows {
  void* red;
  void* green;
  void* blue;
};

struct const_hdr_rows {
  const void* red;
  const void* green;
  const void* blue;
};

// `columns` pixels of luma samples and their chroma (a sample for two
// pixels where `chroma_shift` is 1, for each where it is 0), one byte each
// or two (least significant first).
using hdr_signal_stage = void(const std::uint8_t* luma,
                              const std::uint8_t* u,
                              const std::uint8_t* v,
                              std::int32_t sample_bytes,
                              std::int32_t columns,
                              std::int32_t chroma_shift,
                              const hdr_numbers& n,
                              const hdr_rows& out);

// As interpolated_row takes its rows and taps (the deep numbers' terms).
using hdr_terms_stage = void(const std::uint8_t* luma,
                             std::int32_t sample_bytes,
                             std::int32_t columns,
                             const const_term_row rows[3],
                             const chroma_taps& taps,
                             const deep_numbers& terms,
                             const hdr_numbers& n,
                             const hdr_rows& out);

using hdr_tone_stage = void(const const_hdr_rows& in,
                            std::int32_t columns,
                            const hdr_numbers& n,
                            const hdr_rows& out);

// 3 * columns components into `out`, and nothing past them.
using hdr_encode_stage = void(const const_hdr_rows& in,
                              std::int32_t columns,
                              const hdr_numbers& n,
                              std::uint8_t* out);

struct hdr_stages {
  hdr_signal_stage* signal_of_samples;
  hdr_terms_stage* signal_of_terms;
  hdr_tone_stage* tone_map;
  hdr_encode_stage* encode;
};

// The scalar references.
hdr_signal_stage hdr_signal_of_samples_records;
hdr_terms_stage hdr_signal_of_terms_records;
hdr_tone_stage hdr_tone_map_records;
hdr_encode_stage hdr_encode_records;

inline constexpr hdr_stages hdr_records_stages{
    hdr_signal_of_samples_records, hdr_signal_of_terms_records,
    hdr_tone_map_records, hdr_encode_records};

// The forms of `path`: its target's vector forms, or the references on the
// records path (and where the build has no vector kernels).
const hdr_stages& hdr_stages_for(const conversion_path& path);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_HDR_STAGES_HPP
