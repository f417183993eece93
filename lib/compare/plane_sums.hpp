#ifndef PLANEJOIN_LIB_COMPARE_PLANE_SUMS_HPP
#define PLANEJOIN_LIB_COMPARE_PLANE_SUMS_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "lib/compare/sum_kernels.hpp"
#include "planejoin/error.hpp"

namespace planejoin {

// Which figures a comparison takes.
struct metric_choice {
  bool psnr = true;
  bool ssim = true;
};

// Where two planes first differ: the first row that does, and its first
// column, with the two samples there.
struct sample_difference {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

// What one plane's rows summed to over a frame.
struct plane_totals {
  std::uint64_t samples = 0;        // columns x rows
  std::uint64_t squared_error = 0;  // where PSNR is taken
  std::int64_t ssim_fixed = 0;      // the windows' SSIM, in 2^-40
  std::uint64_t windows = 0;        // 8x8 windows stepped by 4 (0: none fit)
  std::optional<sample_difference> first_difference;
};

// One plane of two inputs, a row of each at a time, in the memory of a few
// rows whatever the height: the squared error row by row, and SSIM's sums
// gathered over each block row of four rows, kept for the block row before
// (the windows take two), the last rows that make no whole block row left
// out as the filter leaves them.
class plane_sums {
 public:
  plane_sums(std::size_t columns, int sample_bits, metric_choice metrics);
  ~plane_sums();
  plane_sums(const plane_sums&) = delete;
  plane_sums& operator=(const plane_sums&) = delete;

  // The storage, before the first row.
  status reserve();

  // The next row of each input, `columns` samples as the readers hand them
  // out.
  void add_row(const std::uint8_t* a,
               const std::uint8_t* b,
               const compare_sum_kernels& sums);

  // Once the plane's last row is in: its totals; the sums start again for
  // another frame.
  plane_totals finish(const compare_sum_kernels& sums);

 private:
  void note_difference(const std::uint8_t* a, const std::uint8_t* b);
  void close_block_row(const compare_sum_kernels& sums);

  std::size_t columns_;
  bool deep_;
  metric_choice metrics_;
  std::size_t pairs_;            // 8-bit: pairs of columns gathered
  std::size_t blocks_;           // whole 4x4 blocks across: SSIM's
  std::size_t gathered_blocks_;  // deeper: blocks gathered (a last part one)
  std::int64_t c1_;
  std::int64_t c2_;
  struct release {
    void operator()(void* storage) const;
  };
  std::unique_ptr<std::uint8_t, release> storage_;
  // 8-bit: the gathered pairs and the ring of two block rows.
  narrow_sums pair_sums_{};
  narrow_sums narrow_rows_[2]{};
  // Deeper: the gathered blocks and the ring of two block rows.
  wide_sums wide_gathered_{};
  block_row wide_rows_[2]{};
  int rows_gathered_ = 0;  // of the block row being gathered
  std::uint64_t block_rows_ = 0;
  std::uint64_t row_ = 0;
  plane_totals totals_;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_PLANE_SUMS_HPP
