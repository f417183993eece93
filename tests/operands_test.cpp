/*
 * Holds the reading of the command line to tables of cases, from a single number's text, through a
 * pair of sizes and the reason a width is refused, up to a whole argument list. Each table row
 * pairs an input with the answer wanted, and a failure prints the input or the argument count. The
 * tests share no state, so they run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/operands.hpp"

namespace {

TEST(ReadDimension, ReadsLikeAtoiWithinThirtyTwoBits) {
  // 300 leading zeros must not count towards overflow, while 300 nines must be refused and not
  // wrap.
  const std::string zeros(300, '0');
  const std::string nines(300, '9');
  const struct {
    std::string text;
    // Empty means the number does not fit 32 bits; text without leading digits is a plain 0.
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
    // Cut to 20 characters so that a 300-digit case does not flood the report.
    EXPECT_EQ(read_dimension(c.text.c_str()), c.expected)
        << "\"" << c.text.substr(0, 20) << "\"";
  }
}

TEST(AcceptDimensions, BothMustBePositiveAndInRange) {
  EXPECT_TRUE(accept_dimensions("1", "1").has_value());
  const auto size = accept_dimensions("640abc", " +480");
  // Stops here on an empty result, since the lines below read through it.
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 640);
  EXPECT_EQ(size->height, 480);
  for (const auto& [w, h] : {std::pair{"0", "4"},
                             {"4", "0"},
                             {"-4", "4"},
                             {"abc", "4"},
                             {"4", "2147483648"}}) {
    EXPECT_FALSE(accept_dimensions(w, h).has_value()) << w << " " << h;
  }
}

// Digits stop at the first other character, so "0x160" reads as 0 and is refused as zero, just as
// "abc" is.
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
    // A number outside 32 bits has no value to compare; the 0 in those table rows is only a
    // filler.
    if (c.fault != dimension_fault::outside) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

TEST(ExamineOperands, CountsAndTheOption) {
  using enum operand_refusal;
  // The program's name counts, so lists of four or five entries pass. An option is taken by its
  // first two characters: "-cx" passes as "-c" does, "-C" does not.
  const struct {
    std::vector<const char*> argv;
    operand_refusal refusal;
    int ccir601;
  } cases[] = {
      {{"p"}, count, 0},
      {{"p", "pic"}, count, 0},
      {{"p", "pic", "4"}, count, 0},
      {{"p", "pic", "4", "4"}, none, 0},
      {{"p", "pic", "4", "4", "-ccir601"}, none, 1},
      {{"p", "pic", "4", "4", "-c"}, none, 1},
      {{"p", "pic", "4", "4", "-cx"}, none, 1},
      {{"p", "pic", "4", "4", "-C"}, option, 0},
      {{"p", "pic", "4", "4", "-"}, option, 0},
      {{"p", "pic", "4", "4", ""}, option, 0},
      {{"p", "pic", "4", "4", "ccir601"}, option, 0},
      {{"p", "pic", "4", "4", "-ccir601", "x"}, count, 0},
  };
  for (const auto& c : cases) {
    // These lists have no null after the last argument, so the count alone marks the end.
    const operand_decision d =
        examine_operands(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(d.refusal, c.refusal) << c.argv.size() << " arguments";
    EXPECT_EQ(d.accepted, c.refusal == none) << c.argv.size() << " arguments";
    // A refused list's ccir601 is not compared.
    if (d.accepted) {
      EXPECT_EQ(d.ccir601, c.ccir601) << c.argv.back();
    }
  }
}

}  // namespace
