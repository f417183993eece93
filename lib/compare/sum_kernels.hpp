#ifndef PLANEJOIN_LIB_COMPARE_SUM_KERNELS_HPP
#define PLANEJOIN_LIB_COMPARE_SUM_KERNELS_HPP

// The sums a comparison takes of two inputs' rows, as ffmpeg's psnr and ssim
// filters take them: the squared error of a row, and SSIM's sums over 4x4
// blocks (each input's samples, the squares of both, their products), the
// 8x8 windows stepped by 4 that pairs of block rows make, and each window's
// SSIM in single precision as the filter has it. Every sum is an integer
// (the windows' SSIM in fixed point), so each vector form gives exactly its
// scalar reference's figures, whatever the lanes' order.
//
// Rows are samples as the plane readers hand them out: bytes for 8-bit
// samples, two bytes each (least significant first) for 9 to 16 bits.

#include <cstddef>
#include <cstdint>

#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// The arrays below have room for this many entries past the last one used,
// for whole vectors at their ends (they are zero there).
inline constexpr std::size_t sum_padding = 256;

// Each window's SSIM is summed as a whole number of 2^-40: exact and in any
// order, and far finer than the single-precision value it comes from.
inline constexpr double window_fixed_one = 1099511627776.0;  // 2^40

// 8-bit samples: per pair of columns of a block row (the sums of its four
// rows so far) and then per 4x4 block, each input's samples, the squares of
// both inputs and the products of the two; 32 bits hold them all.
struct narrow_sums {
  std::int32_t* samples_a;
  std::int32_t* samples_b;
  std::int32_t* squares;
  std::int32_t* products;
};

// 9 to 16 bits: per 4x4 block of a block row, in 64 bits, as it gathers.
struct wide_sums {
  std::uint64_t* samples_a;
  std::uint64_t* samples_b;
  std::uint64_t* squares;
  std::uint64_t* products;
};

// 9 to 16 bits: a whole block row's sums, as doubles (every one an exact
// integer), for the windows' arithmetic.
struct block_row {
  double* samples_a;
  double* samples_b;
  double* squares;
  double* products;
};

struct compare_sum_kernels {
  const char* name;  // the path's ("records" for the references)

  // The squared error of `columns` samples of two rows.
  std::uint64_t (*squared_error_8)(const std::uint8_t* a,
                                   const std::uint8_t* b,
                                   std::size_t columns);
  std::uint64_t (*squared_error_16)(const std::uint8_t* a,
                                    const std::uint8_t* b,
                                    std::size_t columns);

  // Adds one row of `columns` samples to a block row's sums, per pair of
  // columns (8-bit; the last of an odd width alone) or per block of four
  // (deeper; the last holding what is left). True where any sample of the
  // two rows differs.
  bool (*gather_8)(const std::uint8_t* a,
                   const std::uint8_t* b,
                   std::size_t columns,
                   const narrow_sums& pairs);
  bool (*gather_16)(const std::uint8_t* a,
                    const std::uint8_t* b,
                    std::size_t columns,
                    const wide_sums& blocks);

  // Ends a block row: its `pairs` pairs of columns (8-bit) or `blocks`
  // blocks (deeper) into the sums of its blocks, the gathered sums back to
  // zero. Gives the squared error of every sample gathered (the squares less
  // twice the products).
  std::uint64_t (*close_8)(const narrow_sums& pairs,
                           std::size_t pair_count,
                           const narrow_sums& blocks);
  std::uint64_t (*close_16)(const wide_sums& gathered,
                            std::size_t block_count,
                            const block_row& blocks);

  // The SSIM of `windows` windows, each of two blocks of `above` and the two
  // below them in `below`, summed in 2^-40. The deep form takes the
  // constants as the samples' depth scales them.
  std::int64_t (*windows_8)(const narrow_sums& above,
                            const narrow_sums& below,
                            std::size_t windows);
  std::int64_t (*windows_16)(const block_row& above,
                             const block_row& below,
                             std::size_t windows,
                             double c1,
                             double c2);
};

// The plain forms the vector ones are held to.
const compare_sum_kernels& reference_sum_kernels();

// The forms that run on `path`: its target's vector forms, or the references
// on the records path and where the build has no vector kernels.
const compare_sum_kernels& sum_kernels_for(const conversion_path& path);

// SSIM's constants at a depth of `bits` (ffmpeg's, for 8x8 windows:
// (0.01 * max)^2 and (0.03 * max)^2 times the window's 64 and 64 * 63,
// rounded as the filter rounds them).
constexpr std::int64_t ssim_c1(int bits) {
  const int max = (1 << bits) - 1;
  // As the filter writes it, in this order, in doubles.
  return static_cast<std::int64_t>(.01 * .01 * max * max * 64 + .5);
}
constexpr std::int64_t ssim_c2(int bits) {
  const int max = (1 << bits) - 1;
  return static_cast<std::int64_t>(.03 * .03 * max * max * 64 * 63 + .5);
}

// One window's SSIM from its sums, in single precision as the filter
// computes it: 8-bit samples in 32-bit arithmetic, deeper ones in 64.
float window_ssim_8(std::int32_t s1,
                    std::int32_t s2,
                    std::int32_t squares,
                    std::int32_t products);
float window_ssim_deep(std::int64_t s1,
                       std::int64_t s2,
                       std::int64_t squares,
                       std::int64_t products,
                       std::int64_t c1,
                       std::int64_t c2);

// A window's SSIM as the sums count it: truncated to whole 2^-40.
inline std::int64_t window_fixed(float ssim) {
  return static_cast<std::int64_t>(static_cast<double>(ssim) *
                                   window_fixed_one);
}

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_SUM_KERNELS_HPP
