#ifndef PLANEJOIN_LIB_COMPARE_FRAME_SCORES_HPP
#define PLANEJOIN_LIB_COMPARE_FRAME_SCORES_HPP

#include <cstdint>
#include <optional>

#include "lib/compare/plane_sums.hpp"

namespace planejoin {

// The planes by their index: Y, U, V.
inline constexpr const char* plane_letters[3] = {"Y", "U", "V"};

// A frame's figures, per plane and for the frame, as ffmpeg's psnr and ssim
// filters give them. PSNR is infinite where the planes are the same; SSIM
// is not a number for a plane with no whole 8x8 window.
struct frame_scores {
  std::uint64_t frame = 0;
  metric_choice metrics;
  double mse[3] = {};
  double mse_all = 0;
  double psnr[3] = {};
  double psnr_all = 0;
  double ssim[3] = {};
  double ssim_all = 0;
  // Where the two first differ: the plane, then its row and column.
  struct difference {
    int plane;
    sample_difference at;
  };
  std::optional<difference> first_difference;
  // A plane came short or unreadable, or held samples above their depth.
  bool incomplete = false;
};

// The figures of three planes' totals, samples of `sample_bits`: PSNR from
// the mean squared error with the peak 2^N - 1, the frame's from the planes'
// errors weighted by their samples; SSIM the mean of a plane's windows, the
// frame's the planes' weighted by their samples.
frame_scores scores_of(const plane_totals (&planes)[3],
                       int sample_bits,
                       metric_choice metrics);

// The eight figures of a frame in one order: PSNR Y, U, V, all, then SSIM.
inline constexpr int score_count = 8;
double score(const frame_scores& scores, int index);
bool score_computed(const metric_choice& metrics, int index);

// The mean, least and harmonic mean of each figure over frames. Infinite
// PSNR makes the mean infinite, is the least only where every frame's is,
// and adds nothing to the harmonic mean's sum of reciprocals; a harmonic
// mean of figures not all above zero is not a number.
class pooled_scores {
 public:
  void add(const frame_scores& scores);
  std::uint64_t frames() const { return frames_; }
  double mean(int index) const;
  double least(int index) const;
  double harmonic_mean(int index) const;

 private:
  std::uint64_t frames_ = 0;
  double sum_[score_count] = {};
  double least_[score_count] = {};
  double reciprocals_[score_count] = {};
  bool not_positive_[score_count] = {};
};

// The ways the frames' figures are pooled: as the run's lines name them,
// as the reports' keys do, and the figure of each. Functions, not pointers
// to members: GCC 12's address-sanitizer build called the first member for
// each of a loop's (every pooling the mean).
struct score_pooling {
  const char* name;
  const char* key;
  double (*of)(const pooled_scores& pooled, int index);
};
inline constexpr score_pooling score_poolings[] = {
    {"mean", "mean", [](const pooled_scores& s, int i) { return s.mean(i); }},
    {"min", "min", [](const pooled_scores& s, int i) { return s.least(i); }},
    {"harmonic mean", "harmonic_mean",
     [](const pooled_scores& s, int i) { return s.harmonic_mean(i); }}};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_FRAME_SCORES_HPP
