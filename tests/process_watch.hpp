#ifndef PLANEJOIN_TESTS_PROCESS_WATCH_HPP
#define PLANEJOIN_TESTS_PROCESS_WATCH_HPP

// Watching the runs a test started: their ends, their children and the
// files they leave.

#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The wait status of `pid` once it ends within `seconds`; past them the
// process is killed and nothing returned, so a run that hangs fails its
// test. Nothing either for a process never started (pid 0 or less) or not
// this test's child.
inline std::optional<int> ended_within(pid_t pid, double seconds) {
  if (pid <= 0) {
    return std::nullopt;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int state = 0;
    const pid_t got = waitpid(pid, &state, WNOHANG);
    if (got == pid) {
      return state;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The processes whose parent is `parent`, as /proc lists them; with
// `live_only`, those that have not ended (no zombies).
inline std::vector<pid_t> children_of(pid_t parent, bool live_only) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (name) state ppid ...: the name may hold spaces and parentheses.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
      continue;
    }
    std::istringstream rest(line.substr(name_end + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == parent &&
        (!live_only || state != "Z")) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// The names in `dir`, sorted: images and (hidden) temporary files.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

#endif  // PLANEJOIN_TESTS_PROCESS_WATCH_HPP
