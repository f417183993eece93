// The processor's targets as the program finds them, held to Highway's own
// detection (its library's hwy::SupportedTargets), which the program does
// not link (lib/kernels/kernel_table.cpp says why).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "lib/kernels/kernel_targets.hpp"

#include <hwy/targets.h>

#include "lib/kernels/kernel_table.hpp"

using namespace planejoin;

namespace {

std::string names_of(std::int64_t targets) {
  std::string names;
  for (std::int64_t t = targets; t != 0; t &= t - 1) {
    names += std::string(names.empty() ? "" : " ") + hwy::TargetName(t & -t);
  }
  return names.empty() ? "none" : names;
}

TEST(KernelTargets, AreThoseHighwaysLibraryFinds) {
  const std::int64_t compiled = planejoin::kernel::compiled_targets();
  std::int64_t expected = hwy::SupportedTargets() & compiled;
#if HWY_ARCH_ARM_A64
  // Highway's NEON needs the AES instructions, the kernels' none.
  expected |= HWY_NEON & compiled;
#endif
  const std::int64_t found = planejoin::kernel::targets_of_this_processor();
  EXPECT_EQ(found, expected)
      << "found " << names_of(found) << ", Highway " << names_of(expected);
}

// Each compiled target is a path of its own, slowest first, which runs
// only where the processor has the target.
TEST(KernelTargets, EachCompiledTargetIsAPath) {
  const std::int64_t found = planejoin::kernel::targets_of_this_processor();
  std::int64_t previous = 0;
  int count = 0;
  for (const compiled_kernel& k : compiled_kernels()) {
    ++count;
    std::int64_t bit = 0;
    for (std::int64_t t = planejoin::kernel::compiled_targets(); t != 0;
         t &= t - 1) {
      if (std::string(hwy::TargetName(t & -t)) == k.target) {
        bit = t & -t;
      }
    }
    ASSERT_NE(bit, 0) << k.target;
    if (previous != 0) {
      EXPECT_LT(bit, previous) << k.target << " comes after a faster target";
    }
    previous = bit;
    if ((found & bit) == 0) {
      EXPECT_NE(k.unavailable, nullptr) << k.target;
    }
    EXPECT_EQ(k.kernel != nullptr, k.unavailable == nullptr) << k.target;
  }
  int compiled = 0;
  for (std::int64_t t = planejoin::kernel::compiled_targets(); t != 0;
       t &= t - 1) {
    ++compiled;
  }
  EXPECT_EQ(count, compiled);
}

}  // namespace
