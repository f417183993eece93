/*
 * Compares an input with a second one and ends the process with a status that tells how it went.
 * The options are judged first, then the input is opened and measured, and a request built from
 * the settled decision goes to compare_inputs. That call hands each frame's scores to
 * comparison_printer, which prints them and gathers what the closing figures, report, plot and
 * --fail-under verdict need. The printer also passes on temporary file names, so its removal slots
 * must be taken before the report opens or the comparison starts.
 */
#include "app/compare_run.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_names.hpp"
#include "app/messages.hpp"
#include "app/refusals.hpp"
#include "app/run_end.hpp"
#include "app/run_input.hpp"
#include "lib/compare/comparison.hpp"
#include "lib/compare/reports.hpp"
#include "lib/run/frame_checks.hpp"
#include "platform/processor_count.hpp"

namespace planejoin {

namespace {

// "'--report=r.csv' ...", then the usage and status 1.
[[noreturn]] void refuse(const std::string& line) {
  pm_message("%s", line.c_str());
  usage();
}

// The options that go with --compare, judged before any file is opened.
void judge_options(const run_decision& d) {
  const compare_options& c = d.compare;
  if (c.other == nullptr) {
    // Names just one option, the first found in this order. The last branch tests nothing: it
    // relies on the caller coming here only when one of these options was given.
    std::string given;
    if (c.report != nullptr) {
      given = std::string("--report=") + c.report;
    } else if (c.plot != nullptr) {
      given = std::string("--plot=") + c.plot;
    } else if (c.metrics_given) {
      given = "--metrics";
    } else if (c.diff_scale_given) {
      given = "--diff-scale";
    } else if (c.fail_under) {
      given = std::string("--fail-under=") + c.fail_under_text;
    } else {
      given = "--side-by-side";
    }
    refuse("'" + given +
           "' goes with --compare=OTHER, which names the input to compare "
           "this one with");
  }
  // The limit is held against psnr_all, so without PSNR there would be nothing for it to judge.
  if (c.fail_under && !c.metrics.psnr) {
    refuse(std::string("'--fail-under=") + c.fail_under_text +
           "' judges PSNR, which --metrics=ssim leaves out");
  }
  const bool picture = d.output != nullptr && std::strcmp(d.output, "-") != 0;
  if (d.output != nullptr && !picture) {
    refuse(
        "'--output=-': the comparison's figures go to standard output; give "
        "the difference picture a file name");
  }
  // With "-" refused above, no picture here means that no --output was given. If both options
  // were, --side-by-side is the one named.
  if (!picture && (d.side_by_side || c.diff_scale_given)) {
    refuse(std::string("'") +
           (d.side_by_side ? "--side-by-side" : "--diff-scale") +
           "' is for the difference picture: give --output=FILE for it");
  }
}

std::string figure(double value, const char* format) {
  // printf may write a NaN with a sign, as "-nan", depending on the platform; this gives one
  // spelling.
  if (std::isnan(value)) {
    return "nan";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "PSNR Y 38.21 U 41.50 V 42.02 all 39.10 dB; SSIM Y 0.9712 ... all 0.9745",
// of the figures `of(index)` gives, those asked for.
template <class Figures>
std::string figures_line(const metric_choice& metrics, Figures of) {
  // The order of the names is the order of the indexes: of(0) to of(3) are PSNR for Y, U, V and
  // all, of(4) to of(7) the same four for SSIM.
  static constexpr const char* names[4] = {"Y", "U", "V", "all"};
  std::string line;
  if (metrics.psnr) {
    line += "PSNR";
    for (int i = 0; i < 4; ++i) {
      line += std::string(" ") + names[i] + " " + figure(of(i), "%.2f");
    }
    line += " dB";
  }
  if (metrics.ssim) {
    line += metrics.psnr ? "; SSIM" : "SSIM";
    for (int i = 0; i < 4; ++i) {
      line += std::string(" ") + names[i] + " " + figure(of(4 + i), "%.4f");
    }
  }
  return line;
}

// The run's side of the comparison: each frame's line, the pooled figures,
// the reports, the first difference and the frames below --fail-under.
class comparison_printer final : public comparison_listener, public observer {
 public:
  comparison_printer(const run_decision& d, std::size_t report_slot)
      : options_(d.compare), report_slot_(report_slot) {}

  void frame_compared(const frame_scores& s) override {
    const std::string line =
        "frame " + std::to_string(s.frame) + ": " +
        figures_line(options_.metrics, [&](int i) { return score(s, i); });
    std::printf("%s\n", line.c_str());
    // Each line as it comes, where warnings on standard error share a
    // terminal or a log with it.
    std::fflush(stdout);
    pooled_.add(s);
    if (report_) {
      report_->add(s);
    }
    // Scores are kept for each frame only when a plot will be drawn, so a long comparison without
    // one does not grow in memory.
    if (options_.plot != nullptr) {
      frames_.push_back(s);
    }
    if (s.first_difference && !first_different_) {
      first_different_ = s;
    }
    // The limit itself passes: 30.0 against --fail-under=30 is not below. A NaN compares false and
    // is not counted either.
    if (options_.fail_under && s.psnr_all < *options_.fail_under) {
      if (below_ == 0) {
        first_below_ = s;
      }
      ++below_;
    }
  }

  void temporary_file(int job, const char* path) override {
    pm_remove_on_failure(static_cast<std::size_t>(job), path);
  }

  // The reports' own temporary files.
  void say(std::string_view line) override {
    pm_message("%.*s", static_cast<int>(line.size()), line.data());
  }
  // The report and the plot share this one slot; finish() is done with the first before it opens
  // the second.
  void temporary_file(const char* path) override {
    pm_remove_on_failure(report_slot_, path);
  }

  status open_report() {
    if (options_.report == nullptr) {
      return {};
    }
    // The kind is dereferenced without a test, so the report's name must already be one that
    // report_kind_of recognises.
    report_.emplace(options_.report, *report_kind_of(options_.report),
                    options_.metrics, *this);
    return report_->open();
  }

  // Everything after the last frame; the run's status.
  int finish(const comparison_end& end, const std::string& title) {
    // For a single frame the pooled lines would only repeat that frame's own.
    if (pooled_.frames() > 1) {
      for (const score_pooling& p : score_poolings) {
        std::printf("%s of %llu frames: %s\n", p.name,
                    static_cast<unsigned long long>(pooled_.frames()),
                    figures_line(options_.metrics, [&](int i) {
                      return p.of(pooled_, i);
                    }).c_str());
      }
    }
    if (first_different_) {
      const frame_scores::difference& d = *first_different_->first_difference;
      std::printf(
          "first difference: frame %llu, plane %s, row %llu, column %llu: "
          "%u against %u\n",
          static_cast<unsigned long long>(first_different_->frame),
          plane_letters[d.plane], static_cast<unsigned long long>(d.at.row),
          static_cast<unsigned long long>(d.at.column), d.at.a, d.at.b);
    } else {
      std::printf(
          "no difference: every sample of the frames compared is the same\n");
    }
    // Clearing errno keeps a stale error out of the message. The stream's error flag stays set
    // once raised, so ferror also catches a frame's line that failed earlier. This check comes
    // before the report is finished and the plot is made, so neither is completed after such a
    // failure.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      pm_fatal_errno("error writing to standard output", errno);
    }
    if (report_) {
      const status written = report_->finish(pooled_, first_different_);
      if (!written) {
        pm_fatal_failure(written.failure());
      }
    }
    if (options_.plot != nullptr) {
      report_file plot(options_.plot, *this);
      status written = plot.open();
      if (written) {
        plot.write(scores_plot(frames_, options_.metrics, title));
        written = plot.commit();
      }
      if (!written) {
        pm_fatal_failure(written.failure());
      }
    }
    // Judged last, so the report and the plot are complete even when the run fails here. This
    // status also wins over an incomplete comparison.
    if (below_ > 0) {
      pm_message(
          "frame %llu: PSNR %.2f dB is below --fail-under=%s, as %llu "
          "of %llu frames are",
          static_cast<unsigned long long>(first_below_->frame),
          first_below_->psnr_all, options_.fail_under_text,
          static_cast<unsigned long long>(below_),
          static_cast<unsigned long long>(end.frames));
      return exit_failure;
    }
    return end.incomplete ? exit_image_incomplete : exit_image_written;
  }

 private:
  // Refers into the decision given to the constructor, which must outlive the printer.
  const compare_options& options_;
  std::size_t report_slot_;
  pooled_scores pooled_;
  std::optional<scores_report> report_;
  std::vector<frame_scores> frames_;  // for the plot
  std::optional<frame_scores> first_different_;
  std::optional<frame_scores> first_below_;
  std::uint64_t below_ = 0;
};

}  // namespace

comparison_request comparison_request_of(const run_decision& d,
                                         int jobs,
                                         const conversion_path& path) {
  comparison_request request;
  request.other = d.compare.other;
  request.first = d.frame.value_or(0);
  // An empty last frame means up to the end. Without many frames, first and last are equal: no
  // frame given compares frame 0 alone.
  request.last = d.frames_many ? d.frame_last : std::optional(request.first);
  request.metrics = d.compare.metrics;
  request.jobs = jobs > 0 ? jobs : processor_count();
  // Only the address is kept, so the path must outlive the request.
  request.path = &path;
  return request;
}

void run_comparison(const run_decision& decision, const conversion_path& path) {
  judge_options(decision);
  // INPUT as a conversion opens it.
  run_decision d;
  run_input input = open_run_input(decision, d);
  program_observer watch;
  // May change the sizes in d, so the geometry is measured after it.
  read_odd_sizes_as_the_files_hold_them(input, d, watch);
  const result<image_geometry> measured =
      geometry_of(d.width.value, d.height.value, d.layout, d.form);
  if (!measured) {
    pm_fatal_failure(measured.failure());
  }

  comparison_request request = comparison_request_of(d, d.jobs, path);
  if (d.output != nullptr) {
    const std::string pattern = d.output;
    const bool numbered = d.frames_many;
    // The pattern is captured by value, so the function does not depend on d. For many frames
    // "diff-%03d.png" gives "diff-007.png" for frame 7; for a single frame the name is used as it
    // stands, percent signs included.
    request.picture.name = [pattern, numbered](std::uint64_t frame) {
      return numbered ? numbered_file(pattern, frame) : pattern;
    };
    request.picture.type = d.image;
    request.picture.effort = d.effort;
    request.picture.scale = d.compare.diff_scale;
    request.picture.side_by_side = d.side_by_side;
  }
  // Taken from the request, where 0 has already become the processor count; d.jobs may still be 0.
  // With 4 jobs the reports get slot 4, and five slots are taken.
  const auto jobs = static_cast<std::size_t>(request.jobs);
  // A slot for each job's picture and one for the reports.
  pm_take_removal_slots(jobs + 1);
  comparison_printer printer(d, jobs);
  // Opened before the comparison, so a report that cannot be made ends the run before any frame is
  // compared.
  const status report_open = printer.open_report();
  if (!report_open) {
    pm_fatal_failure(report_open.failure());
  }
  const std::string title =
      files_text(input) + " against " + std::string(d.compare.other);
  const result<comparison_end> end =
      compare_inputs(d, input, *measured, request, watch, printer);
  if (!end) {
    std::fflush(stdout);
    pm_fatal_failure(end.failure());
  }
  pm_exit(printer.finish(*end, title));
}

}  // namespace planejoin
