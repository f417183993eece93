#ifndef PLANEJOIN_TESTS_PATH_PARAM_HPP
#define PLANEJOIN_TESTS_PATH_PARAM_HPP

// Tests that run once per conversion path, each named after its path. A
// path this build or processor cannot run is reported as skipped, with its
// name and the reason, never passed in silence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/stages/conversion_path.hpp"

using namespace planejoin;

// The names of every path the program knows; with `kernels_only`, all but
// the records path.
inline std::vector<std::string> path_names(bool kernels_only) {
  std::vector<std::string> names;
  for (const conversion_path& path : conversion_paths()) {
    if (!kernels_only || std::string(path.name) != "records") {
      names.emplace_back(path.name);
    }
  }
  return names;
}

inline std::string path_test_name(
    const testing::TestParamInfo<std::string>& info) {
  return info.param;
}

class OnEachPath : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    path_ = find_conversion_path(GetParam());
    ASSERT_NE(path_, nullptr) << GetParam();
    if (path_->unavailable != nullptr) {
      GTEST_SKIP() << GetParam() << ": " << path_->unavailable;
    }
  }
  const conversion_path& path() const { return *path_; }

 private:
  const conversion_path* path_ = nullptr;
};

#endif  // PLANEJOIN_TESTS_PATH_PARAM_HPP
