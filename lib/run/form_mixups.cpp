#include "lib/run/form_mixups.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>

#include "lib/source/plane_sizes.hpp"
#include "lib/support/message_text.hpp"
#include "lib/support/say.hpp"

namespace planejoin {

namespace {

// A plane's first samples as levels of 8 bits (a 10-bit 512 is 128),
// whatever their depth: what the rules below compare.
class level_view {
 public:
  level_view(std::span<const std::uint8_t> bytes,
             std::int32_t sample_width,
             std::int32_t value_bits)
      : bytes_(bytes),
        wide_(sample_width == 2),
        count_(bytes.size() / static_cast<std::size_t>(sample_width)),
        shift_(value_bits - 8) {}

  std::size_t size() const { return count_; }
  float operator[](std::size_t i) const {
    return static_cast<float>(raw(i)) / static_cast<float>(1 << shift_);
  }
  // The sample as stored, and the bits below its levels.
  std::uint32_t raw(std::size_t i) const {
    return wide_ ? bytes_[2 * i] | std::uint32_t{bytes_[2 * i + 1]} << 8
                 : bytes_[i];
  }
  bool wide() const { return wide_; }
  int shift() const { return shift_; }
  const std::uint8_t* bytes() const { return bytes_.data(); }

 private:
  std::span<const std::uint8_t> bytes_;
  bool wide_ = false;
  std::size_t count_ = 0;
  int shift_ = 0;
};

// The samples of a plane of the form given, as levels.
level_view levels_of(std::span<const std::uint8_t> bytes,
                     const image_form& form) {
  return {bytes, sample_bytes(form.sample_bits),
          form.high_bits ? 16 : form.sample_bits};
}

// The sum of the differences of `N` samples from `p` from those `k`
// along: a count fixed at compile time, which the compiler turns into
// vector code.
template <std::size_t N>
std::uint32_t steps_of(const level_view& v, std::size_t from, std::size_t k) {
  std::uint32_t sum = 0;
  if (v.wide()) {
    for (std::size_t i = from; i < from + N; ++i) {
      const auto a = static_cast<int>(v.raw(i));
      const auto b = static_cast<int>(v.raw(i + k));
      sum += static_cast<std::uint32_t>(std::abs(a - b));
    }
  } else {
    const std::uint8_t* const p = v.bytes() + from;
    for (std::size_t i = 0; i < N; ++i) {
      sum += static_cast<std::uint32_t>(std::abs(p[i] - p[i + k]));
    }
  }
  return sum;
}

// The mean difference between samples `k` apart, over the first samples
// (at most some thousands of places, in runs spread over the plane, so a
// large plane costs no more than a small one); negative where the plane
// holds too few.
float mean_step(const level_view& v, std::size_t k) {
  constexpr std::size_t run = 64;
  constexpr std::size_t most_runs = 64;
  if (k == 0 || v.size() <= k) {
    return -1.0f;
  }
  const std::size_t places = v.size() - k;
  std::uint64_t sum = 0;
  std::size_t count = 0;
  if (places <= run * most_runs) {
    std::size_t from = 0;
    for (; places - from >= run; from += run) {
      sum += steps_of<run>(v, from, k);
    }
    for (; from < places; ++from) {
      sum += steps_of<1>(v, from, k);
    }
    count = places;
  } else {
    for (std::size_t r = 0; r < most_runs; ++r) {
      sum += steps_of<run>(v, r * (places - run) / (most_runs - 1), k);
    }
    count = run * most_runs;
  }
  return static_cast<float>(static_cast<double>(sum) /
                            static_cast<double>(count) /
                            static_cast<double>(1 << v.shift()));
}

const plane_format* format_named(const char* name) {
  for (const plane_format& f : plane_formats) {
    if (std::string(f.name) == name) {
      return &f;
    }
  }
  return nullptr;
}

bool holds_frames_of(const run_input& input,
                     const conversion_request& d,
                     const plane_format& format) {
  return input.lengths_known &&
         holds_whole_frames(input.lengths, input.one_file, d.width.value,
                            d.height.value, d.layout, format);
}

// What the bytes at even and odd places of every plane's first bytes
// are like, for the planes of a one-byte form: where two-byte samples
// are read as one-byte ones, the even bytes are the samples' low bytes and
// the odd ones their high bytes.
struct byte_places {
  bool low_sixes_zero = true;   // every even byte a multiple of 64
  bool high_sixes_any = false;  // some odd byte not
  bool pairs_alike = true;      // every even byte the odd one after it
  unsigned high_bits = 0;       // every bit set in an odd byte
  // In each plane: the mean change from even byte to even, from odd byte
  // to odd, and between bytes beside each other.
  double low_step[3] = {};
  double high_step[3] = {};
  double beside[3] = {};
};

// What `N` pairs of bytes from pair `k` on are like (the pair before
// them read too): a count fixed at compile time, which the compiler turns
// into vector code.
struct pair_sums {
  unsigned lows = 0;
  unsigned highs = 0;
  unsigned differ = 0;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t beside = 0;
};

template <std::size_t N>
pair_sums pairs_from(const std::uint8_t* plane, std::size_t k) {
  const std::uint8_t* const p = plane + 2 * k;
  pair_sums s;
  for (std::size_t j = 0; j < N; ++j) {
    const int low = p[2 * j];
    const int high = p[2 * j + 1];
    const int before = p[2 * j - 1];
    s.lows |= static_cast<unsigned>(low);
    s.highs |= static_cast<unsigned>(high);
    s.differ |= static_cast<unsigned>(low ^ high);
    s.low += static_cast<std::uint32_t>(std::abs(low - p[2 * j - 2]));
    s.high += static_cast<std::uint32_t>(std::abs(high - before));
    s.beside += static_cast<std::uint32_t>(
        std::min(std::abs(low - high), std::abs(before - low)));
  }
  return s;
}

// Of runs of pairs spread over each plane's first bytes (some thousands of
// pairs, so a large plane costs no more than a small one).
std::optional<byte_places> places_of(const planes_seen& seen) {
  constexpr std::size_t run = 32;  // pairs
  constexpr std::size_t most_runs = 32;
  byte_places b;
  unsigned low_bits = 0;
  unsigned high_bits = 0;
  unsigned unlike = 0;
  const std::span<const std::uint8_t> planes[3] = {seen.y, seen.u, seen.v};
  for (int n = 0; n < 3; ++n) {
    const std::span<const std::uint8_t> plane = planes[n];
    if (plane.size() < 4) {
      return std::nullopt;
    }
    const std::size_t pairs = plane.size() / 2;
    const std::uint8_t* const p = plane.data();
    low_bits |= p[0];
    high_bits |= p[1];
    unlike |= p[0] ^ p[1];
    pair_sums total;
    std::size_t counted = 0;
    const auto add = [&](const pair_sums& s, std::size_t count) {
      low_bits |= s.lows;
      high_bits |= s.highs;
      unlike |= s.differ;
      total.low += s.low;
      total.high += s.high;
      total.beside += s.beside;
      counted += count;
    };
    // Pairs from the second on, each with the one before.
    const std::size_t places = pairs - 1;
    if (places <= run * most_runs) {
      std::size_t k = 1;
      for (; pairs - k >= run; k += run) {
        add(pairs_from<run>(p, k), run);
      }
      for (; k < pairs; ++k) {
        add(pairs_from<1>(p, k), 1);
      }
    } else {
      for (std::size_t r = 0; r < most_runs; ++r) {
        add(pairs_from<run>(p, 1 + r * (places - run) / (most_runs - 1)), run);
      }
    }
    const auto steps = static_cast<double>(counted);
    b.low_step[n] = static_cast<double>(total.low) / steps;
    b.high_step[n] = static_cast<double>(total.high) / steps;
    b.beside[n] = static_cast<double>(total.beside) / steps;
  }
  b.low_sixes_zero = (low_bits & 0x3f) == 0;
  b.high_sixes_any = (high_bits & 0x3f) != 0;
  b.pairs_alike = unlike == 0;
  b.high_bits = high_bits;
  return b;
}

// The form of two-byte samples of `bits` bits (or in the high bits of two
// bytes) that reads the planes of a one-byte form: p010le and p016le for a
// one-file 4:2:0 input, the planar form of the layout otherwise.
const plane_format* two_byte_form(const run_input& input,
                                  const conversion_request& d,
                                  std::int32_t bits) {
  if (input.one_file && d.form.chroma == chroma_layout::yuv420 &&
      (bits == 10 || bits == 16)) {
    return format_named(bits == 10 ? "p010le" : "p016le");
  }
  return planar_form(d.form.chroma, bits == 10 ? 16 : bits);
}

// Two-byte samples read as one-byte ones, where the bytes of one place
// show it in every plane: the value in the high bits (p010), every low
// byte a multiple of 64 where the high bytes are not all; or 14 to 16-bit
// values, whose high bytes change from sample to sample far less than
// their low bytes, or than one byte changes from the next. No picture of
// 8-bit samples has every second sample of three planes so while the
// samples between are otherwise. (Samples whose high bytes are all below
// 16 are the depth rules'; 8-bit values made 16-bit by repeating the byte
// look like a picture twice as wide, for the width rule to name.)
bool warn_about_two_bytes(const run_input& input,
                          const conversion_request& d,
                          const planes_seen& seen,
                          observer& watch) {
  if (d.form.sample_bits != 8 || d.form.order != chroma_order::planar) {
    return false;
  }
  const std::optional<byte_places> b = places_of(seen);
  if (!b) {
    return false;
  }
  const plane_format* format = nullptr;
  const char* why = nullptr;
  const int high_length = std::bit_width(b->high_bits);
  // In every plane, the odd bytes far smoother than the even ones, or
  // than bytes beside each other.
  bool rough_lows = true;
  bool rough_pairs = true;
  for (int n = 0; n < 3; ++n) {
    const double smooth = 3.0 * b->high_step[n] + 8.0;
    rough_lows = rough_lows && b->low_step[n] >= smooth;
    rough_pairs =
        rough_pairs && std::max(b->low_step[n], b->beside[n]) >= smooth;
  }
  if (b->low_sixes_zero && b->high_sixes_any) {
    format = two_byte_form(input, d, 10);
    why = "every second byte is a multiple of 64";
  } else if (high_length >= 5 && rough_pairs) {
    format = two_byte_form(input, d, high_length >= 7 ? 16 : 14);
    why = rough_lows
              ? "every second byte changes from one sample to the next far "
                "less than the bytes between"
              : "every second byte changes from one sample to the next far "
                "less than from one byte to the next";
  }
  if (format == nullptr || !holds_frames_of(input, d, *format)) {
    return false;
  }
  say(watch,
      "Warning: %s %s like two-byte samples, not 8-bit ones: %s; give "
      "--pix-fmt=%s",
      files_text(input).c_str(), input.one_file ? "looks" : "look", why,
      format->name);
  return true;
}

// One plane of U and V samples in turn (nv12) read as two planes: each
// chroma "plane" then holds pairs of unlike samples, every sample far
// nearer the one two along than the one beside it, while the luma is as
// any luma; and the chroma's rows are half rows, which match the row after
// next better than the next. No chroma plane of a picture is two pictures
// interleaved. Which of U and V comes first, only the colours tell.
bool warn_about_pairs_read_as_planes(const run_input& input,
                                     const conversion_request& d,
                                     const image_geometry& image,
                                     const planes_seen& seen,
                                     observer& watch) {
  if (!input.one_file || d.form.order != chroma_order::planar ||
      d.form.chroma != chroma_layout::yuv420 ||
      (d.form.sample_bits != 8 && d.form.sample_bits != 16)) {
    return false;
  }
  const std::size_t width = sample_bytes(d.form.sample_bits);
  const std::size_t row = image.chroma_row_bytes / width;
  float beside = 0;
  float two_along = 0;
  for (const std::span<const std::uint8_t> plane : {seen.u, seen.v}) {
    const level_view chroma = levels_of(plane, d.form);
    const float one = mean_step(chroma, 1);
    const float two = mean_step(chroma, 2);
    // As nearly every chroma plane: samples beside each other no further
    // apart than samples two along.
    if (one < 0 || two < 0 || one < 2.0f * two) {
      return false;
    }
    const float next_row = mean_step(chroma, row);
    const float row_after = mean_step(chroma, 2 * row);
    const float apart = mean_step(chroma, chroma.size() / 2 | 1);
    if (next_row < 0 || row_after < 0 || apart < 0 || row_after > next_row ||
        two > 0.5f * apart) {
      return false;
    }
    beside += one;
    two_along += two;
  }
  if (beside < 8.0f || beside < 2.5f * two_along + 2.0f) {
    return false;
  }
  const level_view luma = levels_of(seen.y, d.form);
  const float luma_beside = mean_step(luma, 1);
  const float luma_two_along = mean_step(luma, 2);
  if (luma_beside < 0 || luma_two_along < 0 ||
      luma_beside > luma_two_along + 2.0f) {
    return false;
  }
  say(watch,
      "Warning: %s looks like one plane of U and V samples in turn, not two "
      "planes: every second chroma sample is far from the ones beside it; "
      "give --pix-fmt=%s",
      files_text(input).c_str(),
      d.form.sample_bits == 16
          ? "p016le"
          : "nv12 (or nv21: only the colours tell which comes first)");
  return true;
}

// Two planes of chroma (yuv420p) read as one of U and V in turn: the
// "pairs" are then neighbours of one plane, no less alike than samples two
// apart, and each row of pairs is two rows, its first half matching its
// second better than the next row of pairs. No plane of U and V in turn
// has U so near V everywhere while both change, nor rows that match half
// a row along.
bool warn_about_planes_read_as_pairs(const run_input& input,
                                     const conversion_request& d,
                                     const image_geometry& image,
                                     const planes_seen& seen,
                                     observer& watch) {
  if (!input.one_file || d.form.order == chroma_order::planar) {
    return false;
  }
  const level_view chroma = levels_of(seen.u, d.form);
  const std::size_t width = sample_bytes(d.form.sample_bits);
  const std::size_t row = 2 * image.chroma_row_bytes / width;
  double within = 0;
  double between = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < chroma.size() && count < 2048; i += 2) {
    within += std::fabs(chroma[i] - chroma[i + 1]);
    between += std::fabs(chroma[i] - chroma[i + 2]) +
               std::fabs(chroma[i + 1] - chroma[i + 3]);
    ++count;
  }
  if (count == 0 || row % 2 != 0) {
    return false;
  }
  within /= static_cast<double>(count);
  between /= 2.0 * static_cast<double>(count);
  // As in nearly every plane of pairs: U and V far apart.
  if (between < 1.0 || within > 0.8 * between) {
    return false;
  }
  const float half_row = mean_step(chroma, row / 2);
  const float whole_row = mean_step(chroma, row);
  const float apart = mean_step(chroma, chroma.size() / 2);
  if (half_row < 0 || apart < 0 || within > 0.5 * apart ||
      half_row > 0.9f * whole_row) {
    return false;
  }
  const plane_format* planar =
      planar_form(d.form.chroma, d.form.sample_bits == 8 ? 8 : 16);
  if (planar == nullptr) {
    return false;
  }
  say(watch,
      "Warning: %s looks like two planes of chroma, not one of U and V "
      "samples in turn: the samples of each pair are no more alike than "
      "samples two apart; give --pix-fmt=%s",
      files_text(input).c_str(), planar->name);
  return true;
}

// Where rows of `width` samples meet: the mean difference between the
// last sample of each row and the first of the next, after the rows of
// even and of odd number. Where the rows are halves of the picture's
// rows, those after an even row continue the picture's row and those
// after an odd one go from one edge of the picture to the other.
struct seams {
  float after_even = 0;
  float after_odd = 0;
};

seams seams_at(const level_view& v, std::size_t width) {
  seams s;
  const std::size_t rows = std::min<std::size_t>(v.size() / width, 4096);
  double sum[2] = {};
  std::size_t count[2] = {};
  for (std::size_t r = 0; r + 1 < rows; ++r) {
    const std::size_t at = (r + 1) * width;
    sum[r % 2] += std::fabs(v[at - 1] - v[at]);
    ++count[r % 2];
  }
  if (count[1] > 0) {
    s.after_even = static_cast<float>(sum[0] / static_cast<double>(count[0]));
    s.after_odd = static_cast<float>(sum[1] / static_cast<double>(count[1]));
  }
  return s;
}

// Whether, in one file of planes, the first chroma plane begins as a next
// row of luma would: as near the luma's last `width` samples as rows of
// the luma are to the next (`next_row`), as where the frame given is a
// part of a larger one's luma.
bool luma_goes_on(const run_input& input,
                  const conversion_request& d,
                  const planes_seen& seen,
                  std::int32_t width,
                  float next_row) {
  // (Of U and V samples in turn, the chroma reader sees the plane as it
  // lies, which goes on from the luma as much as a planar one.)
  if (!input.one_file || d.form.high_bits) {
    return false;
  }
  const level_view end = levels_of(seen.y_end, d.form);
  const level_view chroma = levels_of(seen.u, d.form);
  const auto count = static_cast<std::size_t>(width);
  if (end.size() < count || chroma.size() < count) {
    return false;
  }
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += std::fabs(chroma[i] - end[end.size() - count + i]);
  }
  const double apart = sum / static_cast<double>(count);
  return apart <= 1.5 * next_row + 4.0;
}

