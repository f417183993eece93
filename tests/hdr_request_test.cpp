// What a command line with --transfer asks for and what the conversion
// settles on: HDR video's defaults (BT.2020 matrix, studio range) and where
// the command line overrides them, the picture's depth, the peak's sources,
// the values the options take; and the numbers the stages take against
// figures the standards publish (BT.2087's BT.2020 to BT.709 matrix, PQ's
// code values of 100 and 1000 cd/m², HLG's reference points).

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "lib/stages/hdr_curves.hpp"

using namespace planejoin;

namespace {

// Runs the words through decide_run as a program's arguments. The list is taken by value, so
// putting the program name in front, where argv[0] belongs, leaves the caller's table as it was.
run_decision decided(std::vector<const char*> words) {
  words.insert(words.begin(), "planejoin");
  return decide_run(static_cast<int>(words.size()), words.data());
}

// Each row gives the words and the settings they should settle on. The matrix follows --transfer
// unless --matrix is given, and the studio range unless --range is given, each on its own:
// --range=pc alone leaves BT.2020 in place.
TEST(HdrRequest, DefaultsAreThoseOfHdrVideoUnlessTheCommandLineSaysOtherwise) {
  const struct {
    std::vector<const char*> words;
    colour_matrix matrix;
    bool studio;
    // Depth of the output, not of the input: yuv420p10le still gives 8 when tone mapped. With
    // --tone-map=none and PNG it is 16 unless --out-depth names another.
    int bits;
    // Whether HDR is turned into an SDR picture, which takes both an HDR transfer and tone
    // mapping.
    bool picture;
  } cases[] = {
      {{"--transfer=pq", "pic", "6", "4"},
       colour_matrix::bt2020,
       true,
       8,
       true},
      {{"--transfer=hlg", "--pix-fmt=yuv420p10le", "pic", "6", "4"},
       colour_matrix::bt2020,
       true,
       8,
       true},
      {{"--transfer=pq", "--matrix=bt709", "pic", "6", "4"},
       colour_matrix::bt709,
       true,
       8,
       true},
      {{"--transfer=pq", "--range=pc", "pic", "6", "4"},
       colour_matrix::bt2020,
       false,
       8,
       true},
      {{"--range=pc", "--transfer=pq", "pic", "6", "4", "-ccir601"},
       colour_matrix::bt2020,
       true,
       8,
       false},  // refused: see below
      {{"--transfer=pq", "--out-depth=16", "pic", "6", "4"},
       colour_matrix::bt2020,
       true,
       16,
       true},
      {{"--transfer=pq", "--tone-map=none", "--format=png", "pic", "6", "4"},
       colour_matrix::bt2020,
       true,
       16,
       false},
      {{"--transfer=hlg", "--tone-map=none", "--out-depth=10", "--format=png",
        "pic", "6", "4"},
       colour_matrix::bt2020,
       true,
       10,
       false},
      // BT.709's transfer is none: the classic conversion, as ever.
      {{"--transfer=bt709", "pic", "6", "4"},
       colour_matrix::classic,
       false,
       8,
       false},
  };
  for (const auto& c : cases) {
    const run_decision d = decided(c.words);
    std::string what;
    for (const char* w : c.words) {
      what += std::string(w) + " ";
    }
    // A refused row must be a range conflict, here --range=pc against -ccir601. It settles on no
    // conversion, so the row's other columns are not compared.
    if (d.request == run_request::refused) {
      EXPECT_EQ(d.refusal, operand_refusal::range_conflict) << what;
      continue;
    }
    ASSERT_EQ(d.request, run_request::convert) << what;
    EXPECT_EQ(d.how.matrix, c.matrix) << what;
    EXPECT_EQ(d.how.studio_range, c.studio) << what;
    EXPECT_EQ(d.form.output_bits, c.bits) << what;
    EXPECT_EQ(d.form.sdr_picture, c.picture) << what;
    // The transfer in how.hdr is what sets the HDR stages going, so --tone-map=none leaves it at
    // bt709 even where the command line says pq or hlg.
    EXPECT_EQ(d.how.hdr.transfer != transfer_function::bt709, c.picture)
        << what;
  }
}

TEST(HdrRequest, PeakIsGivenElseTheContentsElseTheMasteringDisplays) {
  // L holds the maximum and minimum luminance in units of 0.0001 cd/m², so 40000000 is the 4000
  // cd/m² expected below. The string is a local of the test because the table keeps pointers into
  // it.
  const std::string mastering =
      "--mastering-display=G(13250,34500)B(7500,3000)R(34000,16000)"
      "WP(15635,16450)L(40000000,50)";
  // One row for each step of the order: 1000 where nothing is said, then the content's 1500, then
  // the display's 4000 when the content light level is 0, which counts as unknown, and last --peak
  // over a content light level that disagrees.
  const struct {
    std::vector<const char*> options;
    double peak;
  } cases[] = {
      {{}, 1000},
      {{"--content-light=1500,400"}, 1500},
      {{"--content-light=0,400", mastering.c_str()}, 4000},
      {{mastering.c_str()}, 4000},
      {{"--peak=600.5", "--content-light=1500"}, 600.5},
  };
  for (const auto& c : cases) {
    std::vector<const char*> words = c.options;
    words.insert(words.begin(), "--transfer=pq");
    words.insert(words.end(), {"pic", "6", "4"});
    const run_decision d = decided(words);
    ASSERT_EQ(d.request, run_request::convert);
    EXPECT_DOUBLE_EQ(d.how.hdr.peak, c.peak);
    // The white level stays at its default of 203 wherever the peak comes from.
    EXPECT_DOUBLE_EQ(d.how.hdr.white, 203);
  }
}

TEST(HdrRequest, OptionValuesAreReadWhole) {
  // Both ends of the range, 1 and 10000, are taken. The values have exact binary forms, so plain
  // equality will do.
  EXPECT_EQ(read_luminance("203"), 203);
  EXPECT_EQ(read_luminance("1000.25"), 1000.25);
  EXPECT_EQ(read_luminance("1"), 1);
  EXPECT_EQ(read_luminance("10000"), 10000);
  // Just outside the range at either end, then forms a general number parser might let through: an
  // exponent, a sign, a point without digits on both sides, a space inside.
  for (const char* bad : {"", "0.5", "10001", "1e3", "-5", "100.", ".5", "2 03",
                          "1000000000000"}) {
    EXPECT_FALSE(read_luminance(bad).has_value()) << bad;
  }
  const std::optional<content_light> both = read_content_light("1000,400");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->max_cll, 1000u);
  EXPECT_EQ(both->max_fall, 400u);
  // A missing second number reads as 0.
  EXPECT_EQ(read_content_light("4000")->max_fall, 0u);
  // 65536 is the first value too large for 16 bits.
  for (const char* bad : {"", ",400", "1000,", "65536", "1000;400", "10.5"}) {
    EXPECT_FALSE(read_content_light(bad).has_value()) << bad;
  }
  const std::optional<mastering_display> m = read_mastering_display(
      "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->green.x, 13250);
  EXPECT_EQ(m->blue.y, 3000);
  EXPECT_EQ(m->red.x, 34000);
  EXPECT_EQ(m->white.y, 16450);
  EXPECT_EQ(m->max_luminance, 10000000u);
  EXPECT_EQ(m->min_luminance, 1u);
  // In turn: empty, no L part, a maximum not above the minimum, a coordinate over 50000 (1.0 in
  // steps of 0.00002), text after the end, a lower-case letter, and a space for a comma.
  for (const char* bad :
       {"", "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)",
        "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(1,1)",
        "G(50001,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10,1)",
        "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10,1)x",
        "g(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10,1)",
        "G(13250 34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10,1)"}) {
    EXPECT_FALSE(read_mastering_display(bad).has_value()) << bad;
  }
}

TEST(HdrNumbers, GamutMatricesAreThePublishedOnes) {
  // BT.2087's BT.2020 to BT.709 matrix, to its four places.
  const double bt2020[9] = {1.6605,  -0.5876, -0.0728, -0.1246, 1.1329,
                            -0.0083, -0.0182, -0.1006, 1.1187};
  double m[9];
  gamut_to_bt709(colour_primaries::bt2020, m);
  for (int i = 0; i < 9; ++i) {
    // Rounding to four places moves a figure by up to 5e-5, so the bound sits just above that.
    EXPECT_NEAR(m[i], bt2020[i], 6e-5) << i;
  }
  // Every matrix keeps D65's white (rows summing to 1); P3-D65 shares
  // BT.709's blue, so red and green take none of it, and BT.709's own is
  // the identity.
  for (const colour_primaries p :
       {colour_primaries::bt2020, colour_primaries::p3,
        colour_primaries::bt709}) {
    gamut_to_bt709(p, m);
    for (int row = 0; row < 3; ++row) {
      EXPECT_NEAR(m[3 * row] + m[3 * row + 1] + m[3 * row + 2], 1, 1e-12)
          << int(p) << " " << row;
    }
  }
  gamut_to_bt709(colour_primaries::p3, m);
  // The matrix is stored row by row, so 2 and 5 are blue's share in red and green.
  EXPECT_NEAR(m[2], 0, 1e-12);
  EXPECT_NEAR(m[5], 0, 1e-12);
  gamut_to_bt709(colour_primaries::bt709, m);
  for (int i = 0; i < 9; ++i) {
    // Indices 0, 4 and 8 are the diagonal.
    EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-12) << i;
  }
}

