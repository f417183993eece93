#include "app/run_input.hpp"

#include <utility>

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
  if (opened->not_one_file) {
    run_decision counted = decision;
    counted.one_file = false;
    counted.refusal = operand_refusal::count;
    refuse_operands(counted);
  }
  const bool bad_width = report_dimension("width", d.width_text, d.width);
  const bool bad_height = report_dimension("height", d.height_text, d.height);
  if (bad_width || bad_height) {
    usage();
  }
  return std::move(*opened);
}

}  // namespace planejoin
