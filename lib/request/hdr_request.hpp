#ifndef PLANEJOIN_LIB_REQUEST_HDR_REQUEST_HPP
#define PLANEJOIN_LIB_REQUEST_HDR_REQUEST_HPP

// What a conversion of HDR planes is asked for: the transfer function the
// samples carry, the source's primaries, how the light is brought into an
// SDR picture (or kept, as an HDR still), and what the source says of its
// light. Nothing here is HDR unless `transfer` says so: planes carry no
// tag, and a run without it converts as it always has.

#include <cstdint>
#include <optional>
#include <string_view>

namespace planejoin {

// The transfer function of the samples: bt709 is the SDR curve, which the
// conversion leaves as it is (no transfer conversion at all).
enum class transfer_function : std::uint8_t { bt709, pq, hlg };

// The source's primaries; all with D65's white.
enum class colour_primaries : std::uint8_t { bt709, bt2020, p3 };

// How the light becomes a picture: BT.2390's curve from the source's peak
// down to SDR white, light above SDR white clipped, or none (R'G'B' kept
// as it is, tagged, as an HDR still).
enum class tone_mapping : std::uint8_t { bt2390, clip, none };

// The names each takes, as --transfer, --primaries and --tone-map take
// them: the program's own first, then ffprobe's (color_transfer,
// color_primaries). ffprobe's SDR curves that equal BT.709's are bt709.
struct transfer_name {
  const char* name;
  transfer_function transfer;
};
inline constexpr transfer_name transfer_names[] = {
    {"pq", transfer_function::pq},
    {"hlg", transfer_function::hlg},
    {"bt709", transfer_function::bt709},
    {"smpte2084", transfer_function::pq},
    {"arib-std-b67", transfer_function::hlg},
    {"smpte170m", transfer_function::bt709},
    {"bt2020-10", transfer_function::bt709},
    {"bt2020-12", transfer_function::bt709},
};

struct primaries_name {
  const char* name;
  colour_primaries primaries;
};
inline constexpr primaries_name primaries_names[] = {
    {"bt2020", colour_primaries::bt2020},
    {"bt709", colour_primaries::bt709},
    {"p3", colour_primaries::p3},
    {"smpte432", colour_primaries::p3},
};

struct tone_mapping_name {
  const char* name;
  tone_mapping tone;
};
inline constexpr tone_mapping_name tone_mapping_names[] = {
    {"bt2390", tone_mapping::bt2390},
    {"clip", tone_mapping::clip},
    {"none", tone_mapping::none},
};
static_assert(tone_mapping_names[0].tone == tone_mapping::bt2390 &&
                  tone_mapping_names[1].tone == tone_mapping::clip &&
                  tone_mapping_names[2].tone == tone_mapping::none,
              "the names stand in the order of the values");

// A chromaticity as encoders take it (their master-display option) and PNG's
// mDCV holds it: x and y in units of 0.00002.
struct chromaticity_units {
  std::uint16_t x;
  std::uint16_t y;
};

// The display the content was mastered on: its primaries and white, and
// its largest and least luminance in units of 0.0001 cd/m².
struct mastering_display {
  chromaticity_units green;
  chromaticity_units blue;
  chromaticity_units red;
  chromaticity_units white;
  std::uint32_t max_luminance;
  std::uint32_t min_luminance;
};

// The content's light, in cd/m²: the brightest pixel's (MaxCLL) and the
// brightest frame's mean (MaxFALL); 0 for unknown.
struct content_light {
  std::uint32_t max_cll;
  std::uint32_t max_fall;
};

struct hdr_request {
  transfer_function transfer = transfer_function::bt709;
  std::optional<colour_primaries> primaries;  // BT.2020 where not given
  tone_mapping tone = tone_mapping::bt2390;
  std::optional<double> peak;       // cd/m²; see peak_of
  std::optional<double> sdr_white;  // cd/m²; 203 where not given
  std::optional<content_light> light;
  std::optional<mastering_display> mastering;

  // Whether the samples are HDR: a transfer function to convert from.
  bool asked() const { return transfer != transfer_function::bt709; }
  // Whether anything but the transfer function was given.
  bool anything_beside() const {
    return primaries || tone != tone_mapping::bt2390 || peak || sdr_white ||
           light || mastering;
  }
};

// BT.2408's HDR reference white, SDR white where none is given.
inline constexpr double reference_white = 203;
// The source's peak where nothing says it.
inline constexpr double unknown_peak = 1000;

// The source's peak in cd/m²: --peak, else MaxCLL (where known), else the
// mastering display's largest luminance, else 1000.
double peak_of(const hdr_request& request);
double sdr_white_of(const hdr_request& request);
colour_primaries primaries_of(const hdr_request& request);

// The values of --peak and --sdr-white: a luminance in cd/m² from 1 to
// 10000, digits with a fraction after a point if wanted (203, 0.5 is
// refused, 1000.5).
std::optional<double> read_luminance(std::string_view text);

// --content-light=MAXCLL[,MAXFALL]: whole cd/m², 0 to 65535 each.
std::optional<content_light> read_content_light(std::string_view text);

// --mastering-display=G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min), as encoders take
// it: x and y in 0.00002 (0 to 50000), the luminances in 0.0001 cd/m², the
// largest above the least.
std::optional<mastering_display> read_mastering_display(std::string_view text);

// The H.273 code points PNG's cICP chunk carries: primaries (1 BT.709, 9
// BT.2020, 12 P3-D65) and transfer (16 PQ, 18 HLG).
std::uint8_t primaries_code(colour_primaries primaries);
std::uint8_t transfer_code(transfer_function transfer);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_REQUEST_HDR_REQUEST_HPP
