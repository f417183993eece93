// The SVG line chart of a comparison's frames: plain text, one chart for
// PSNR and one for SSIM, each with its axes, ticks, grid and a line for each
// of Y, U, V and the frame.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "lib/compare/reports.hpp"

namespace planejoin {

namespace {

// With these margins the plot is 960 - 72 - 150 = 738 units wide, and a chart takes 260 + 70 = 330
// units of height.
constexpr double width = 960;
constexpr double left = 72;    // room for the value axis's labels
constexpr double right = 150;  // room for the legend
constexpr double top = 56;     // room for the title
constexpr double chart_height = 260;
constexpr double between = 70;  // under a chart: its frame axis's labels
constexpr std::size_t most_marked = 60;  // frames with a dot on each line

struct series_style {
  const char* name;
  const char* colour;
  double stroke;
};
// In the order of the scores: chart() pairs styles[i] with score first_index + i, so a row moved
// here would put the wrong name and colour on a line.
constexpr series_style styles[4] = {{"Y", "#2e7d32", 1.5},
                                    {"U", "#1565c0", 1.5},
                                    {"V", "#c62828", 1.5},
                                    {"all", "#000000", 2.5}};

std::string number(double value, int places = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// Works a character at a time, so the "&" of an entity just written is not escaped again. Bytes
// below 0x20, tabs and newlines among them, become "?"; those from 0x80 up pass unchanged, which
// keeps UTF-8 letters whole. Without the cast to unsigned, a signed char would make those bytes
// negative and so "?" too.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Bytes that are no printable ASCII stay out of the XML.
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about five.
double tick_step(double span) {
  // The span must be above zero, for its logarithm is taken. A span of 7.3 gives rough 1.46 and
  // power 1, and so a step of 2.
  const double rough = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) {
      return m * power;
    }
  }
  // Reached where rough lies between 5 and 10 powers: a span of 40 gives rough 8 and a step of 10.
  return 10 * power;
}

// Enough decimals to tell neighbouring ticks apart: a step of 0.05 gives ceil(1.30) = 2, one of
// 0.002 gives ceil(2.70) = 3.
int places_of(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
}

struct range {
  double low;
  double high;
};

// Appends one chart whose plot area has its top edge at y0. It reads the four scores from
// first_index on: 0 for PSNR, 4 for SSIM. The frames must not be empty and must ascend by frame
// number, as the first and last give the frame axis its ends. The label goes in unescaped, so it
// must hold no markup characters.
void chart(std::string& svg,
           const std::vector<frame_scores>& frames,
           int first_index,
           const char* label,
           double y0) {
  // The value axis: the finite figures, padded, on whole ticks.
  double low = INFINITY;
  double high = -INFINITY;
  bool infinite = false;
  for (const frame_scores& f : frames) {
    for (int i = 0; i < 4; ++i) {
      const double v = score(f, first_index + i);
      // Infinite figures stay out of the range, which they would stretch without end; a NaN fails
      // both tests and is passed over.
      if (std::isinf(v)) {
        infinite = true;
      } else if (std::isfinite(v)) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  const bool psnr = first_index == 0;
  // True just where no finite figure was found, as low and high then still hold their inverted
  // starting values.
  if (!(low <= high)) {
    low = 0;
    high = psnr ? 100 : 1;
  }
  // A flat line needs some height: with every figure at 40 the axis runs from 39.5 to 40.5. A span
  // of zero would make the step zero, and the divisions by it below would fail.
  if (high - low < (psnr ? 0.5 : 0.0005)) {
    const double spread = psnr ? 0.5 : 0.0005;
    low -= spread;
    high += spread;
  }
  const double step = tick_step(high - low);
  // Rounded outwards, so that each finite figure stays inside: 37.2 to 44.5 with a step of 2
  // becomes 36 to 46.
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  const range values{low, high};
  // The frame axis.
  const double first = static_cast<double>(frames.front().frame);
  const double last = static_cast<double>(frames.back().frame);
  // A single frame gets half a frame of room on either side. Otherwise x_of would divide by zero;
  // now the frame lands in the middle of the plot, at 72 + 369 = 441.
  const double x_low = frames.size() > 1 ? first : first - 0.5;
  const double x_high = frames.size() > 1 ? last : first + 0.5;
  const double plot_width = width - left - right;
  const auto x_of = [&](double frame) {
    return left + (frame - x_low) / (x_high - x_low) * plot_width;
  };
  // SVG's y grows downwards, so the highest value maps to y0: on an axis from 36 to 46, 41 lies at
  // y0 + 130. Infinity is caught first, as the division would give no usable coordinate.
  const auto y_of = [&](double v) {
    if (std::isinf(v)) {
      return y0;
    }
    return y0 + (values.high - v) / (values.high - values.low) * chart_height;
  };
  // Grid, ticks and their labels.
  svg += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#333\">\n";
  const int places = places_of(step);
  // The half step of slack keeps the top tick where repeated adding has drifted slightly past
  // values.high.
  for (double v = values.low; v <= values.high + step / 2; v += step) {
    const std::string y = number(y_of(v));
    svg += "<line x1=\"" + number(left) + "\" y1=\"" + y + "\" x2=\"" +
           number(left + plot_width) + "\" y2=\"" + y +
           "\" stroke=\"#e0e0e0\"/>\n";
    svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y_of(v) + 4) +
           "\" text-anchor=\"end\">" + number(v, places) + "</text>\n";
  }
  // Frame numbers are whole, so the step is too, and at least 1: two neighbouring frames would
  // otherwise get ticks 0.2 apart.
  const double frame_step =
      std::max(1.0, std::round(tick_step(x_high - x_low)));
  // Starts at the first multiple of the step inside the axis: frames 7 to 52 have a step of 10 and
  // ticks at 10, 20, 30, 40 and 50.
  for (double f = std::ceil(x_low / frame_step) * frame_step; f <= x_high;
       f += frame_step) {
    const std::string x = number(x_of(f));
    svg += "<line x1=\"" + x + "\" y1=\"" + number(y0 + chart_height) +
           "\" x2=\"" + x + "\" y2=\"" + number(y0 + chart_height + 5) +
           "\" stroke=\"#333\"/>\n";
    svg += "<text x=\"" + x + "\" y=\"" + number(y0 + chart_height + 19) +
           "\" text-anchor=\"middle\">" + number(f, 0) + "</text>\n";
  }
  // The axes and their labels.
  svg += "<path d=\"M" + number(left) + " " + number(y0) + "V" +
         number(y0 + chart_height) + "H" + number(left + plot_width) +
         "\" fill=\"none\" stroke=\"#333\"/>\n";
  svg += "<text x=\"" + number(left + plot_width / 2) + "\" y=\"" +
         number(y0 + chart_height + 38) +
         "\" text-anchor=\"middle\">frame</text>\n";
  svg += "<text transform=\"translate(" + number(18) + " " +
         number(y0 + chart_height / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + label + "</text>\n";
  if (infinite) {
    svg += "<text x=\"" + number(left + 4) + "\" y=\"" + number(y0 - 6) +
           "\">identical planes (infinite PSNR) on the top edge</text>\n";
  }
  svg += "</g>\n";
  // A line for each plane and the frame, broken where a figure is no
  // number: the frame's first, under the planes' (its luma's, which weighs
  // most, lies nearly on it).
  for (const int i : {3, 0, 1, 2}) {
    const series_style& s = styles[i];
    std::string path;
    bool drawing = false;
    for (const frame_scores& f : frames) {
      const double v = score(f, first_index + i);
      // The next figure then starts with "M" instead of "L", which leaves a gap. A figure alone
      // between two gaps is a bare "M" that paints nothing; its dot below shows it, where dots are
      // drawn.
      if (std::isnan(v)) {
        drawing = false;
        continue;
      }
      path += drawing ? 'L' : 'M';
      path += number(x_of(static_cast<double>(f.frame)));
      path += ' ';
      path += number(y_of(v));
      drawing = true;
    }
    svg += "<path class=\"series\" data-series=\"" + std::string(s.name) +
           "\" d=\"" + path + "\" fill=\"none\" stroke=\"" + s.colour +
           "\" stroke-width=\"" + number(s.stroke, 1) +
           "\" stroke-linejoin=\"round\"/>\n";
    // Dots use the same mapping as the line, so an infinite figure gets one on the top edge, while
    // a NaN gets none.
    if (frames.size() <= most_marked) {
      for (const frame_scores& f : frames) {
        const double v = score(f, first_index + i);
        if (!std::isnan(v)) {
          svg += "<circle cx=\"" + number(x_of(static_cast<double>(f.frame))) +
                 "\" cy=\"" + number(y_of(v)) + "\" r=\"2.5\" fill=\"" +
                 s.colour + "\"/>\n";
        }
      }
    }
  }
  // The legend.
  svg += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#333\">\n";
  for (int i = 0; i < 4; ++i) {
    const double y = y0 + 14 + 20 * i;
    const double x = width - right + 16;
    svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(y) + "\" x2=\"" +
           number(x + 24) + "\" y2=\"" + number(y) + "\" stroke=\"" +
           styles[i].colour + "\" stroke-width=\"" +
           number(styles[i].stroke, 1) + "\"/>\n";
    svg += "<text x=\"" + number(x + 30) + "\" y=\"" + number(y + 4) + "\">" +
           styles[i].name + "</text>\n";
  }
  svg += "</g>\n";
}

}  // namespace

// With both metrics the height is 56 + 2 * 330 = 716, with one 386. Without frames the document
// keeps that size and its title but holds no chart.
std::string scores_plot(const std::vector<frame_scores>& frames,
                        metric_choice metrics,
                        std::string_view title) {
  const int charts = (metrics.psnr ? 1 : 0) + (metrics.ssim ? 1 : 0);
  const double height = top + charts * (chart_height + between);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      number(width, 0) + "\" height=\"" + number(height, 0) +
      "\" viewBox=\"0 0 " + number(width, 0) + " " + number(height, 0) +
      "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      "<text x=\"" +
      number(left) +
      "\" y=\"28\" font-family=\"sans-serif\" font-size=\"16\" "
      "fill=\"#000\">" +
      escaped(title) + "</text>\n";
  if (!frames.empty()) {
    double y0 = top;
    if (metrics.psnr) {
      chart(svg, frames, 0, "PSNR (dB)", y0);
      // Moved only after a PSNR chart, so SSIM alone takes the top place.
      y0 += chart_height + between;
    }
    if (metrics.ssim) {
      chart(svg, frames, 4, "SSIM", y0);
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace planejoin