// PQ's light is a fraction of 10000 cd/m², so 0.01 stands for 100.
TEST(HdrNumbers, CurvesMeetThePublishedPoints) {
  // PQ: 100 cd/m² at 0.5081, 1000 at 0.7518, 10000 at 1 (BT.2100's
  // table), black at c1^m2.
  EXPECT_NEAR(pq_of_light(0.01), 0.5081, 1e-4);
  EXPECT_NEAR(pq_of_light(0.1), 0.7518, 1e-4);
  EXPECT_NEAR(pq_of_light(1), 1, 1e-12);
  EXPECT_NEAR(pq_of_light(0), std::pow(3424.0 / 4096, 2523.0 / 32), 1e-15);
  for (const double code : {0.1, 0.5, 0.58, 0.75, 0.99}) {
    EXPECT_NEAR(pq_of_light(pq_to_light(code)), code, 1e-12) << code;
  }
  // HLG: scene light 1/12 at code 1/2, where the curve's parts meet, and 1
  // at 1.
  EXPECT_NEAR(hlg_to_scene(0.5), 1.0 / 12, 1e-12);
  // The next double above 0.5 falls in the logarithmic part, so this and the line before test the
  // join from both sides.
  EXPECT_NEAR(hlg_to_scene(std::nextafter(0.5, 1.0)), 1.0 / 12, 1e-9);
  EXPECT_NEAR(hlg_to_scene(1), 1, 1e-7);
  // The bound is far finer than the eight decimals the standard prints, so hlg_c has to be
  // computed from hlg_a, not typed in.
  EXPECT_NEAR(hlg_c, 0.5 - hlg_a * std::log(4 * hlg_a), 1e-15);
  // sRGB: its two parts meet at 0.0031308, white at 1.
  EXPECT_NEAR(srgb_of_linear(0.0031308),
              1.055 * std::pow(0.0031308, 1 / 2.4) - 0.055, 1e-7);
  EXPECT_NEAR(srgb_of_linear(1), 1, 1e-12);
}

