#include "lib/run/sample_warnings.hpp"
#include "lib/support/say.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "lib/source/plane_sizes.hpp"

namespace planejoin {

namespace {

// Tells the user, once per plane file, what it failed to deliver. Returns
// true when anything was missing, so the run can say the image is
// incomplete.
bool warn_about_shortfall(const plane_file& plane,
                          const plane_shortfall& shortfall,
                          const std::string& fits,
                          observer& watch) {
  if (shortfall.bytes_missing == 0) {
    return false;
  }
  const auto missing = static_cast<unsigned long long>(shortfall.bytes_missing);
  const auto needed = static_cast<unsigned long long>(shortfall.bytes_needed);
  const std::string hint = fits.empty() ? "" : "; it fits " + fits;
  if (shortfall.read_error != 0) {
    say(watch, "Warning: %s: read error: %s; %llu of %llu bytes missing",
        plane.name.c_str(), std::strerror(shortfall.read_error), missing,
        needed);
  } else {
    say(watch, "Warning: %s: file ends early; %llu of %llu bytes missing%s",
        plane.name.c_str(), missing, needed, hint.c_str());
  }
  return true;
}

// Tells the user, once per plane file, of samples above the depth's largest
// value. Returns true when there were any, so the run can say the image
// does not show what the files hold.
bool warn_about_over_range(const plane_file& plane,
                           const plane_shortfall& shortfall,
                           std::int32_t bits,
                           observer& watch) {
  if (shortfall.samples_over == 0) {
    return false;
  }
  const unsigned largest = (1u << bits) - 1;
  const unsigned high_step = 1u << (16 - bits);
  std::string hint;
  if ((shortfall.bits_seen & (high_step - 1)) == 0) {
    hint = "; every sample is a multiple of " + std::to_string(high_step) +
           ", as where the value is in the high bits (p010 and the like)";
  }
  say(watch,
      "Warning: %s: %llu %s above %u, the largest %d-bit value, limited to "
      "it%s",
      plane.name.c_str(),
      static_cast<unsigned long long>(shortfall.samples_over),
      shortfall.samples_over == 1 ? "sample" : "samples", largest, bits,
      hint.c_str());
  return true;
}

// Where samples that keep their value in the high bits (p010) all have it
// in the low bits instead, as in yuv420p10le, says so once per plane file:
// the image, though as the form says, is then nearly black. True where it
// did.
bool hint_at_low_values(const plane_file& plane,
                        const plane_shortfall& shortfall,
                        const conversion_request& decision,
                        observer& watch) {
  const std::int32_t bits = decision.form.sample_bits;
  if (!decision.form.high_bits || bits >= 16 || shortfall.bits_seen == 0 ||
      (shortfall.bits_seen >> bits) != 0) {
    return false;
  }
  say(watch,
      "Warning: %s: every sample is below %u, as where the value is in the "
      "low bits (yuv420p%dle and the like), not the high bits of %s",
      plane.name.c_str(), 1u << bits, bits, decision.format->name);
  return true;
}

// The number of bits that holds `bits` (0 for none).
int bit_length(std::uint32_t bits) {
  return std::bit_width(bits);
}

// The depth of the forms the table has that is `bits` or the least above.
std::int32_t listed_depth_from(chroma_layout chroma, std::int32_t bits) {
  for (std::int32_t depth = bits; depth <= 16; ++depth) {
    if (planar_form(chroma, depth) != nullptr) {
      return depth;
    }
  }
  return 0;
}

// Where the samples show that the form given is the wrong depth, says so
// with the form that fits, once for the files. True when it did: the
// image, though converted as asked, is not the picture.
//
// Two-byte samples read as one byte (10-bit planes without --pix-fmt):
// in every plane, the bytes of one place (the high bytes) of the first
// block read are all below 2^(N-8), N of 9 to 12, those of the chroma not
// all zero, and the files hold whole frames of the N-bit form. No 8-bit
// picture does that: every second U and V sample below 16 would need Cb
// and Cr both near their least at once, which no colour has.
//
// Samples of a deep form that all fit a depth two or more bits smaller
// (10-bit planes given as 12 or 16-bit): no picture of the form given can
// have luma below a quarter of its range and chroma below a quarter too,
// for chroma that far below its centre needs a luma above a quarter.
bool warn_about_depth(const run_input& input,
                      const conversion_request& d,
                      const plane_read_report& report,
                      observer& watch) {
  const plane_shortfall* const planes[3] = {&report.y, &report.u, &report.v};
  const std::string files = files_text(input);
  const chroma_layout chroma = d.form.chroma;
  if (d.form.sample_bits == 8) {
    // The high bytes are the bytes of one place in every plane: the place
    // whose bytes need the fewest bits, where the chroma's are not all
    // zero (chroma lies about its centre, whose high byte is not).
    struct place {
      int chroma_bits = 0;
      int bits = 0;
    } even, odd;
    for (const plane_shortfall* p : planes) {
      if (!p->first_block_read) {
        return false;
      }
      const bool is_chroma = p != &report.y;
      for (auto [at, byte_bits] : {std::pair{&even, p->first_even_bits},
                                   std::pair{&odd, p->first_odd_bits}}) {
        const int bits = bit_length(byte_bits);
        at->bits = std::max(at->bits, bits);
        if (is_chroma) {
          at->chroma_bits = std::max(at->chroma_bits, bits);
        }
      }
    }
    int high_bits = 99;
    for (const place& p : {even, odd}) {
      if (p.chroma_bits > 0) {
        high_bits = std::min(high_bits, p.bits);
      }
    }
    const std::int32_t depth =
        listed_depth_from(chroma, std::max(9, 8 + high_bits));
    if (depth == 0 || depth > 12 || !input.lengths_known ||
        !holds_whole_frames(input.lengths, input.one_file, d.width.value,
                            d.height.value, d.layout,
                            *planar_form(chroma, depth))) {
      return false;
    }
    say(watch,
        "Warning: %s %s like %d-bit samples of two bytes, not 8-bit ones: "
        "every second byte is below %u; give --pix-fmt=%s",
        files.c_str(), input.one_file ? "looks" : "look", depth,
        1u << (depth - 8), planar_form(chroma, depth)->name);
    return true;
  }
  if (d.form.high_bits || input.y4m || d.form.sample_bits < 12) {
    return false;
  }
  std::uint32_t all = 0;
  for (const plane_shortfall* p : planes) {
    all |= p->bits_seen;
  }
  const std::int32_t depth =
      listed_depth_from(chroma, std::max(9, bit_length(all)));
  if (all == 0 || depth == 0 || depth > d.form.sample_bits - 2) {
    return false;
  }
  say(watch,
      "Warning: %s %s no sample above %u, which no %d-bit picture can: "
      "%s like %d-bit samples; give --pix-fmt=%s",
      files.c_str(), input.one_file ? "holds" : "hold",
      (1u << bit_length(all)) - 1, d.form.sample_bits,
      input.one_file ? "it looks" : "they look", depth,
      planar_form(chroma, depth)->name);
  return true;
}

// The sizes that would use the plane files exactly, as their lengths tell,
// for a run where a plane came short.
std::string fits_of(const run_input& input,
                    const conversion_request& decision) {
  if (input.one_file) {
    return "";
  }
  return sizes_that_fit(
      input.lengths, decision.width.value, decision.height.value,
      decision.layout, decision.form,
      decision.format->bits == 8 && halves_rows(decision.format->chroma)
          ? "I420"
          : decision.format->name,
      size_in_name_of(input));
}

}  // namespace

bool warn_about_samples(const run_input& input,
                        const conversion_request& d,
                        const plane_read_report& report,
                        observer& watch) {
  // Where a plane came short, the sizes the files' lengths fit.
  const bool short_plane =
      report.y.bytes_missing + report.u.bytes_missing + report.v.bytes_missing >
      0;
  const std::string fits = short_plane ? fits_of(input, d) : "";
  // One warning per plane that came short, each evaluated on its own so
  // none is skipped.
  const plane_file* const planes[3] = {&input.y, &input.u, &input.v};
  const plane_shortfall* const reports[3] = {&report.y, &report.u, &report.v};
  const int plane_count = d.form.order == chroma_order::planar ? 3 : 2;
  bool incomplete = false;
  for (int p = 0; p < plane_count; ++p) {
    incomplete = warn_about_shortfall(*planes[p], *reports[p], fits, watch) ||
                 incomplete;
  }
  int low_planes = 0;
  for (int p = 0; p < plane_count; ++p) {
    incomplete = warn_about_over_range(*planes[p], *reports[p],
                                       d.form.sample_bits, watch) ||
                 incomplete;
    const bool low = hint_at_low_values(*planes[p], *reports[p], d, watch);
    // Luma of no bit at all (black) says nothing either way.
    low_planes += low || (p == 0 && reports[p]->bits_seen == 0);
  }
  // Low values in every plane, chroma too (whose centre is far above
  // them): the planes are of the low-bit form, and the image is not the
  // picture. Dark luma alone is a dark picture.
  incomplete =
      incomplete || (low_planes == plane_count && reports[1]->bits_seen != 0);
  if (!short_plane && d.form.order == chroma_order::planar) {
    incomplete = warn_about_depth(input, d, report, watch) || incomplete;
  }
  return incomplete;
}

}  // namespace planejoin
