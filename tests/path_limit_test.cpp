// PLANEJOIN_MAX_PATH: the fastest path the program may take.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/path_limit.hpp"

namespace {

// Sets the variable for one test and puts back what was there.
class PathLimit : public testing::Test {
 protected:
  // The environment belongs to the whole process, so a limit left set would reach later tests. The
  // value is copied because setenv may invalidate the pointer getenv gave.
  void SetUp() override {
    const char* before = std::getenv(path_limit_variable);
    had_ = before != nullptr;
    before_ = had_ ? before : "";
  }
  void TearDown() override {
    if (had_) {
      setenv(path_limit_variable, before_.c_str(), 1);
    } else {
      unsetenv(path_limit_variable);
    }
  }
  static void limit_to(const char* name) {
    setenv(path_limit_variable, name, 1);
  }

 private:
  // Tells a variable that was unset from one set to the empty string, which before_ alone cannot.
  bool had_ = false;
  std::string before_;
};

TEST_F(PathLimit, UnsetOrEmptyLeavesThePathAsGiven) {
  const conversion_path& fastest = fastest_conversion_path();
  unsetenv(path_limit_variable);
  // Addresses are compared: the very entry passed in must come back, not an equal copy.
  EXPECT_EQ(&path_within_limit(fastest), &fastest);
  limit_to("");
  EXPECT_EQ(&path_within_limit(fastest), &fastest);
}

// Each name caps the path at itself where the processor runs it, else at
// the fastest it runs below it; never above the path given.
TEST_F(PathLimit, EachNameCapsThePath) {
  const conversion_path& fastest = fastest_conversion_path();
  // Counts on conversion_paths() listing slower paths first. If the second entry runs and the
  // third does not, a limit naming the third must still give the second.
  const conversion_path* last_running = nullptr;
  for (const conversion_path& path : conversion_paths()) {
    if (path.unavailable == nullptr) {
      last_running = &path;
    }
    limit_to(path.name);
    const conversion_path& chosen = path_within_limit(fastest);
    EXPECT_EQ(&chosen, last_running) << path.name;
    EXPECT_EQ(chosen.unavailable, nullptr) << path.name;
    // A path already at or below the limit comes back unchanged, whatever the limit names.
    const conversion_path& records = *find_conversion_path("records");
    EXPECT_EQ(&path_within_limit(records), &records) << path.name;
  }
}

TEST_F(PathLimit, AnUnknownNameEndsTheRunWithTheNamesItKnows) {
  // Output still buffered at the fork would be held by both processes and could be written twice.
  std::fflush(nullptr);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  // The refusal ends the process, so it happens in a child whose standard error goes to the pipe.
  // The variable set here changes only the child's environment.
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    limit_to("avx9000");
    path_within_limit(fastest_conversion_path());
    // Reached only if the unknown name was accepted; status 0 then fails the check for 1 below.
    _exit(0);
  }
  // While the parent holds this end open, read would not report the end of the data and the loop
  // below would hang.
  close(pipe_ends[1]);
  std::string err;
  char piece[256];
  // Drained before waitpid, so a child with much to write cannot block on a full pipe while the
  // parent waits for it.
  for (ssize_t n; (n = read(pipe_ends[0], piece, sizeof piece)) > 0;) {
    err.append(piece, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  std::string known;
  for (const conversion_path& path : conversion_paths()) {
    known += (known.empty() ? "" : ", ") + std::string(path.name);
  }
  EXPECT_NE(err.find("PLANEJOIN_MAX_PATH=avx9000 names no conversion path; "
                     "this build has " +
                     known + "\n"),
            std::string::npos)
      << err;
}

}  // namespace
