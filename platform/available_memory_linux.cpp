#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/available_memory.hpp"
#include "platform/system_files.hpp"

namespace planejoin {

namespace {

// The number after `label` in `text`, or memory_unknown.
std::uint64_t number_after(const char* text, const char* label) {
  const char* at = std::strstr(text, label);
  if (at == nullptr) {
    return memory_unknown;
  }
  const char* digits = at + std::strlen(label);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, 10);
  return end == digits ? memory_unknown : value;
}

// The number a group's file starts with, or memory_unknown (also for "max").
std::uint64_t number_in(const char* hierarchy,
                        std::string_view group,
                        const char* name) {
  char file[768];
  const int n =
      std::snprintf(file, sizeof file, "%s%.*s/%s", hierarchy,
                    static_cast<int>(group.size()), group.data(), name);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof file) {
    return memory_unknown;
  }
  char text[64];
  read_system_text(file, text, sizeof text);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end == text ? memory_unknown : value;
}

bool names_memory(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "memory") {
      return true;
    }
    controllers.remove_prefix(
        comma == std::string_view::npos ? controllers.size() : comma + 1);
  }
  return false;
}

// The least that `group` and the groups above it still allow: a group is
// held to its own limit and to every limit above it.
std::uint64_t least_along(const char* hierarchy,
                          std::string_view group,
                          const char* limit_file,
                          const char* usage_file) {
  std::uint64_t least = memory_unknown;
  while (true) {
    const std::uint64_t limit = number_in(hierarchy, group, limit_file);
    const std::uint64_t used = number_in(hierarchy, group, usage_file);
    if (limit != memory_unknown && used != memory_unknown) {
      const std::uint64_t left = limit > used ? limit - used : 0;
      least = left < least ? left : least;
    }
    const std::size_t slash = group.rfind('/');
    if (slash == std::string_view::npos || group.empty()) {
      return least;
    }
    // "/a/b" goes to "/a", "/a" to "" (the hierarchy's root).
    group = group.substr(0, slash);
  }
}

}  // namespace

std::uint64_t system_memory_available() {
  char meminfo[4096];
  read_system_text("/proc/meminfo", meminfo, sizeof meminfo);
  const std::uint64_t kib = number_after(meminfo, "MemAvailable:");
  return kib == memory_unknown ? memory_unknown : kib * 1024;
}

// Lines of /proc/self/cgroup read "id:controllers:group"; a cgroup v1 host
// lists a line per hierarchy.
std::uint64_t group_memory_available() {
  char membership[16384];
  const bool whole =
      read_system_text("/proc/self/cgroup", membership, sizeof membership);
  std::string_view lines(membership);
  if (!whole) {
    // Only whole lines: a group cut short would name another group.
    lines = lines.substr(0, lines.rfind('\n') + 1);
  }
  std::string_view unified_group;
  bool unified = false;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    const std::size_t first = line.find(':');
    const std::size_t second =
        first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers =
        line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    if (names_memory(controllers)) {
      return least_along("/sys/fs/cgroup/memory", group,
                         "memory.limit_in_bytes", "memory.usage_in_bytes");
    }
    if (controllers.empty()) {
      unified = true;
      unified_group = group;
    }
  }
  return unified ? least_along("/sys/fs/cgroup", unified_group, "memory.max",
                               "memory.current")
                 : memory_unknown;
}

}  // namespace planejoin
