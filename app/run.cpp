#include "app/run.hpp"

#include <csignal>

#include "app/answers.hpp"
#include "app/command_line.hpp"
#include "app/compare_run.hpp"
#include "app/frame_end.hpp"
#include "app/frame_runs.hpp"
#include "app/info.hpp"
#include "app/messages.hpp"
#include "app/path_limit.hpp"
#include "app/program_name.hpp"
#include "app/reading_setting.hpp"
#include "app/refusals.hpp"
#include "app/run_end.hpp"
#include "app/run_input.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/source/input.hpp"

namespace planejoin {

void run(int argc, char** argv, const conversion_path& fastest) {
  ppm_init(&argc, argv);
  // A write past a file-size limit (ulimit -f) then fails with EFBIG like
  // any other failed write, instead of killing the process with its
  // temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  const conversion_path& path = path_within_limit(fastest);
  plane_reading_setting();  // a value it does not know ends the run here
  const run_decision decision = decide_run(argc, argv);
  switch (decision.request) {
    case run_request::help:
      answer_help();
    case run_request::version:
      answer_version();
    case run_request::refused:
      refuse_operands(decision);
    case run_request::convert:
      break;
  }
  if (decision.compare.asked(decision.side_by_side)) {
    run_comparison(decision, path);
  }

  run_decision d;
  run_input input = open_run_input(decision, d);
  // What the names gave, once for every frame (--info tells it instead).
  if (!d.info) {
    for (const std::string* line :
         {&input.from_name, &input.name_not_taken, &input.transfer_note}) {
      if (!line->empty()) {
        pm_message("%s", line->c_str());
      }
    }
  }
  program_observer said;
  kept_lines kept;
  observer& watch = d.info ? static_cast<observer&>(kept) : said;
  read_odd_sizes_as_the_files_hold_them(input, d, watch);
  const result<image_geometry> measured =
      geometry_of(d.width.value, d.height.value, d.layout, d.form);
  if (!measured) {
    pm_fatal_failure(measured.failure());
  }
  const image_geometry& image = *measured;
  if (d.info) {
    answer_info(d, input, image, path, kept.lines);
  }
  if (d.frames_many) {
    run_frames(decision, d, input, image, path);
  }
  status found = find_frame(input, d, image);
  if (found) {
    found = refuse_empty_planes(input, d, image);
  }
  if (!found) {
    pm_fatal_failure(found.failure());
  }
  end_frame(d, input, image, path, false);
}

}  // namespace planejoin