// The knee is 1.5 maxLum - 0.5 held to 0 to 1. A peak of 1000 over white 203 gives maxLum of about
// 0.772 and a knee of about 0.659; 10000 over 10 gives about 0.302, hence -0.05, held at 0.
TEST(HdrNumbers, TheKneeStaysWithinTheSplinesReach) {
  const matrix_standard& m = standard_or_bt601(colour_matrix::bt2020);
  const deep_numbers terms = conversion_detail::deep_form(m, true, 10, 16);
  const struct {
    double peak;
    double white;
    double knee;  // < 0 for 1.5 maxLum - 0.5 itself
  } cases[] = {{1000, 203, -1}, {10000, 10, 0}, {203, 203, 1}, {100, 203, 1}};
  for (const auto& c : cases) {
    hdr_request r;
    r.transfer = transfer_function::pq;
    r.peak = c.peak;
    r.sdr_white = c.white;
    const hdr_numbers n = settle_hdr(r, m, true, 10, 8, terms);
    // White's place on the PQ scale from black to the peak. It is not clamped: a peak of 100 under
    // white 203 gives about 1.14, and only the knee is held at 1.
    const double max_lum = (pq_of_light(c.white / 10000) - pq_of_light(0)) /
                           (pq_of_light(c.peak / 10000) - pq_of_light(0));
    EXPECT_NEAR(n.max_lum, max_lum, 1e-12);
    EXPECT_NEAR(n.knee, c.knee < 0 ? 1.5 * max_lum - 0.5 : c.knee, 1e-12)
        << c.peak << " " << c.white;
  }
}

}  // namespace
