#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"
#include "imagelib/system_text.hpp"

namespace {

// Needs below this are not worth two file reads.
constexpr std::uint64_t unchecked_need = std::uint64_t{64} << 20;

constexpr std::uint64_t unknown = UINT64_MAX;

// The number after `label` in `text`, or `unknown`.
std::uint64_t number_after(const char* text, const char* label) {
  const char* at = std::strstr(text, label);
  if (at == nullptr) {
    return unknown;
  }
  char* end = nullptr;
  const unsigned long long value =
      std::strtoull(at + std::strlen(label), &end, 10);
  return end == at + std::strlen(label) ? unknown : value;
}

// What the kernel expects it can hand out without swapping.
std::uint64_t system_available() {
  char meminfo[4096];
  pm_read_system_text("/proc/meminfo", meminfo, sizeof meminfo);
  const std::uint64_t kib = number_after(meminfo, "MemAvailable:");
  return kib == unknown ? unknown : kib * 1024;
}

// The number a small file starts with, or `unknown` (also for "max").
std::uint64_t number_in(const char* hierarchy,
                        std::string_view group,
                        const char* name) {
  char file[768];
  const int n =
      std::snprintf(file, sizeof file, "%s%.*s/%s", hierarchy,
                    static_cast<int>(group.size()), group.data(), name);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof file) {
    return unknown;
  }
  char text[64];
  pm_read_system_text(file, text, sizeof text);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end == text ? unknown : value;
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

// What the process's control group still allows it: from the memory
// controller of version 1 where there is one, else from the unified
// hierarchy of version 2. Lines of /proc/self/cgroup read
// "id:controllers:group".
std::uint64_t group_available() {
  char membership[1024];
  pm_read_system_text("/proc/self/cgroup", membership, sizeof membership);
  std::uint64_t limit = unknown;
  std::uint64_t used = unknown;
  std::string_view lines(membership);
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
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
      limit =
          number_in("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes");
      used = number_in("/sys/fs/cgroup/memory", group, "memory.usage_in_bytes");
      break;
    }
    if (controllers.empty()) {
      limit = number_in("/sys/fs/cgroup", group, "memory.max");
      used = number_in("/sys/fs/cgroup", group, "memory.current");
    }
  }
  if (limit == unknown || used == unknown) {
    return unknown;
  }
  return limit > used ? limit - used : 0;
}

}  // namespace

void pm_reserve(std::uint64_t bytes) {
  if (bytes < unchecked_need) {
    return;
  }
  const std::uint64_t system = system_available();
  const std::uint64_t group = group_available();
  const std::uint64_t available = system < group ? system : group;
  if (available != unknown && bytes > available) {
    pm_fatal("out of memory (asked for %llu bytes, %llu available)",
             static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(available));
  }
}
