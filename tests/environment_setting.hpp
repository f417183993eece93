#ifndef PLANEJOIN_TESTS_ENVIRONMENT_SETTING_HPP
#define PLANEJOIN_TESTS_ENVIRONMENT_SETTING_HPP

// Tests of a setting the program reads from an environment variable: the
// variable is put back after each test, and a setting that ends the run is
// tried in a child process.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class EnvironmentSetting : public testing::Test {
 protected:
  explicit EnvironmentSetting(const char* variable) : variable_(variable) {}

  void SetUp() override {
    const char* before = std::getenv(variable_);
    had_ = before != nullptr;
    before_ = had_ ? before : "";
  }
  void TearDown() override {
    if (had_) {
      setenv(variable_, before_.c_str(), 1);
    } else {
      unsetenv(variable_);
    }
  }
  void set_to(const char* value) const { setenv(variable_, value, 1); }

  // What `read_setting` says on standard error in a child process with the
  // variable set to `value`, and the child's exit status (-1 where it was
  // not an exit).
  struct ending {
    int status;
    std::string message;
  };
  template <class Read>
  ending end_of_reading(const char* value, Read read_setting) const {
    std::fflush(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
      return {-1, "no pipe"};
    }
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipe_ends[1], STDERR_FILENO);
      set_to(value);
      read_setting();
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
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, err};
  }

 private:
  const char* variable_;
  bool had_ = false;
  std::string before_;
};

#endif  // PLANEJOIN_TESTS_ENVIRONMENT_SETTING_HPP
