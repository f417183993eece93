#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.hpp"

namespace {

TEST(ReadDimension, ReadsLikeAtoiWithinThirtyTwoBits) {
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
    EXPECT_EQ(read_dimension(c.text.c_str()), c.expected)
        << "\"" << c.text.substr(0, 20) << "\"";
  }
}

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
    if (c.fault != dimension_fault::outside) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

// The one routine that decides a run: --help and --version before any
// "--", the separator dropped, the operand count, and the option.
TEST(DecideRun, RequestsOperandsAndTheOption) {
  using enum run_request;
  using enum operand_refusal;
  const struct {
    std::vector<const char*> argv;
    run_request request;
    operand_refusal refusal;
    bool studio_range;
    int operand_count;
  } cases[] = {
      {{"p"}, refused, count, false, 0},
      {{"p", "pic"}, refused, count, false, 1},
      {{"p", "pic", "4"}, refused, count, false, 2},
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
      {{"p", "--version", "--help"}, version, none, false, 0},
      {{"p", "--help", "--version"}, help, none, false, 0},
      {{"p", "--", "--version"}, refused, count, false, 1},
      // A long option the program does not know is an operand.
      {{"p", "pic", "4", "4", "--name=value"}, refused, option, false, 4},
      {{"p", "--name=value", "pic", "4", "4"}, refused, option, false, 4},
      {{"p", "pic", "4", "4", "--matrix=bt470"},
       refused,
       option_value,
       false,
       0},
      {{"p", "--matrix=", "pic", "4", "4"}, refused, option_value, false, 0},
      {{"p", "--matrix", "bt709", "pic", "4", "4"},
       refused,
       option_alone,
       false,
       0},
      {{"p", "--", "pic", "4", "4", "--matrix=bt709"},
       refused,
       option,
       false,
       4},
  };
  for (const auto& c : cases) {
    const run_decision d =
        decide_run(static_cast<int>(c.argv.size()), c.argv.data());
    const std::string what =
        std::to_string(c.argv.size()) + " arguments, " + c.argv.back();
    EXPECT_EQ(d.request, c.request) << what;
    EXPECT_EQ(d.refusal, c.refusal) << what;
    if (c.request == refused) {
      EXPECT_EQ(d.operand_count, c.operand_count) << what;
    }
    if (c.refusal == option) {
      EXPECT_STREQ(d.refused_operand, c.argv.back()) << what;
    }
    if (c.refusal == option_value || c.refusal == option_alone) {
      ASSERT_NE(d.refused_option, nullptr) << what;
      EXPECT_STREQ(d.refused_option->name, "matrix");
      EXPECT_EQ(accepted_values(*d.refused_option), "bt601, bt709 or bt2020");
    }
    if (d.request == convert) {
      EXPECT_EQ(d.how.kind(), classic_conversion(c.studio_range).kind())
          << what;
      EXPECT_STREQ(d.width_text, "4");
      EXPECT_EQ(d.width.value, 4);
      EXPECT_EQ(d.height.fault, dimension_fault::none);
    }
  }
}

// --matrix=<name> anywhere before "--", the last one counting, with or
// without the studio-range option.
TEST(DecideRun, MatrixOption) {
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
  };
  for (const auto& c : cases) {
    const run_decision d =
        decide_run(static_cast<int>(c.argv.size()), c.argv.data());
    ASSERT_EQ(d.request, run_request::convert) << c.argv[1];
    const conversion& expected = conversion_of(c.matrix, c.studio_range);
    EXPECT_EQ(d.how.matrix, expected.matrix) << c.argv[1];
    EXPECT_EQ(d.how.kind(), expected.kind()) << c.argv[1];
    EXPECT_STREQ(d.base, "pic");
  }
}

}  // namespace