// For a width the rows match at, the height that makes the files whole
// frames at it: a common size of that width; for twice the width given,
// twice the height (frames of four times the area: the size given was
// half the picture's both ways); or the area given; 0 where none does.
std::int32_t height_at(const run_input& input,
                       const conversion_request& d,
                       std::int32_t width) {
  const auto whole = [&](std::int64_t height) {
    return height >= 1 && height <= INT32_MAX &&
           holds_whole_frames(input.lengths, input.one_file, width,
                              static_cast<std::int32_t>(height), d.layout,
                              *d.format);
  };
  for (const auto& size : common_sizes) {
    if (size[0] == width && whole(size[1])) {
      return size[1];
    }
  }
  const std::int64_t height = d.height.value;
  if (width == 2 * static_cast<std::int64_t>(d.width.value) &&
      whole(2 * height)) {
    return static_cast<std::int32_t>(2 * height);
  }
  const std::int64_t area = static_cast<std::int64_t>(d.width.value) * height;
  if (area % width == 0 && whole(area / width)) {
    return static_cast<std::int32_t>(area / width);
  }
  return 0;
}

// A width or height the rows say is wrong: the luma's rows match each
// other at another width, as the files' length allows, far better than at
// the width given, as no picture's rows do at its own width; the height
// follows from the files' length. Where every two bytes are alike and the
// rows match at twice the width given, the samples may as well be of two
// bytes (8-bit values made 16-bit by repeating the byte): the line says
// both.
bool warn_about_width(const run_input& input,
                      const conversion_request& d,
                      const image_geometry& image,
                      const planes_seen& seen,
                      observer& watch) {
  if (!input.lengths_known ||
      !holds_whole_frames(input.lengths, input.one_file, d.width.value,
                          d.height.value, d.layout, *d.format)) {
    return false;
  }
  const level_view luma = levels_of(seen.y, d.form);
  const std::size_t row =
      image.luma_row_bytes / sample_bytes(d.form.sample_bits);
  const auto matches = [&](std::size_t width) {
    return luma.size() >= 3 * width ? mean_step(luma, width) : -1.0f;
  };
  const float given = matches(row);
  const float along = mean_step(luma, 1);
  // Rows that match not much worse than samples beside each other are a
  // picture's at any width: rows that are not a picture's rows match no
  // better than samples far apart, far worse than ones beside each other.
  if (given < 0 || along < 0 || given < 3.0f * along + 2.0f) {
    return false;
  }
  struct candidate {
    std::int32_t width;
    std::int32_t height;
    float match;
  };
  candidate found[std::size(common_sizes) + 3] = {};
  std::size_t count = 0;
  const auto consider = [&](std::int64_t width) {
    if (width < 2 || width > INT32_MAX || width == d.width.value) {
      return;
    }
    const auto w = static_cast<std::int32_t>(width);
    for (std::size_t c = 0; c < count; ++c) {
      if (found[c].width == w) {
        return;
      }
    }
    const float match = matches(static_cast<std::size_t>(w));
    const std::int32_t h = match < 0 ? 0 : height_at(input, d, w);
    if (h > 0) {
      found[count++] = {w, h, match};
    }
  };
  consider(d.height.value);
  consider(2 * static_cast<std::int64_t>(d.width.value));
  if (d.width.value % 2 == 0) {
    consider(d.width.value / 2);
  }
  for (const auto& size : common_sizes) {
    consider(size[0]);
  }
  float least = given;
  for (std::size_t c = 0; c < count; ++c) {
    least = std::min(least, found[c].match);
  }
  // Of the widths that match about as well as the best, the likeliest
  // mistake first (the width and height swapped, half the width given),
  // then the least (rows of a picture with a pattern that repeats along
  // them match at a part of their width, and at twice it too).
  const auto rank = [&](const candidate& k) {
    return k.width == d.height.value                                 ? 0
           : k.width == 2 * static_cast<std::int64_t>(d.width.value) ? 1
                                                                     : 2;
  };
  const candidate* best = nullptr;
  for (std::size_t c = 0; c < count; ++c) {
    const candidate& f = found[c];
    if (f.match > 1.5f * least + 1.0f) {
      continue;
    }
    if (best == nullptr || rank(f) < rank(*best) ||
        (rank(f) == rank(*best) && f.width < best->width)) {
      best = &f;
    }
  }
  if (best == nullptr || 2.5f * best->match + 2.0f > given) {
    return false;
  }
  // Rows that match two along (the rows of one field of interlaced
  // frames) match at twice their width too. Where the width found is
  // twice the one given, the rows given must be shown to be halves: the
  // end of each first half as near the start of the second as samples
  // beside each other, and the end of each second half as far from the
  // start of the next row as one edge of a picture is from the other; or,
  // in one file of planes, the first chroma plane going on from the luma's
  // last row as a next row of luma would. Where it is twice the height
  // given or twice the width given, and its halves are whole rows (each
  // meeting the next as one edge of a picture meets the other), the
  // frames are interlaced, of that size.
  while (best->width % 2 == 0) {
    const std::int32_t half = best->width / 2;
    if (half == d.width.value) {
      const seams cut = seams_at(luma, row);
      const bool halves = cut.after_even <= 1.5f * along + 2.0f &&
                          cut.after_odd >= 3.0f * along + 4.0f &&
                          cut.after_odd >= 2.0f * cut.after_even;
      if (!halves && !luma_goes_on(input, d, seen, best->width, best->match)) {
        return false;
      }
      break;
    }
    const candidate* whole = nullptr;
    for (std::size_t c = 0; c < count; ++c) {
      if (found[c].width == half && rank(found[c]) < 2) {
        whole = &found[c];
      }
    }
    if (whole == nullptr) {
      break;
    }
    const seams cut = seams_at(luma, static_cast<std::size_t>(half));
    const float near = std::min(cut.after_even, cut.after_odd);
    const float far = std::max(cut.after_even, cut.after_odd);
    if (near < 3.0f * along + 4.0f || near < 0.5f * far) {
      break;
    }
    best = whole;
  }
  const std::string size = size_text(best->width, best->height);
  const std::optional<byte_places> b =
      d.form.sample_bits == 8 ? places_of(seen) : std::nullopt;
  const plane_format* two_bytes = two_byte_form(input, d, 16);
  if (b && b->pairs_alike &&
      best->width == 2 * static_cast<std::int64_t>(d.width.value) &&
      two_bytes != nullptr && holds_frames_of(input, d, *two_bytes)) {
    say(watch,
        "Warning: %s: every two bytes are alike and %s rows match at twice "
        "the width given: %s like two-byte samples or %s frames; give "
        "--pix-fmt=%s or %d %d",
        files_text(input).c_str(), input.one_file ? "its" : "their",
        input.one_file ? "it looks" : "they look", size.c_str(),
        two_bytes->name, best->width, best->height);
    return true;
  }
  say(watch,
      "Warning: %s: %s rows match at a width of %d far better than at %d: "
      "%s like %s frames; give %d %d",
      files_text(input).c_str(), input.one_file ? "its" : "their", best->width,
      d.width.value, input.one_file ? "it looks" : "they look", size.c_str(),
      best->width, best->height);
  return true;
}

}  // namespace

bool warn_about_mixups(const run_input& input,
                       const conversion_request& d,
                       const image_geometry& image,
                       const planes_seen& seen,
                       observer& watch) {
  // A Y4M header says the form and size.
  if (input.y4m) {
    return false;
  }
  // A wrong width before the chroma's order: rows out of step make any
  // chroma look out of order, and the luma's rows tell the width whatever
  // the chroma.
  return warn_about_two_bytes(input, d, seen, watch) ||
         warn_about_width(input, d, image, seen, watch) ||
         warn_about_pairs_read_as_planes(input, d, image, seen, watch) ||
         warn_about_planes_read_as_pairs(input, d, image, seen, watch);
}

}  // namespace planejoin
