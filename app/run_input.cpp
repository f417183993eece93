/*
 * Opens a run's input with a working copy of its decision, then hands it over only once no
 * refusals are found.
 */
#include "app/run_input.hpp"

#include <utility>

#include "app/messages.hpp"
#include "app/program_name.hpp"
#include "app/refusals.hpp"
#include "app/run_end.hpp"

namespace planejoin {

run_input open_run_input(const run_decision& decision, run_decision& d) {
  d = decision;
  d.program_name = pm_progname();
  result<run_input> opened = open_input(d);
  if (!opened) {
    pm_fatal_failure(opened.failure());
  }
  // Compares against the decision as first given, so `d` must not alias `decision`.
  const std::vector<std::string> refused =
      opened_input_refusals(decision, opened->not_one_file, d);
  if (!refused.empty()) {
    for (const std::string& line : refused) {
      pm_message("%s", line.c_str());
    }
    usage();
  }
  return std::move(*opened);
}

}  // namespace planejoin
