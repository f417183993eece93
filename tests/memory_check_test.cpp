// The memory check reads the system's figures from a root the tests point
// at fixtures: /proc/meminfo, and the limits of cgroup version 1 and 2.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/pipeline/convert_planes.hpp"
#include "lib/support/storage.hpp"
#include "platform/available_memory.hpp"
#include "platform/system_files.hpp"

using namespace planejoin;

namespace {

// A folder of fixture files laid out like / (proc/..., sys/...), removed
// at the end, with the reads pointed at it meanwhile.
class fixture_root {
 public:
  fixture_root() {
    char pattern[] = "/tmp/planejoin-root-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      path_ = pattern;
    }
    set_system_files_root(path_.c_str());
  }
  ~fixture_root() {
    set_system_files_root("");
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "could not remove " << path_;
    }
  }
  fixture_root(const fixture_root&) = delete;
  fixture_root& operator=(const fixture_root&) = delete;

  void file(const std::string& name, const std::string& text) const {
    for (std::size_t slash = name.find('/', 1); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      mkdir((path_ + name.substr(0, slash)).c_str(), 0755);
    }
    std::ofstream(path_ + name) << text;
  }

 private:
  std::string path_;
};

const char meminfo[] =
    "MemTotal:       24576000 kB\n"
    "MemFree:          512000 kB\n"
    "MemAvailable:   20000000 kB\n"
    "Buffers:            1000 kB\n";

#if defined(PLANEJOIN_LINUX_PARTS)

TEST(AvailableMemory, ReadsMeminfo) {
  const fixture_root root;
  EXPECT_EQ(system_memory_available(), memory_unknown);
  root.file("/proc/meminfo", meminfo);
  EXPECT_EQ(system_memory_available(), 20000000ull * 1024);
  EXPECT_EQ(group_memory_available(), memory_unknown);
}

// Version 1: the memory controller's own line; a group is held to its own
// limit and to every limit above it.
TEST(AvailableMemory, ReadsCgroupVersion1) {
  const fixture_root root;
  root.file("/proc/self/cgroup",
            "9:pids:/\n4:memory:/box/inner\n1:cpu:/\n0::/\n");
  const std::string group = "/sys/fs/cgroup/memory/box/inner/";
  root.file(group + "memory.limit_in_bytes", "500000000\n");
  root.file(group + "memory.usage_in_bytes", "100000000\n");
  EXPECT_EQ(group_memory_available(), 400000000u);
  const std::string parent = "/sys/fs/cgroup/memory/box/";
  root.file(parent + "memory.limit_in_bytes", "300000000\n");
  root.file(parent + "memory.usage_in_bytes", "250000000\n");
  EXPECT_EQ(group_memory_available(), 50000000u);
  root.file(group + "memory.usage_in_bytes", "600000000\n");
  EXPECT_EQ(group_memory_available(), 0u);
  // A host with many hierarchies and long group names lists several KiB
  // before the memory controller's line.
  std::string long_list;
  for (int id = 20; id > 4; --id) {
    long_list += std::to_string(id) + ":controller" + std::to_string(id) +
                 ":/" + std::string(200, 'g') + "\n";
  }
  root.file("/proc/self/cgroup", long_list + "4:memory:/box/inner\n");
  EXPECT_EQ(group_memory_available(), 0u);
}

// Version 2: the unified line "0::group", with a number or "max".
TEST(AvailableMemory, ReadsCgroupVersion2) {
  const fixture_root root;
  root.file("/proc/self/cgroup", "0::/user.slice/app\n");
  const std::string group = "/sys/fs/cgroup/user.slice/app/";
  root.file(group + "memory.current", "73741824\n");
  root.file(group + "memory.max", "max\n");
  EXPECT_EQ(group_memory_available(), memory_unknown);
  root.file(group + "memory.max", "1073741824\n");
  EXPECT_EQ(group_memory_available(), 1000000000u);
  root.file("/sys/fs/cgroup/user.slice/memory.max", "200000000\n");
  root.file("/sys/fs/cgroup/user.slice/memory.current", "150000000\n");
  EXPECT_EQ(group_memory_available(), 50000000u);
}

// The check the workspace makes before it asks for storage: a need larger
// than the system reports fails with "out of memory" before the header,
// and one that fits goes on. Fails if the check is skipped.
TEST(MemoryCheck, RefusesWhatTheSystemCannotHold) {
  const fixture_root root;
  root.file("/proc/meminfo", "MemAvailable:     102400 kB\n");
  const status refused = pm_check_available(200u << 20);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().kind(), failure_kind::memory);
  EXPECT_EQ(refused.failure().lines()[0].text,
            "out of memory (asked for 209715200 bytes, 104857600 available)");
  EXPECT_TRUE(pm_check_available(90u << 20).ok());
  {
    // A need of a few MiB is not worth the reads.
    conversion_workspace workspace(*geometry_of(16384, 4),
                                   fastest_conversion_path(), stdout);
    EXPECT_TRUE(workspace.reserve().ok());
  }
  {
    // 2^27 pixels a row: rows of hundreds of MiB.
    conversion_workspace workspace(*geometry_of(1 << 27, 4),
                                   fastest_conversion_path(), stdout);
    const status too_wide = workspace.reserve();
    ASSERT_FALSE(too_wide.ok());
    EXPECT_EQ(too_wide.failure().lines()[0].text.rfind(
                  "out of memory (asked for ", 0),
              0u);
  }
}

#else

TEST(AvailableMemory, UnknownWithoutTheLinuxParts) {
  const fixture_root root;
  root.file("/proc/meminfo", meminfo);
  EXPECT_EQ(system_memory_available(), memory_unknown);
  EXPECT_EQ(group_memory_available(), memory_unknown);
}

#endif

}  // namespace
