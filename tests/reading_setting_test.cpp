// PLANEJOIN_READING: how the program reads the planes.

#include <gtest/gtest.h>

#include <string>

#include "app/reading_setting.hpp"
#include "tests/environment_setting.hpp"

using namespace planejoin;

namespace {

// Binds the environment fixture to the one variable these tests change, so each test gives only a
// value.
class ReadingSetting : public EnvironmentSetting {
 protected:
  ReadingSetting() : EnvironmentSetting(reading_variable) {}
};

TEST_F(ReadingSetting, EachValueNamesAWay) {
  // Cleared first, so a value inherited from the caller's environment cannot decide the default;
  // the empty string, a separate case, is the table's first row.
  unsetenv(reading_variable);
  EXPECT_EQ(plane_reading_setting(), plane_reading::ahead_where_it_pays);
  const struct {
    const char* value;
    plane_reading way;
  } values[] = {{"", plane_reading::ahead_where_it_pays},
                {"ahead", plane_reading::ahead},
                {"in-turn", plane_reading::in_turn}};
  for (const auto& v : values) {
    set_to(v.value);
    EXPECT_EQ(plane_reading_setting(), v.way) << v.value;
  }
}

// Matching is case-sensitive: "Ahead" differs from the accepted "ahead" only in its capital, yet
// ends the run instead of falling back to the default.
TEST_F(ReadingSetting, AnotherValueEndsTheRunWithTheTwoItKnows) {
  const ending end = end_of_reading("Ahead", [] { plane_reading_setting(); });
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.message.find("PLANEJOIN_READING=Ahead names no way of "
                             "reading; give ahead or in-turn\n"),
            std::string::npos)
      << end.message;
}

}  // namespace
