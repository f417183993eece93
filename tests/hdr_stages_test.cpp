// Each target's HDR stages held to their scalar references: the signal
// from samples (one byte or two, chroma for one pixel or two) and from the
// terms of interpolated chroma, the light (PQ and HLG, BT.2390 and clip,
// peaks below, at and far above white, every primaries) and the picture's
// codes, in floats for 8-bit pictures and doubles for deeper ones, every
// width up to 70 and some wider, the ends of each range and random values.
//
// The bounds are those the vector forms are made to keep (docs/hdr.md):
// the signal within a few units in the last place; the light within 2e-6
// of white in floats (the curves' polynomials keep within a few 1e-7 of
// PQ's and HLG's, the sRGB curve's within 3e-7) and 1e-10 in doubles; the
// codes within one level, at most 0.1 % of them (and none in doubles but
// a rare tie) off the reference's rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lib/stages/hdr_curves.hpp"
#include "lib/stages/hdr_stages.hpp"
#include "tests/path_param.hpp"
#include "tests/stage_rows.hpp"

using namespace planejoin;

namespace {

using HdrStages = OnEachPath;

// Rows of three planes of floats or doubles, with the room past their end
// the stages may use.
struct hdr_storage {
  hdr_storage(int columns, bool wide)
      : wide(wide),
        length(static_cast<std::size_t>(columns + hdr_row_padding)),
        values(3 * length * (wide ? sizeof(double) : sizeof(float))) {}
  std::uint8_t* plane(int k) {
    return values.data() + k * length * (wide ? sizeof(double) : sizeof(float));
  }
  hdr_rows rows() { return {plane(0), plane(1), plane(2)}; }
  const_hdr_rows const_rows() { return {plane(0), plane(1), plane(2)}; }
  double at(int k, int x) {
    return wide ? reinterpret_cast<double*>(plane(k))[x]
                : reinterpret_cast<float*>(plane(k))[x];
  }
  void set(int k, int x, double v) {
    if (wide) {
      reinterpret_cast<double*>(plane(k))[x] = v;
    } else {
      reinterpret_cast<float*>(plane(k))[x] = static_cast<float>(v);
    }
  }
  bool wide;
  std::size_t length;
  std::vector<std::uint8_t> values;
};

struct look {
  transfer_function transfer;
  tone_mapping tone;
  double peak;
  double white;
  colour_primaries primaries;
};

constexpr look looks[] = {
    {transfer_function::pq, tone_mapping::bt2390, 1000, 203,
     colour_primaries::bt2020},
    {transfer_function::pq, tone_mapping::bt2390, 10000, 100,
     colour_primaries::p3},
    {transfer_function::pq, tone_mapping::bt2390, 150, 203,
     colour_primaries::bt2020},
    {transfer_function::pq, tone_mapping::bt2390, 4000, 10,
     colour_primaries::bt2020},
    {transfer_function::pq, tone_mapping::clip, 1000, 203,
     colour_primaries::bt709},
    {transfer_function::hlg, tone_mapping::bt2390, 1000, 203,
     colour_primaries::bt2020},
    {transfer_function::hlg, tone_mapping::bt2390, 300, 203,
     colour_primaries::bt2020},
    {transfer_function::hlg, tone_mapping::clip, 2000, 100,
     colour_primaries::p3},
};

hdr_numbers numbers_of(const look& l, int sample_bits, int output_bits) {
  hdr_request r;
  r.transfer = l.transfer;
  r.tone = l.tone;
  r.peak = l.peak;
  r.sdr_white = l.white;
  r.primaries = l.primaries;
  const matrix_standard& m = standard_or_bt601(colour_matrix::bt2020);
  return settle_hdr(r, m, true, sample_bits, output_bits,
                    conversion_detail::deep_form(m, true, sample_bits, 16));
}

// The largest difference the signal may show: some units in the last
// place of its precision.
double signal_bound(bool wide) {
  return wide ? 1e-13 : 5e-7;
}

TEST_P(HdrStages, SignalOfSamplesMatchesTheReference) {
  const hdr_stages& forms = hdr_stages_for(path());
  ASSERT_NE(&forms, &hdr_records_stages);
  std::mt19937 random(39);
  for (const int bits : {8, 10, 12, 16}) {
    for (const int output_bits : {8, 16}) {
      const hdr_numbers n = numbers_of(looks[0], bits, output_bits);
      for (const int shift : {0, 1}) {
        for (const int columns : stage_widths()) {
          const int chroma = (columns + shift) >> shift;
          const auto luma = sample_row(random, bits, columns, 64);
          const auto u = sample_row(random, bits, chroma, 64);
          const auto v = sample_row(random, bits, chroma, 64);
          hdr_storage want(columns, n.wide);
          hdr_storage got(columns, n.wide);
          const int bytes = bits > 8 ? 2 : 1;
          hdr_signal_of_samples_records(luma.data(), u.data(), v.data(), bytes,
                                        columns, shift, n, want.rows());
          forms.signal_of_samples(luma.data(), u.data(), v.data(), bytes,
                                  columns, shift, n, got.rows());
          for (int k = 0; k < 3; ++k) {
            for (int x = 0; x < columns; ++x) {
              ASSERT_NEAR(got.at(k, x), want.at(k, x), signal_bound(n.wide))
                  << bits << " bits, shift " << shift << ", width " << columns
                  << ", plane " << k << ", pixel " << x;
            }
          }
        }
      }
    }
  }
}

TEST_P(HdrStages, SignalOfTermsMatchesTheReference) {
  const hdr_stages& forms = hdr_stages_for(path());
  std::mt19937 random(2390);
  for (const int bits : {8, 10, 12}) {
    for (const int output_bits : {8, 12}) {
      const hdr_numbers n = numbers_of(looks[1], bits, output_bits);
      const matrix_standard& m = standard_or_bt601(colour_matrix::bt2020);
      const deep_numbers terms =
          conversion_detail::deep_form(m, true, bits, 16);
      for (const chroma_siting_name& s : chroma_sitings) {
        const across_taps across = taps_across(
            chroma_layout::yuv420, chroma_filter::bilinear, s.siting);
        for (const int columns : stage_widths()) {
          const int chroma = (columns + 1) >> 1;
          std::vector<std::int32_t> values[3];
          const_term_row rows[3];
          std::vector<std::int32_t> scratch(
              3 * static_cast<std::size_t>(chroma + 2 + term_row_padding));
          for (auto& row : values) {
            const auto u = sample_row(random, bits, chroma, 64);
            const auto v = sample_row(random, bits, chroma, 64);
            const std::size_t length =
                static_cast<std::size_t>(columns + term_row_padding);
            row.assign(3 * length, 0);
            terms_across_records(
                u.data(), v.data(), bits > 8 ? 2 : 1, chroma, columns, across,
                terms, scratch.data(),
                {row.data(), row.data() + length, row.data() + 2 * length});
          }
          for (int r = 0; r < 3; ++r) {
            const std::size_t length =
                static_cast<std::size_t>(columns + term_row_padding);
            rows[r] = {values[r].data(), values[r].data() + length,
                       values[r].data() + 2 * length};
          }
          const auto luma = sample_row(random, bits, columns, 64);
          for (const int phase : {0, 1}) {
            const chroma_taps down =
                taps_down(chroma_layout::yuv420, chroma_filter::bilinear,
                          s.siting, phase);
            hdr_storage want(columns, n.wide);
            hdr_storage got(columns, n.wide);
            const int bytes = bits > 8 ? 2 : 1;
            hdr_signal_of_terms_records(luma.data(), bytes, columns, rows, down,
                                        terms, n, want.rows());
            forms.signal_of_terms(luma.data(), bytes, columns, rows, down,
                                  terms, n, got.rows());
            for (int k = 0; k < 3; ++k) {
              for (int x = 0; x < columns; ++x) {
                ASSERT_NEAR(got.at(k, x), want.at(k, x), signal_bound(n.wide))
                    << bits << " bits, " << s.name << ", width " << columns
                    << ", phase " << phase << ", plane " << k << ", pixel "
                    << x;
              }
            }
          }
        }
      }
    }
  }
}

// Signal values that stress the curves: the ends, the knee and the peak
// in PQ code, the middle of HLG's two parts, then random ones.
double signal_value(std::mt19937& random, const hdr_numbers& n, int i) {
  const double knee = n.pq_black + n.knee * n.pq_range;
  const double peak = n.pq_black + n.pq_range;
  const double special[] = {0,
                            1,
                            0.5,
                            knee,
                            std::nextafter(knee, 1.0),
                            peak,
                            std::min(peak + 0.01, 1.0),
                            1e-6};
  if (i < static_cast<int>(std::size(special))) {
    return special[i];
  }
  return std::uniform_real_distribution<double>(0, 1)(random);
}

TEST_P(HdrStages, ToneMapMatchesTheReference) {
  const hdr_stages& forms = hdr_stages_for(path());
  std::mt19937 random(2100);
  for (const look& l : looks) {
    for (const int output_bits : {8, 16}) {
      const hdr_numbers n = numbers_of(l, 10, output_bits);
      const double bound = (n.wide ? 1e-10 : 2e-6) * n.white;
      for (const int columns : stage_widths()) {
        hdr_storage in(columns, n.wide);
        int i = 0;
        for (int k = 0; k < 3; ++k) {
          for (int x = 0; x < columns; ++x) {
            in.set(k, x, signal_value(random, n, i++));
          }
        }
        hdr_storage want(columns, n.wide);
        hdr_storage got(columns, n.wide);
        hdr_tone_map_records(in.const_rows(), columns, n, want.rows());
        forms.tone_map(in.const_rows(), columns, n, got.rows());
        for (int k = 0; k < 3; ++k) {
          for (int x = 0; x < columns; ++x) {
            ASSERT_NEAR(got.at(k, x), want.at(k, x), bound)
                << "peak " << l.peak << ", white " << l.white << ", "
                << output_bits << " bits, width " << columns << ", plane " << k
                << ", pixel " << x << ", signal " << in.at(0, x) << " "
                << in.at(1, x) << " " << in.at(2, x);
          }
        }
      }
    }
  }
}

TEST_P(HdrStages, EncodeMatchesTheReference) {
  const hdr_stages& forms = hdr_stages_for(path());
  std::mt19937 random(61966);
  for (const int output_bits : {8, 10, 16}) {
    const hdr_numbers n = numbers_of(looks[0], 10, output_bits);
    const std::size_t pixel_bytes = output_bits > 8 ? 6 : 3;
    std::size_t components = 0;
    std::size_t off = 0;
    for (const int columns : stage_widths()) {
      hdr_storage in(columns, n.wide);
      for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < columns; ++x) {
          // Light of every octave, white and black among it.
          const double u = std::uniform_real_distribution<double>(0, 1)(random);
          const double light = x == 0   ? 0
                               : x == 1 ? n.white
                                        : n.white * std::pow(u, 4);
          in.set(k, x, light);
        }
      }
      std::vector<std::uint8_t> want(pixel_bytes * columns + 8, 0xA5);
      std::vector<std::uint8_t> got = want;
      hdr_encode_records(in.const_rows(), columns, n, want.data());
      forms.encode(in.const_rows(), columns, n, got.data());
      for (std::size_t i = pixel_bytes * columns; i < got.size(); ++i) {
        ASSERT_EQ(got[i], 0xA5) << "written past the pixels, width " << columns;
      }
      const auto code = [&](const std::vector<std::uint8_t>& b, std::size_t i) {
        return pixel_bytes == 6 ? b[2 * i] << 8 | b[2 * i + 1] : int{b[i]};
      };
      for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(columns); ++i) {
        const int d = std::abs(code(got, i) - code(want, i));
        ASSERT_LE(d, 1) << output_bits << " bits, width " << columns
                        << ", component " << i;
        off += d != 0 ? 1 : 0;
        ++components;
      }
    }
    EXPECT_LE(off, components / 1000) << output_bits << " bits";
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels,
                         HdrStages,
                         testing::ValuesIn(path_names(true)),
                         path_test_name);

}  // namespace
