/*
 * Turns the summed errors and window sums of a frame's three planes into PSNR and SSIM figures,
 * and pools them over frames. scores_of fills one frame_scores, score reads its figures by an
 * index from 0 to 7, and pooled_scores::add walks that index to keep running sums. Means are
 * divided out only when asked for, so no frame has to be kept.
 */
#include "lib/compare/frame_scores.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace planejoin {

namespace {

// 10 log10(peak^2 / mse), the peak squared in unsigned 32 bits as the
// filter squares it.
double psnr_of(double mse, int peak) {
  // At 16 bits this is 65535 * 65535 = 4294836225, which fits unsigned but would overflow a signed
  // int. An mse of 0 makes the division, and so the result, infinite.
  const unsigned square =
      static_cast<unsigned>(peak) * static_cast<unsigned>(peak);
  return 10.0 * std::log10(square / mse);
}

}  // namespace

frame_scores scores_of(const plane_totals (&planes)[3],
                       int sample_bits,
                       metric_choice metrics) {
  frame_scores s;
  s.metrics = metrics;
  double total = 0;
  for (const plane_totals& p : planes) {
    total += static_cast<double>(p.samples);
  }
  const int peak = (1 << sample_bits) - 1;
  for (int c = 0; c < 3; ++c) {
    const plane_totals& p = planes[c];
    // Planes of 16, 4 and 4 samples weigh 2/3, 1/6 and 1/6.
    const double weight = static_cast<double>(p.samples) / total;
    if (metrics.psnr) {
      s.mse[c] =
          static_cast<double>(p.squared_error) / static_cast<double>(p.samples);
      s.psnr[c] = psnr_of(s.mse[c], peak);
      s.mse_all += s.mse[c] * weight;
    }
    if (metrics.ssim) {
      // With no windows this is 0 / 0, not a number, and it carries into ssim_all.
      s.ssim[c] = static_cast<double>(p.ssim_fixed) / window_fixed_one /
                  static_cast<double>(p.windows);
      s.ssim_all += weight * s.ssim[c];
    }
    // Planes are visited in index order, so a difference in Y is kept over one in U or V.
    if (p.first_difference && !s.first_difference) {
      s.first_difference = frame_scores::difference{c, *p.first_difference};
    }
  }
  if (metrics.psnr) {
    s.psnr_all = psnr_of(s.mse_all, peak);
  }
  return s;
}

double score(const frame_scores& s, int index) {
  if (index < 3) {
    return s.psnr[index];
  }
  if (index == 3) {
    return s.psnr_all;
  }
  if (index < 7) {
    return s.ssim[index - 4];
  }
  return s.ssim_all;
}

bool score_computed(const metric_choice& metrics, int index) {
  return index < 4 ? metrics.psnr : metrics.ssim;
}

void pooled_scores::add(const frame_scores& s) {
  for (int i = 0; i < score_count; ++i) {
    const double x = score(s, i);
    sum_[i] += x;
    if (frames_ == 0 || std::isnan(x)) {
      least_[i] = x;  // a figure missing from a frame is missing from all
    } else if (!std::isnan(least_[i])) {
      least_[i] = std::min(least_[i], x);
    }
    // Written as a negation so that a figure that is not a number also lands here and stays out of
    // the reciprocals.
    if (!(x > 0)) {
      not_positive_[i] = true;
    } else {
      reciprocals_[i] += 1 / x;  // nothing for an infinite figure
    }
  }
  ++frames_;
}

double pooled_scores::mean(int index) const {
  return sum_[index] / static_cast<double>(frames_);
}

double pooled_scores::least(int index) const {
  return least_[index];
}

double pooled_scores::harmonic_mean(int index) const {
  if (not_positive_[index]) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return static_cast<double>(frames_) / reciprocals_[index];
}

}  // namespace planejoin
