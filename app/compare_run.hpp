#ifndef PLANEJOIN_APP_COMPARE_RUN_HPP
#define PLANEJOIN_APP_COMPARE_RUN_HPP

#include "app/run_decision.hpp"
#include "lib/compare/comparison.hpp"
#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// A run of --compare=OTHER, from the decision to the end of the process: the
// options that go with it judged (refused without --compare), INPUT opened
// as a conversion opens it, the library's comparison of the two, each
// frame's line on standard output as it comes, then the pooled figures and
// the first difference, the report and the plot. Status 0 once compared, 2
// where a plane came short (or the like), 1 on a failure or where a frame's
// PSNR is below --fail-under.
[[noreturn]] void run_comparison(const run_decision& decision,
                                 const conversion_path& path);

// The comparison the decision asks for, of its frames and metrics, on
// `path` with `jobs` (the processors where 0); no picture.
comparison_request comparison_request_of(const run_decision& d,
                                         int jobs,
                                         const conversion_path& path);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_COMPARE_RUN_HPP
