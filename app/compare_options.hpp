#ifndef PLANEJOIN_APP_COMPARE_OPTIONS_HPP
#define PLANEJOIN_APP_COMPARE_OPTIONS_HPP

#include <optional>
#include <string>

#include "lib/compare/plane_sums.hpp"

namespace planejoin {

// What --compare=OTHER and the options that go with it ask for, as the
// option table takes them (app/options.cpp); the run is app/compare_run.cpp.
struct compare_options {
  const char* other = nullptr;   // --compare=OTHER
  const char* report = nullptr;  // --report=FILE.csv|FILE.json
  const char* plot = nullptr;    // --plot=FILE.svg
  metric_choice metrics;         // --metrics=psnr|ssim|psnr,ssim
  bool metrics_given = false;
  int diff_scale = 8;  // --diff-scale=N
  bool diff_scale_given = false;
  std::optional<double> fail_under;  // --fail-under=DB
  const char* fail_under_text = nullptr;

  // Whether any of them was given.
  bool asked(bool side_by_side) const {
    return other != nullptr || report != nullptr || plot != nullptr ||
           metrics_given || diff_scale_given || fail_under || side_by_side;
  }
};

}  // namespace planejoin

#endif  // PLANEJOIN_APP_COMPARE_OPTIONS_HPP
