// PLANEJOIN_MAX_PATH: the fastest path the program may take.

#include <gtest/gtest.h>

#include <string>

#include "app/path_limit.hpp"
#include "tests/environment_setting.hpp"

using namespace planejoin;

namespace {

// Checks how the limit variable narrows the choice of conversion path. Each test sets or clears
// the variable, then calls path_within_limit with a starting path; where a path comes back, it is
// compared by address. The expected caps and the error's list of names both follow the order of
// conversion_paths().
class PathLimit : public EnvironmentSetting {
 protected:
  PathLimit() : EnvironmentSetting(path_limit_variable) {}
  void limit_to(const char* name) const { set_to(name); }
};

TEST_F(PathLimit, UnsetOrEmptyLeavesThePathAsGiven) {
  const conversion_path& fastest = fastest_conversion_path();
  unsetenv(path_limit_variable);
  EXPECT_EQ(&path_within_limit(fastest), &fastest);
  limit_to("");
  EXPECT_EQ(&path_within_limit(fastest), &fastest);
}

// Each name caps the path at itself where the processor runs it, else at
// the fastest it runs below it; never above the path given.
TEST_F(PathLimit, EachNameCapsThePath) {
  const conversion_path& fastest = fastest_conversion_path();
  // Relies on the table running from slowest to fastest with a first entry that can run: if the
  // second of three cannot, its name must give the first.
  const conversion_path* last_running = nullptr;
  for (const conversion_path& path : conversion_paths()) {
    if (path.unavailable == nullptr) {
      last_running = &path;
    }
    limit_to(path.name);
    const conversion_path& chosen = path_within_limit(fastest);
    EXPECT_EQ(&chosen, last_running) << path.name;
    EXPECT_EQ(chosen.unavailable, nullptr) << path.name;
    const conversion_path& records = *find_conversion_path("records");
    EXPECT_EQ(&path_within_limit(records), &records) << path.name;
  }
}

TEST_F(PathLimit, AnUnknownNameEndsTheRunWithTheNamesItKnows) {
  const ending end = end_of_reading(
      "avx9000", [] { path_within_limit(fastest_conversion_path()); });
  EXPECT_EQ(end.status, 1);
  std::string known;
  for (const conversion_path& path : conversion_paths()) {
    // Joined in table order, so the message must list the names in that order too.
    known += (known.empty() ? "" : ", ") + std::string(path.name);
  }
  EXPECT_NE(
      end.message.find("PLANEJOIN_MAX_PATH=avx9000 names no conversion path; "
                       "this build has " +
                       known + "\n"),
      std::string::npos)
      << end.message;
}

}  // namespace
