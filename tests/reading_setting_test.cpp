// PLANEJOIN_READING: how the program reads the planes.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/reading_setting.hpp"

namespace {

// Sets the variable for one test and puts back what was there.
class ReadingSetting : public testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv(reading_variable);
    had_ = before != nullptr;
    before_ = had_ ? before : "";
  }
  void TearDown() override {
    if (had_) {
      setenv(reading_variable, before_.c_str(), 1);
    } else {
      unsetenv(reading_variable);
    }
  }

 private:
  bool had_ = false;
  std::string before_;
};

TEST_F(ReadingSetting, EachValueNamesAWay) {
  unsetenv(reading_variable);
  EXPECT_EQ(plane_reading_setting(), plane_reading::ahead_where_it_pays);
  const struct {
    const char* value;
    plane_reading way;
  } values[] = {{"", plane_reading::ahead_where_it_pays},
                {"ahead", plane_reading::ahead},
                {"in-turn", plane_reading::in_turn}};
  for (const auto& v : values) {
    setenv(reading_variable, v.value, 1);
    EXPECT_EQ(plane_reading_setting(), v.way) << v.value;
  }
}

TEST_F(ReadingSetting, AnotherValueEndsTheRunWithTheTwoItKnows) {
  std::fflush(nullptr);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    setenv(reading_variable, "Ahead", 1);
    plane_reading_setting();
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string err;
  char piece[256];
  for (ssize_t n; (n = read(pipe_ends[0], piece, sizeof piece)) > 0;) {
    err.append(piece, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_NE(err.find("PLANEJOIN_READING=Ahead names no way of reading; give "
                     "ahead or in-turn\n"),
            std::string::npos)
      << err;
}

}  // namespace
