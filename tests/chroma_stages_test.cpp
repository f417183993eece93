// Each target's stages of interpolated chroma held to the scalar
// references byte for byte: every layout's and siting's taps, one-byte and
// two-byte samples of several depths, images of 8 to 16 bits, every width
// up to 70 and some wider, the extremes of the samples and random ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lib/stages/chroma_stages.hpp"
#include "tests/path_param.hpp"
#include "tests/stage_rows.hpp"

using namespace planejoin;

namespace {

using ChromaStages = OnEachPath;

// Feeds the same samples and taps to the scalar record functions and to the stages of the path
// under test, then asserts that both leave the same output. The first test works in two steps: two
// chroma rows become three 32-bit terms for each pixel, then three such term rows and a luma row
// become an image row. The byte test instead mixes three rows of each chroma plane down first, and
// interpolates across while it writes the pixels. In both, the second step takes the reference's
// results as its input, so a mismatch belongs to the stage named in the message.
struct case_numbers {
  int sample_bits;
  int output_bits;
  colour_matrix matrix;
  bool studio;
};

// Together the cases pair one-byte and two-byte samples with one-byte and two-byte image
// components: 8 to 8, 8 to 16, 10 to 8 and 10 to 10, for instance. Keep all four pairings when
// changing the list, since the buffer sizes in the test switch on them.
constexpr case_numbers numbers[] = {
    {8, 8, colour_matrix::bt601, false},
    {8, 16, colour_matrix::bt709, true},
    {10, 8, colour_matrix::bt2020, true},
    {10, 10, colour_matrix::bt709, false},
    {12, 12, colour_matrix::bt601, true},
    {16, 16, colour_matrix::bt2020, false},
    {16, 8, colour_matrix::bt709, true},
    {14, 11, colour_matrix::bt601, false},
};

// Rows of terms with their room past the end, marked so that a stage's
// writes past the pixels it was given would not go unseen.
struct term_storage {
  explicit term_storage(int columns)
      : values(3 * static_cast<std::size_t>(columns + term_row_padding),
               0x5A5A5A5A),
        length(static_cast<std::size_t>(columns + term_row_padding)) {}
  // The three terms lie one after another in one block, term t starting at t * length, and the
  // comparison in the test indexes values by that same stride. The pointers hold only as long as
  // values is not resized.
  term_row row() {
    return {values.data(), values.data() + length, values.data() + 2 * length};
  }
  const_term_row const_row() const {
    return {values.data(), values.data() + length, values.data() + 2 * length};
  }
  std::vector<std::int32_t> values;
  std::size_t length;
};

TEST_P(ChromaStages, MatchTheReferences) {
  const interpolation_stages& stages = *path().stages;
  // The seed is fixed and each path's test makes its own generator, so a failure comes back with
  // the same samples on the next run.
  std::mt19937 random(2912);
  const std::vector<int> widths = stage_widths();
  for (const case_numbers& c : numbers) {
    // The terms of every form (8-bit samples subsampled across into 8-bit
    // images take the byte stages, below; 4:4:4 takes these).
    const conversion how =
        interpolating_conversion(c.matrix, c.studio, c.sample_bits,
                                 c.output_bits, chroma_layout::yuv444);
    // std::get throws if the conversion holds the other kind of numbers, so the layout passed
    // above matters for the 8-bit to 8-bit case. The numbers then serve all three layouts in the
    // loop below.
    const deep_numbers& n = std::get<deep_numbers>(how.numbers);
    const int bytes = c.sample_bits > 8 ? 2 : 1;
    for (const chroma_layout layout :
         {chroma_layout::yuv420, chroma_layout::yuv422,
          chroma_layout::yuv444}) {
      for (const chroma_siting_name& s : chroma_sitings) {
        const across_taps across =
            taps_across(layout, chroma_filter::bilinear, s.siting);
        for (const int columns : widths) {
          // Rounds up, so that an odd last column still has its chroma: 5 columns at a shift of 1
          // give (5 + 2 - 1) >> 1 = 3 samples, and at a shift of 0 they give 5.
          const int chroma_columns =
              (columns + (1 << across.shift) - 1) >> across.shift;
          const auto u = sample_row(random, c.sample_bits, chroma_columns);
          const auto v = sample_row(random, c.sample_bits, chroma_columns);
          // Working room that the reference and the stage use in turn; what they leave in it is
          // not compared.
          std::vector<std::int32_t> scratch(
              3 *
              static_cast<std::size_t>(chroma_columns + 2 + term_row_padding));
          term_storage want(columns);
          term_storage got(columns);
          terms_across_records(u.data(), v.data(), bytes, chroma_columns,
                               columns, across, n, scratch.data(), want.row());
          stages.terms_across(u.data(), v.data(), bytes, chroma_columns,
                              columns, across, n, scratch.data(), got.row());
          // Only the first `columns` entries of each term are compared, so what a stage leaves in
          // the padding after them does not count here.
          for (std::size_t t = 0; t < 3; ++t) {
            for (int x = 0; x < columns; ++x) {
              const std::size_t at =
                  t * want.length + static_cast<std::size_t>(x);
              ASSERT_EQ(got.values[at], want.values[at])
                  << "terms_across, " << c.sample_bits << " bits, layout "
                  << int(layout) << ", " << s.name << ", width " << columns
                  << ", term " << t << ", pixel " << x;
            }
          }
          // The image row from three rows of terms, each tap of the
          // layout's siting down.
          term_storage other[2] = {term_storage(columns),
                                   term_storage(columns)};
          // The rows on either side of `want` get fresh samples, so the three rows differ and taps
          // applied to the wrong row can show.
          for (term_storage& o : other) {
            const auto ou = sample_row(random, c.sample_bits, chroma_columns);
            const auto ov = sample_row(random, c.sample_bits, chroma_columns);
            terms_across_records(ou.data(), ov.data(), bytes, chroma_columns,
                                 columns, across, n, scratch.data(), o.row());
          }
          const const_term_row rows[3] = {
              other[0].const_row(), want.const_row(), other[1].const_row()};
          const auto luma = sample_row(random, c.sample_bits, columns);
          const std::size_t pixel_bytes = c.output_bits > 8 ? 6 : 3;
          for (const int phase : {0, 1}) {
            const chroma_taps down =
                taps_down(layout, chroma_filter::bilinear, s.siting, phase);
            // The 16 marked bytes after the last pixel are compared too, as the whole vectors must
            // be equal. At width 5 and 8 bits that is 3 * 5 + 16 = 31 bytes, and a stage that
            // changes any of the last 16 where the reference does not fails.
            std::vector<std::uint8_t> expected(
                pixel_bytes * static_cast<std::size_t>(columns) + 16, 0xA5);
            std::vector<std::uint8_t> actual = expected;
            interpolated_row_records(luma.data(), bytes, columns, rows, down, n,
                                     expected.data());
            stages.interpolated_row(luma.data(), bytes, columns, rows, down, n,
                                    actual.data());
            ASSERT_EQ(actual, expected)
                << "interpolated_row, " << c.sample_bits << " to "
                << c.output_bits << " bits, layout " << int(layout) << ", "
                << s.name << ", phase " << phase << ", width " << columns;
          }
        }
      }
    }
  }
}

// A row of `count` 8-bit chroma samples with the room the stages may read
// past it: the ends of the range first, then random ones.
std::vector<std::uint8_t> padded_samples(std::mt19937& random, int count) {
  std::vector<std::uint8_t> row = sample_row(random, 8, count);
  row.resize(row.size() + mixed_row_padding, 0x5A);
  return row;
}

TEST_P(ChromaStages, ByteStagesMatchTheReferences) {
  const interpolation_stages& stages = *path().stages;
  std::mt19937 random(3120);
  const std::vector<int> widths = stage_widths();
  const case_numbers byte_numbers[] = {
      {8, 8, colour_matrix::bt601, false},
      {8, 8, colour_matrix::bt709, true},
      {8, 8, colour_matrix::bt2020, false},
  };
  for (const case_numbers& c : byte_numbers) {
    for (const chroma_layout layout :
         {chroma_layout::yuv420, chroma_layout::yuv422}) {
      const conversion how =
          interpolating_conversion(c.matrix, c.studio, 8, 8, layout);
      const deep_byte_numbers& n = std::get<deep_byte_numbers>(how.numbers);
      // Every siting's taps, and taps of no siting (as a new filter's
      // table would give), which the vector forms take as variables.
      struct tap_case {
        const char* name;
        across_taps across;
        // Indexed by phase, 0 or 1, as the loop over phases below reads it.
        chroma_taps down[2];
      };
      std::vector<tap_case> tap_cases;
      for (const chroma_siting_name& s : chroma_sitings) {
        tap_cases.push_back(
            {s.name,
             taps_across(layout, chroma_filter::bilinear, s.siting),
             {taps_down(layout, chroma_filter::bilinear, s.siting, 0),
              taps_down(layout, chroma_filter::bilinear, s.siting, 1)}});
      }
      // Each group of three taps still adds up to 4, as 1 + 2 + 1, 0 + 1 + 3 and 3 + 0 + 1 do, but
      // they are uneven in ways that would expose a vector form with a siting's taps built in.
      tap_cases.push_back(
          {"no siting", {1, {{1, 2, 1}, {0, 1, 3}}}, {{1, 2, 1}, {3, 0, 1}}});
      for (const tap_case& s : tap_cases) {
        const across_taps& across = s.across;
        for (const int columns : widths) {
          const int chroma_columns = (columns + 1) / 2;
          const auto length = static_cast<std::size_t>(chroma_columns);
          // Three rows for each of the two chroma planes, made once for a width and mixed by both
          // phases.
          std::vector<std::uint8_t> rows[2][3];
          for (auto& plane : rows) {
            for (auto& row : plane) {
              row = padded_samples(random, chroma_columns);
            }
          }
          auto luma = sample_row(random, 8, columns);
          for (const int phase : {0, 1}) {
            const chroma_taps down = s.down[phase];
            // Mixed rows with their room before and after, marked.
            std::vector<std::int16_t> want[2];
            std::vector<std::int16_t> got[2];
            for (int p = 0; p < 2; ++p) {
              const std::uint8_t* const in[3] = {
                  rows[p][0].data(), rows[p][1].data(), rows[p][2].data()};
              // Entry 0 is the room before the row, the row itself starts at entry 1, and the
              // padding follows it. Both calls below therefore write from data() + 1.
              want[p].assign(length + 1 + mixed_row_padding,
                             static_cast<std::int16_t>(0x5A5A));
              got[p] = want[p];
              chroma_down_records(in, chroma_columns, down, want[p].data() + 1);
              stages.chroma_down(in, chroma_columns, down, got[p].data() + 1);
              // Compares the entry before the row, the row and the one entry after it: with 3
              // chroma columns, entries 0 to 4. A stage must leave in those two neighbours exactly
              // what the reference leaves; entries further on are free to differ.
              ASSERT_TRUE(std::equal(got[p].begin(),
                                     got[p].begin() + 2 + chroma_columns,
                                     want[p].begin()))
                  << "chroma_down, layout " << int(layout) << ", " << s.name
                  << ", phase " << phase << ", width " << columns;
            }
            std::vector<std::uint8_t> expected(
                3 * static_cast<std::size_t>(columns) + 16, 0xA5);
            std::vector<std::uint8_t> actual = expected;
            interpolated_byte_row_records(
                luma.data(), columns, want[0].data() + 1, want[1].data() + 1,
                across, n, expected.data());
            stages.interpolated_byte_row(luma.data(), columns,
                                         want[0].data() + 1, want[1].data() + 1,
                                         across, n, actual.data());
            ASSERT_EQ(actual, expected)
                << "interpolated_byte_row, layout " << int(layout) << ", "
                << s.name << ", phase " << phase << ", width " << columns;
          }
        }
      }
    }
  }
}

// Runs both tests once for each name that path_names gives, so a failure names the path it came
// from.
INSTANTIATE_TEST_SUITE_P(Kernels,
                         ChromaStages,
                         testing::ValuesIn(path_names(true)),
                         path_test_name);

}  // namespace
