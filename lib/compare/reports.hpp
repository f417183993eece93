#ifndef PLANEJOIN_LIB_COMPARE_REPORTS_HPP
#define PLANEJOIN_LIB_COMPARE_REPORTS_HPP

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/compare/frame_scores.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// A report written whole or not at all: into a temporary file beside its
// name (the observer's to know of), renamed over the name once complete; a
// report_file that ends uncommitted removes it.
class report_file {
 public:
  report_file(std::string name, observer& watch);
  ~report_file();
  report_file(const report_file&) = delete;
  report_file& operator=(const report_file&) = delete;

  status open();
  // Text in order; a failed write is kept for commit() to give.
  void write(std::string_view text);
  status commit();

 private:
  void remove_temporary();
  error failure(const std::string& what, int errnum) const;

  std::string name_;
  std::string temporary_;
  observer& watch_;
  std::FILE* stream_ = nullptr;
  int write_error_ = 0;
  bool committed_ = false;
};

// The kinds of report, by the name's extension.
enum class report_kind { csv, json };
std::optional<report_kind> report_kind_of(std::string_view name);

// A figure as a report writes it: PSNR to six places, SSIM to eight;
// "inf" and "nan" in CSV, null in JSON where the figure is no number.
std::string figure_text(double value, int index, report_kind kind);

// The frames' scores as a report, a frame at a time: CSV, one line a frame
// under the header frame,psnr_y,psnr_u,psnr_v,psnr_all,ssim_y,ssim_u,ssim_v,
// ssim_all (a figure not asked for left empty), then the pooled figures on
// lines named mean, min and harmonic_mean; or JSON, {"frames": [...],
// "pooled": {...}}, each frame's "psnr" and "ssim" (those asked for) with
// "y", "u", "v" and "all".
class scores_report {
 public:
  scores_report(std::string name,
                report_kind kind,
                metric_choice metrics,
                observer& watch);
  status open();
  void add(const frame_scores& scores);
  // The pooled figures, the first difference (JSON), and the file under its
  // name.
  status finish(const pooled_scores& pooled,
                const std::optional<frame_scores>& first_different);

 private:
  report_file file_;
  report_kind kind_;
  metric_choice metrics_;
  bool first_ = true;
};

// PSNR and SSIM per frame as an SVG line chart of each (those asked for):
// axes with their ticks and labels, a line for each plane and one for the
// frame, a legend. Infinite PSNR stands at the top edge of its chart;
// figures that are no number break their line.
std::string scores_plot(const std::vector<frame_scores>& frames,
                        metric_choice metrics,
                        std::string_view title);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_REPORTS_HPP
