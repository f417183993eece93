#include <gtest/gtest.h>

#include <string>

#include "app/operands.hpp"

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

TEST(AcceptDimensions, BothMustBePositiveAndInRange) {
  EXPECT_TRUE(accept_dimensions("1", "1").has_value());
  const auto size = accept_dimensions("640abc", " +480");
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

TEST(ExamineOperands, CountsAndTheOption) {
  const struct {
    std::vector<const char*> argv;
    bool accepted;
    int ccir601;
  } cases[] = {
      {{"p"}, false, 0},
      {{"p", "pic"}, false, 0},
      {{"p", "pic", "4"}, false, 0},
      {{"p", "pic", "4", "4"}, true, 0},
      {{"p", "pic", "4", "4", "-ccir601"}, true, 1},
      {{"p", "pic", "4", "4", "-c"}, true, 1},
      {{"p", "pic", "4", "4", "-cx"}, true, 1},
      {{"p", "pic", "4", "4", "-C"}, false, 0},
      {{"p", "pic", "4", "4", "-"}, false, 0},
      {{"p", "pic", "4", "4", ""}, false, 0},
      {{"p", "pic", "4", "4", "ccir601"}, false, 0},
      {{"p", "pic", "4", "4", "-ccir601", "x"}, false, 0},
  };
  for (const auto& c : cases) {
    const operand_decision d =
        examine_operands(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(d.accepted, c.accepted) << c.argv.size() << " arguments";
    if (d.accepted) {
      EXPECT_EQ(d.ccir601, c.ccir601) << c.argv.back();
    }
  }
}

}  // namespace
