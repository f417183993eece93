/*
 * Pins down how the program's arguments become a decision about a run, without converting a
 * picture. The first two tests cover the reading of a single number, which the decision later
 * carries as its width and height. The decide_run tests each walk a table of argument lists and
 * compare the fields of the returned run_decision: request, refusal, conversion, size, frames and
 * image type. Refused decisions are then handed to nearest_known for a suggestion, and the option
 * table is held against the manual page and the README. The tests share no state, so a row can be
 * added to one table without touching the others.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/nearest_names.hpp"
#include "app/options.hpp"

using namespace planejoin;

namespace {

// Leading white space and one sign are accepted, then digits up to the first other character, so
// "640x480" gives 640. Text without digits at that point, such as "+-5" or "", gives 0 and not
// nullopt; nullopt is kept for values outside the 32-bit range.
TEST(ReadDimension, ReadsLikeAtoiWithinThirtyTwoBits) {
  // Two 300-digit runs show that overflow is judged by value and not by length: 300 zeros before
  // 640 still read as 640, while 300 nines are out of range.
  const std::string zeros(300, '0');
  const std::string nines(300, '9');
  const struct {
    std::string text;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"640", 640},
      {"640x480", 640},
      {"  +12", 12},
      {"\t\n\v\f\r 7", 7},
      {"-5", -5},
      {"-0", 0},
      {"abc", 0},
      {"", 0},
      {"+-5", 0},
      {"0x10", 0},
      {"12 34", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {nines, std::nullopt},
      {zeros + "640", 640},
  };
  for (const auto& c : cases) {
    // The text is cut to 20 characters so that a failing 300-digit case does not flood the
    // message.
    EXPECT_EQ(read_dimension(c.text.c_str()), c.expected)
        << "\"" << c.text.substr(0, 20) << "\"";
  }
}

// The zero fault covers both a written 0 and text that yields no number: "0x160" stops at the x
// and is reported like "abc". Both ends of the range are tried: -2147483648 still fits and counts
// as negative, while one further down is outside.
TEST(JudgeDimension, SaysWhyAWidthIsRefused) {
  const struct {
    const char* text;
    dimension_fault fault;
    std::int32_t value;
  } cases[] = {
      {"640x", dimension_fault::none, 640},
      {"0", dimension_fault::zero, 0},
      {"0x160", dimension_fault::zero, 0},
      {"abc", dimension_fault::zero, 0},
      {"-352", dimension_fault::negative, -352},
      {"-2147483648", dimension_fault::negative, INT32_MIN},
      {"2147483647", dimension_fault::none, INT32_MAX},
      {"2147483648", dimension_fault::outside, 0},
      {"-2147483649", dimension_fault::outside, 0},
  };
  for (const auto& c : cases) {
    const dimension_reading r = judge_dimension(c.text);
    EXPECT_EQ(r.fault, c.fault) << c.text;
    // A number outside 32 bits has no value to report, so the 0 in those rows is a filler and is
    // not compared.
    if (c.fault != dimension_fault::outside) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

// The one routine that decides a run: --help (-h) and --version before any
// "--", the separator dropped, the operand count, the size as one word,
// and the option. A lone operand (or one and -c) is one file where it
// turns out to be Y4M, which only the run can tell.
TEST(DecideRun, RequestsOperandsAndTheOption) {
  using enum run_request;
  using enum operand_refusal;
  // The operand_count column counts width and height as two even where they come as one word: "pic
  // 4x4" is 3 and "pic 4X4 -c" is 4. The studio-range option counts as an operand too, whereas
  // long options and the first "--" do not. In "-- -- 4 4" the second "--" is therefore the base
  // name, and the count is 3.
  const struct {
    std::vector<const char*> argv;
    run_request request;
    operand_refusal refusal;
    bool studio_range;
    int operand_count;
  } cases[] = {
      {{"p"}, refused, count, false, 0},
      {{"p", "pic"}, convert, none, false, 1},
      {{"p", "pic", "-c"}, convert, none, true, 2},
      {{"p", "pic", "4"}, refused, count, false, 2},
      {{"p", "pic", "4x4"}, convert, none, false, 3},
      {{"p", "pic", "4X4", "-c"}, convert, none, true, 4},
      {{"p", "pic", "4", "4"}, convert, none, false, 3},
      {{"p", "pic", "4", "4", "-ccir601"}, convert, none, true, 4},
      {{"p", "pic", "4", "4", "-c"}, convert, none, true, 4},
      {{"p", "pic", "4", "4", "-cx"}, convert, none, true, 4},
      {{"p", "pic", "4", "4", "-C"}, refused, option, false, 4},
      {{"p", "pic", "4", "4", "-"}, refused, option, false, 4},
      {{"p", "pic", "4", "4", ""}, refused, option, false, 4},
      {{"p", "pic", "4", "4", "ccir601"}, refused, option, false, 4},
      {{"p", "pic", "4", "4", "-ccir601", "x"}, refused, count, false, 5},
      {{"p", "--", "-pic", "4", "4", "-c"}, convert, none, true, 4},
      {{"p", "pic", "--", "4", "4"}, convert, none, false, 3},
      {{"p", "--", "--help", "4", "4"}, convert, none, false, 3},
      {{"p", "--", "--", "4", "4"}, convert, none, false, 3},
      {{"p", "pic", "4", "4", "--help"}, help, none, false, 0},
      {{"p", "pic", "4", "4", "-h"}, help, none, false, 0},
      {{"p", "--", "-h", "4", "4"}, convert, none, false, 3},
      {{"p", "--version", "--help"}, version, none, false, 0},
      {{"p", "--help", "--version"}, help, none, false, 0},
      {{"p", "--", "--version"}, convert, none, false, 1},
      // A long option the program does not know is refused where it stands.
      {{"p", "pic", "4", "4", "--name=value"},
       refused,
       unknown_option,
       false,
       0},
      {{"p", "--name", "pic", "4", "4"}, refused, unknown_option, false, 0},
      {{"p", "--", "--name", "4", "4"}, convert, none, false, 3},
      {{"p", "pic", "4", "4", "--matrix=bt470"},
       refused,
       option_value,
       false,
       0},
      {{"p", "--matrix=", "pic", "4", "4"}, refused, option_value, false, 0},
      // A value as the next word.
      {{"p", "--odd", "keep", "pic", "4", "4"}, convert, none, false, 3},
      {{"p", "pic", "4", "4", "--matrix"}, refused, option_alone, false, 0},
      {{"p", "--", "pic", "4", "4", "--matrix=bt709"},
       refused,
       option,
       false,
       4},
  };
  for (const auto& c : cases) {
    // The vector holds just the arguments, with no null pointer after the last as main's argv has,
    // so decide_run must stop by the count it is given.
    const run_decision d =
        decide_run(static_cast<int>(c.argv.size()), c.argv.data());
    // Calling back() is fine because each row holds at least the program name.
    const std::string what =
        std::to_string(c.argv.size()) + " arguments, " + c.argv.back();
    EXPECT_EQ(d.request, c.request) << what;
    EXPECT_EQ(d.refusal, c.refusal) << what;
    // The decision's count is compared for refusals alone. In the convert rows the column serves
    // further down, to tell whether a size was given.
    if (c.request == refused) {
      EXPECT_EQ(d.operand_count, c.operand_count) << what;
    }
    // In each row refused this way the offending word is the last argument. A new row with it
    // elsewhere would need its own expectation.
    if (c.refusal == option) {
      EXPECT_STREQ(d.refused_operand, c.argv.back()) << what;
    }
    // The rows with these two refusals all concern --matrix, which is why the name and the list of
    // values can be fixed here. The pointer is asserted first because the next lines dereference
    // it.
    if (c.refusal == option_value || c.refusal == option_alone) {
      ASSERT_NE(d.refused_option, nullptr) << what;
      EXPECT_STREQ(d.refused_option->name, "matrix");
      // The list holds the alternative names as well as the three main ones, in this order and
      // with "or" before the last, so adding a name to the option changes this text.
      EXPECT_EQ(accepted_values(*d.refused_option),
                "bt601, bt709, bt2020, bt470bg, smpte170m or bt2020nc");
    }
    if (d.request == convert) {
      // None of the convert rows here names a matrix, so the classic conversion has to come out,
      // with the range set by whether a studio-range option was given.
      EXPECT_EQ(d.how.kind(), classic_conversion(c.studio_range).kind())
          << what;
      // Fewer than three operands means no size was given: "pic" is 1 and "pic -c" is 2. These are
      // the runs where the lone name may still prove to be a Y4M file.
      EXPECT_EQ(d.one_file_if_y4m, c.operand_count < 3) << what;
      // This also holds for the "4x4" and "4X4" rows, so the width's text must end before the x; a
      // pointer to the whole word would fail the comparison.
      if (c.operand_count >= 3) {
        EXPECT_STREQ(d.width_text, "4");
        EXPECT_EQ(d.width.value, 4);
        EXPECT_EQ(d.height.value, 4);
        EXPECT_EQ(d.height.fault, dimension_fault::none);
      }
    }
  }
}

// --matrix=<name> anywhere before "--", the last one counting, with or
// without the studio-range option, the names in any case.
TEST(DecideRun, MatrixOption) {
  // Two names for one matrix share an expected value: bt470bg and smpte170m both give bt601, and
  // bt2020nc gives bt2020. Likewise tv and limited both set the studio range.
  const struct {
    std::vector<const char*> argv;
    colour_matrix matrix;
    bool studio_range;
  } cases[] = {
      {{"p", "pic", "4", "4"}, colour_matrix::classic, false},
      {{"p", "--matrix=bt709", "pic", "4", "4"}, colour_matrix::bt709, false},
      {{"p", "pic", "4", "4", "-c", "--matrix=bt2020"},
       colour_matrix::bt2020,
       true},
      {{"p", "pic", "--matrix=bt601", "4", "4", "-ccir601"},
       colour_matrix::bt601,
       true},
      {{"p", "--matrix=bt601", "pic", "4", "4", "--matrix=bt709"},
       colour_matrix::bt709,
       false},
      {{"p", "--matrix=bt601", "--", "pic", "4", "4"},
       colour_matrix::bt601,
       false},
      // ffprobe's color_space and color_range names.
      {{"p", "--matrix=bt470bg", "pic", "4", "4"}, colour_matrix::bt601, false},
      {{"p", "--matrix=smpte170m", "pic", "4", "4", "--range=tv"},
       colour_matrix::bt601,
       true},
      {{"p", "--matrix=bt2020nc", "--range=limited", "pic", "4", "4"},
       colour_matrix::bt2020,
       true},
      {{"p", "--range=pc", "--matrix=bt709", "pic", "4", "4"},
       colour_matrix::bt709,
       false},
      {{"p", "--range=pc", "pic", "4", "4", "-c", "--range=tv"},
       colour_matrix::classic,
       true},
      // Names in any case, and the value as the next word.
      {{"p", "--matrix", "BT709", "pic", "4", "4"},
       colour_matrix::bt709,
       false},
      {{"p", "pic", "4", "4", "--range", "TV", "--matrix=Bt2020NC"},
       colour_matrix::bt2020,
       true},
  };
  for (const auto& c : cases) {
    const run_decision d =
        decide_run(static_cast<int>(c.argv.size()), c.argv.data());
    // The request is asserted, not just expected, since the conversion of a refused run would say
    // nothing about the option.
    ASSERT_EQ(d.request, run_request::convert) << c.argv[1];
    const conversion& expected = conversion_of(c.matrix, c.studio_range);
    EXPECT_EQ(d.how.matrix, expected.matrix) << c.argv[1];
    EXPECT_EQ(d.how.kind(), expected.kind()) << c.argv[1];
    // The base name must be found wherever the options stand. With "--matrix BT709 pic" this shows
    // that BT709 was taken as the option's value and not as the first operand.
    EXPECT_STREQ(d.base, "pic");
  }
  // -c beside --range=pc cannot both hold.
  const char* const both[] = {"p", "--range=pc", "pic", "4", "4", "-c"};
  // The earlier row with --range=pc, -c and --range=tv is accepted because the last --range agrees
  // with -c. The conflict can thus be judged only once all the words have been read.
  EXPECT_EQ(decide_run(6, both).refusal, operand_refusal::range_conflict);
}

// One file of planes, by its name or --one-file; its size may be left out
// (for a Y4M header to give); --frame; forms read from one file only.
TEST(DecideRun, OneFileFramesAndForms) {
  using enum run_request;
  using enum operand_refusal;
  // The sized column says whether a width and height were given. A single number after a one-file
  // name is half_size, not a count error. The name's ending decides: clip.Y4M is one file in any
  // case of letters, but pic.yuv.Y is not, as .yuv does not end it.
  const struct {
    std::vector<const char*> argv;
    run_request request;
    operand_refusal refusal;
    bool one_file;
    bool sized;
  } cases[] = {
      {{"p", "clip.yuv"}, convert, none, true, false},
      {{"p", "clip.Y4M", "-c"}, convert, none, true, false},
      {{"p", "clip.yuv", "640"}, refused, half_size, true, false},
      {{"p", "clip.yuv", "640", "480"}, convert, none, true, true},
      {{"p", "clip.y4m", "640", "480", "-c"}, convert, none, true, true},
      {{"p", "clip.yuv", "640", "480", "-c", "x"}, refused, count, true, false},
      {{"p", "--one-file", "/dev/stdin"}, convert, none, true, false},
      {{"p", "/dev/stdin", "--one-file", "4", "4"}, convert, none, true, true},
      {{"p", "--one-file=yes", "pic"}, refused, option_flag, false, false},
      // Standard input as - or /dev/stdin is one file; a lone name may be.
      {{"p", "-"}, convert, none, true, false},
      {{"p", "-", "4x4"}, convert, none, true, true},
      {{"p", "/dev/stdin"}, convert, none, true, false},
      {{"p", "pic"}, convert, none, true, false},
      {{"p", "pic.yuv.Y", "4", "4"}, convert, none, false, true},
      {{"p", "--frame=12", "pic", "4", "4"}, convert, none, false, true},
      {{"p", "--frame=18446744073709551615", "c.yuv", "4", "4"},
       refused,
       option_value,
       false,
       false},
      {{"p", "--frame=-1", "pic", "4", "4"},
       refused,
       option_value,
       false,
       false},
      {{"p", "--frame=", "pic", "4", "4"}, refused, option_value, false, false},
      {{"p", "--frame=1x", "pic", "4", "4"},
       refused,
       option_value,
       false,
       false},
      {{"p", "--pix-fmt=nv12", "pic", "4", "4"},
       refused,
       one_file_form,
       false,
       false},
      {{"p", "--pix-fmt=p010le", "c.yuv", "4", "4"}, convert, none, true, true},
      {{"p", "--range=tv", "--pix-fmt=yuvj420p", "pic", "4", "4"},
       refused,
       full_range_form,
       false,
       false},
  };
  for (const auto& c : cases) {
    const run_decision d =
        decide_run(static_cast<int>(c.argv.size()), c.argv.data());
    std::string what;
    for (const char* a : c.argv) {
      what += std::string(a) + " ";
    }
    EXPECT_EQ(d.request, c.request) << what;
    EXPECT_EQ(d.refusal, c.refusal) << what;
    // For refused rows the one_file and sized columns are fillers; they are not compared.
    if (d.request == convert) {
      EXPECT_EQ(d.one_file, c.one_file) << what;
      EXPECT_EQ(d.width_text != nullptr, c.sized) << what;
      // Among the convert rows only the lone "pic" has that word first, so this stands in for
      // another column. A row such as "pic 4 4" would break the shortcut. For "pic" both flags are
      // set, while clip.yuv sets one_file alone, its ending having settled the matter.
      EXPECT_EQ(d.one_file_if_y4m, std::string(c.argv[1]) == "pic") << what;
    }
  }
  const char* const framed[] = {"p", "--frame=007", "pic", "4", "4"};
  // Leading zeros are allowed and the number stays decimal.
  EXPECT_EQ(decide_run(5, framed).frame, 7u);
  // Nineteen nines are accepted, although they exceed the signed 64-bit range. The largest
  // unsigned 64-bit value, 18446744073709551615, is refused in the table above.
  const char* const largest[] = {"p", "--frame=9999999999999999999", "pic", "4",
                                 "4"};
  EXPECT_EQ(decide_run(5, largest).frame, 9999999999999999999u);
  const char* const nv21[] = {"p", "--pix-fmt=nv21", "c.yuv", "4", "4"};
  // In nv21 the V sample comes before the U sample in the shared chroma plane, so a swapped order
  // would exchange the two colour channels.
  EXPECT_EQ(decide_run(5, nv21).form.order, chroma_order::interleaved_vu);
}

// Where the image goes and in what format, and many frames: the last
// --frame counts, a range or all needs a numbered output file.
TEST(DecideRun, OutputFormatsAndFrameRanges) {
  using enum operand_refusal;
  // An empty last means either a single frame or all to the end, and many tells the two apart.
  // "5-5" is still a range, so f.ppm is refused for want of a number. PPM frames may follow one
  // another on standard output, but PNG frames may not. The dot in "dir.x/a" belongs to the
  // directory and gives no file type.
  const struct {
    std::vector<const char*> argv;
    operand_refusal refusal;
    image_type image;
    bool many;
    std::uint64_t first;
    std::optional<std::uint64_t> last;
  } cases[] = {
      {{"p", "pic", "4", "4"}, none, image_type::ppm, false, 0, {}},
      {{"p", "--output=a.PNG", "pic", "4", "4"},
       none,
       image_type::png,
       false,
       0,
       {}},
      {{"p", "--format=png", "pic", "4", "4"},
       none,
       image_type::png,
       false,
       0,
       {}},
      {{"p", "--format=png", "--output=dir.x/a", "pic", "4", "4"},
       none,
       image_type::png,
       false,
       0,
       {}},
      {{"p", "--format=ppm", "--output=a.png", "pic", "4", "4"},
       format_conflict,
       image_type::ppm,
       false,
       0,
       {}},
      {{"p", "--output=a.tif", "pic", "4", "4"},
       output_format,
       image_type::ppm,
       false,
       0,
       {}},
      {{"p", "--frame=3-9", "--output=f%03d.png", "c.y4m"},
       none,
       image_type::png,
       true,
       3,
       9},
      {{"p", "--frame=all", "--output=f%d", "c.y4m"},
       none,
       image_type::ppm,
       true,
       0,
       {}},
      {{"p", "--frame=all", "--frame=4", "c.y4m"},
       none,
       image_type::ppm,
       false,
       4,
       {}},
      {{"p", "--frame=5-5", "--output=f.ppm", "c.y4m"},
       frame_number,
       image_type::ppm,
       true,
       5,
       5},
      {{"p", "--frame=0-1", "c.y4m"}, none, image_type::ppm, true, 0, 1},
      {{"p", "--frame=all", "--output=-", "c.y4m"},
       none,
       image_type::ppm,
       true,
       0,
       {}},
      {{"p", "--frame=0-1", "--format=png", "c.y4m"},
       frames_output,
       image_type::png,
       true,
       0,
       1},
      {{"p", "--frame=2-1", "--output=%d.ppm", "c.y4m"},
       option_value,
       image_type::ppm,
       false,
       0,
       {}},
      {{"p", "--frame=1-", "--output=%d.ppm", "c.y4m"},
       option_value,
       image_type::ppm,
       false,
       0,
       {}},
      {{"p", "--jobs=1025", "c.y4m"},
       option_value,
       image_type::ppm,
       false,
       0,
       {}},
  };
  for (const auto& c : cases) {
    const run_decision d =
        decide_run(static_cast<int>(c.argv.size()), c.argv.data());
    std::string what;
    for (const char* a : c.argv) {
      what += std::string(a) + " ";
    }
    EXPECT_EQ(d.refusal, c.refusal) << what;
    // A value that cannot be read leaves the remaining fields without a meaning to check. The
    // other refusals here concern combinations of readable values, so their fields are still
    // compared.
    if (c.refusal == option_value) {
      continue;
    }
    EXPECT_EQ(d.image, c.image) << what;
    EXPECT_EQ(d.frames_many, c.many) << what;
    // Using value_or(0) lets rows without --frame share the 0 column; an unset frame and an
    // explicit 0 look the same in this check.
    EXPECT_EQ(d.frame.value_or(0), c.first) << what;
    EXPECT_EQ(d.frame_last.has_value(), c.last.has_value()) << what;
    if (c.last) {
      // Whether a last frame is present was compared just above; value_or keeps a failure there
      // from becoming an access to an empty optional here.
      EXPECT_EQ(d.frame_last.value_or(0), *c.last) << what;
    }
  }
  const char* const jobs[] = {"p", "--jobs=3", "c.y4m"};
  EXPECT_EQ(decide_run(3, jobs).jobs, 3);
  const char* const smallest[] = {"p", "--compression=smallest", "c.y4m"};
  EXPECT_EQ(decide_run(3, smallest).effort, png_effort::smallest);
}

// A refused option or value is answered with what it was likely meant to
// be, and with nothing where the nearest known is another thing: a number
// out of range is no slip of one within it, and a word that begins with
// another letter is another word.
TEST(NearestKnown, SlipsAreAnsweredAndOtherThingsAreNot) {
  // The answer is the whole corrected argument. With a misspelt name the value is kept, so
  // "--jbos=3" gives "--jobs=3"; with a misspelt value the name is kept, so "bt790" gives
  // "--matrix=bt709". "1o" can become 10 because it is not a number, whereas 160 is one and gets
  // no answer.
  const struct {
    const char* argument;
    const char* nearest;  // "" for none
  } cases[] = {
      {"--pix-fmt=yuv420p10", "--pix-fmt=yuv420p10le"},
      {"--pix-fmt=YUV420P10", "--pix-fmt=yuv420p10le"},
      {"--pix-fmt=p010", "--pix-fmt=p010le"},
      {"--pix-fmt=yuv42p", "--pix-fmt=yuv420p"},
      {"--matrix=bt470", "--matrix=bt470bg"},
      {"--matrix=bt790", "--matrix=bt709"},
      {"--compression=fsat", "--compression=fast"},
      {"--compression=smalest", "--compression=smallest"},
      {"--out-depth=1o", "--out-depth=10"},
      {"--info=jsno", "--info=json"},
      {"--pixfmt=yuv420p", "--pix-fmt=yuv420p"},
      {"--jbos=3", "--jobs=3"},
      {"--vidoe", "--video"},
      // Other things that lie near by the letters.
      {"--pix-fmt=yv12", ""},
      {"--pix-fmt=i420", ""},
      {"--compression=best", ""},
      {"--out-depth=24", ""},
      {"--out-depth=7", ""},
      {"--out-depth=160", ""},
      {"--jobs=0", ""},
      {"--range=on", ""},
      {"--ccir601", ""},
  };
  for (const auto& c : cases) {
    // The words after the argument are a base name and a full size, so a refusal can come only
    // from the argument under test.
    const char* argv[] = {"planejoin", c.argument, "pic", "6", "4"};
    const run_decision d = decide_run(5, argv);
    EXPECT_EQ(d.request, run_request::refused) << c.argument;
    EXPECT_EQ(nearest_known(d), c.nearest) << c.argument;
  }
}

// The manual page and the README list every long option the table has, as
// the usage line writes it.
TEST(OptionTable, ManualPageAndReadmeNameEveryOption) {
  // A file that cannot be opened reads as an empty string; the two assertions below turn that into
  // a clear failure instead of one for each option.
  const auto read = [](const char* name) {
    std::ifstream in(std::string(PLANEJOIN_SOURCE_DIR) + "/" + name);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };
  const std::string manual = read("planejoin.1");
  const std::string readme = read("README.md");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  for (const long_option& option : every_long_option()) {
    // In the manual's source a hyphen is written as a backslash and a hyphen, so pix-fmt has to be
    // searched for as \-\-pix\-fmt.
    std::string roff = "\\-\\-";
    for (const char* c = option.name; *c != '\0'; ++c) {
      roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    }
    // The closing newline or "=" ends the name, so an option is not taken as documented because a
    // longer one begins with the same letters.
    const std::string item = option.is_switch ? roff + "\n" : roff + "=";
    // The name must open a tagged paragraph of its own; a mention in running text does not count.
    // Three font macros are allowed because the text after the name may be set in another face.
    EXPECT_TRUE(manual.find(".TP\n.B " + item) != std::string::npos ||
                manual.find(".TP\n.BI " + item) != std::string::npos ||
                manual.find(".TP\n.BR " + item) != std::string::npos)
        << "planejoin.1 has no item for --" << option.name;
    EXPECT_NE(readme.find("--" + std::string(option.name)), std::string::npos)
        << "README.md does not name --" << option.name;
  }
  // The README's synopsis block gives the usage line's options.
  std::istringstream usage(usage_options());
  for (std::string word; usage >> word;) {
    if (word != "options:") {
      // Words are cut at "=" so that only the option's name is looked up. A word without "=" is
      // searched for whole, since find then returns npos and substr takes everything.
      EXPECT_NE(readme.find(word.substr(0, word.find('='))), std::string::npos)
          << word;
    }
  }
}

}  // namespace
