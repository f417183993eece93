/*
 * Parses the text values of the HDR options into plain numbers, fills in what a request leaves
 * unset, and maps its enums to numeric codes. The readers return an empty optional for text that
 * is malformed or out of range, so a caller never gets a half-read value. The `_of` functions
 * settle defaults when they are called and leave the request itself unchanged. No state is kept
 * between calls.
 */
#include "lib/request/hdr_request.hpp"

#include <string_view>

#include "lib/support/decimal_number.hpp"

namespace planejoin {

namespace {

// Reads `prefix` "(" a "," b ")" off the front of `text`.
bool take_pair(std::string_view& text,
               std::string_view prefix,
               std::uint64_t most,
               std::uint64_t& a,
               std::uint64_t& b) {
  // The prefix test must come first: once it passes, `text` is at least that long, so the second
  // `substr` cannot throw.
  if (text.substr(0, prefix.size()) != prefix ||
      text.substr(prefix.size(), 1) != "(") {
    return false;
  }
  text.remove_prefix(prefix.size() + 1);
  const std::size_t comma = text.find(',');
  const std::size_t close = text.find(')');
  // Both positions count from just after the "(". A comma beyond the ")" belongs to a later pair,
  // and would make the length `close - comma - 1` wrap around.
  if (comma == std::string_view::npos || close == std::string_view::npos ||
      comma > close) {
    return false;
  }
  const std::optional<std::uint64_t> first =
      decimal_number(text.substr(0, comma), 10);
  const std::optional<std::uint64_t> second =
      decimal_number(text.substr(comma + 1, close - comma - 1), 10);
  if (!first || !second || *first > most || *second > most) {
    return false;
  }
  // Written only once both numbers pass, though a failure above may already have shortened `text`.
  a = *first;
  b = *second;
  text.remove_prefix(close + 1);
  return true;
}

}  // namespace

double peak_of(const hdr_request& r) {
  if (r.peak) {
    return *r.peak;
  }
  // A MaxCLL of 0 means unknown, so it falls through to the mastering display.
  if (r.light && r.light->max_cll > 0) {
    return r.light->max_cll;
  }
  if (r.mastering) {
    // From units of 0.0001 cd/m²: 10000000 gives 1000.
    return r.mastering->max_luminance / 10000.0;
  }
  return unknown_peak;
}

double sdr_white_of(const hdr_request& r) {
  return r.sdr_white.value_or(reference_white);
}

colour_primaries primaries_of(const hdr_request& r) {
  return r.primaries.value_or(colour_primaries::bt2020);
}

std::optional<double> read_luminance(std::string_view text) {
  const std::size_t point = text.find('.');
  // Without a point, `find` gives `npos` and `substr` takes the whole text.
  const std::optional<std::uint64_t> whole =
      decimal_number(text.substr(0, point), 5);
  if (!whole) {
    return std::nullopt;
  }
  double value = static_cast<double>(*whole);
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (!decimal_number(fraction, 6)) {
      return std::nullopt;
    }
    double place = 0.1;
    for (const char c : fraction) {
      // For "203.25" this adds 2 * 0.1, then 5 * 0.01.
      value += (c - '0') * place;
      place /= 10;
    }
  }
  // Checked after the fraction is added, so "10000.5" is refused too.
  if (value < 1 || value > 10000) {
    return std::nullopt;
  }
  return value;
}

std::optional<content_light> read_content_light(std::string_view text) {
  const std::size_t comma = text.find(',');
  const std::optional<std::uint64_t> cll =
      decimal_number(text.substr(0, comma), 5);
  if (!cll || *cll > 65535) {
    return std::nullopt;
  }
  // MaxFALL stays 0, unknown, when no comma follows.
  content_light light{static_cast<std::uint32_t>(*cll), 0};
  if (comma != std::string_view::npos) {
    const std::optional<std::uint64_t> fall =
        decimal_number(text.substr(comma + 1), 5);
    if (!fall || *fall > 65535) {
      return std::nullopt;
    }
    light.max_fall = static_cast<std::uint32_t>(*fall);
  }
  return light;
}

std::optional<mastering_display> read_mastering_display(std::string_view text) {
  constexpr std::uint64_t chromaticity_most = 50000;  // 1.0 in 0.00002
  constexpr std::uint64_t luminance_most = 0xFFFFFFFF;
  std::uint64_t v[10] = {};
  // The `||` chain fixes the order G, B, R, WP, L, as each call strips its pair for the next.
  // Leftover text is refused, and so is a largest luminance not above the least.
  if (!take_pair(text, "G", chromaticity_most, v[0], v[1]) ||
      !take_pair(text, "B", chromaticity_most, v[2], v[3]) ||
      !take_pair(text, "R", chromaticity_most, v[4], v[5]) ||
      !take_pair(text, "WP", chromaticity_most, v[6], v[7]) ||
      !take_pair(text, "L", luminance_most, v[8], v[9]) || !text.empty() ||
      v[8] <= v[9]) {
    return std::nullopt;
  }
  // The casts lose nothing, since `take_pair` has held these values to 50000, below the 65535 a
  // `uint16_t` can hold.
  const auto units = [&](int i) {
    return chromaticity_units{static_cast<std::uint16_t>(v[i]),
                              static_cast<std::uint16_t>(v[i + 1])};
  };
  return mastering_display{units(0),
                           units(2),
                           units(4),
                           units(6),
                           static_cast<std::uint32_t>(v[8]),
                           static_cast<std::uint32_t>(v[9])};
}

std::uint8_t primaries_code(colour_primaries primaries) {
  switch (primaries) {
    case colour_primaries::bt709:
      return 1;
    case colour_primaries::bt2020:
      return 9;
    case colour_primaries::p3:
      return 12;
  }
  return 2;  // unspecified
}

std::uint8_t transfer_code(transfer_function transfer) {
  switch (transfer) {
    case transfer_function::bt709:
      return 1;
    case transfer_function::pq:
      return 16;
    case transfer_function::hlg:
      return 18;
  }
  // Reached only by a value outside the enumerators; 2 is unspecified here too.
  return 2;
}

}  // namespace planejoin
