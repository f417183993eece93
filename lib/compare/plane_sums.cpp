/*
 * Sums one plane of two inputs row by row into a squared error, fixed-point SSIM and the place of
 * the first difference. With SSIM asked for, rows are gathered four at a time into block sums,
 * from which both the squared error and the windows are taken; with PSNR alone, each row's error
 * is added directly. reserve must come before the first row, and finish after the last, which
 * returns the totals and clears the counters for the next frame.
 */
#include "lib/compare/plane_sums.hpp"

#include <cstring>

#include "lib/form/plane_format.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

// x counts samples, so a deep one begins at byte 2 * x; memcpy reads it without asking for an
// aligned row.
std::uint32_t sample_at(const std::uint8_t* row, std::size_t x, bool deep) {
  if (!deep) {
    return row[x];
  }
  std::uint16_t sample;
  std::memcpy(&sample, row + 2 * x, 2);
  return sample;
}

}  // namespace

void plane_sums::release::operator()(void* storage) const {
  pm_free(storage);
}

// Ten columns give 5 pairs, 2 whole blocks and 3 gathered blocks: the last two columns count
// towards the squared error but belong to no SSIM window.
plane_sums::plane_sums(std::size_t columns,
                       int sample_bits,
                       metric_choice metrics)
    : columns_(columns),
      deep_(sample_bits > 8),
      metrics_(metrics),
      pairs_((columns + 1) / 2),
      blocks_(columns / 4),
      gathered_blocks_((columns + 3) / 4),
      c1_(ssim_c1(sample_bits)),
      c2_(ssim_c2(sample_bits)) {}

plane_sums::~plane_sums() = default;

status plane_sums::reserve() {
  // PSNR alone uses none of the arrays, as add_row then sums each row without gathering.
  if (!metrics_.ssim) {
    return {};
  }
  // Four sums gathered, and four for each of the two block rows kept; every
  // array padded for whole vectors.
  const std::size_t entries = (deep_ ? gathered_blocks_ : pairs_) + sum_padding;
  const std::size_t entry_bytes = deep_ ? 8 : 4;
  std::uint8_t* memory = nullptr;
  PLANEJOIN_TRY(allocate_into(memory, 12 * entries, entry_bytes));
  std::memset(memory, 0, 12 * entries * entry_bytes);
  storage_.reset(memory);
  // Array k starts k * entries elements in: 0 to 3 are the gathered sums, 4 to 7 and 8 to 11 the
  // two block rows.
  const auto array = [&](int k) { return memory + k * entries * entry_bytes; };
  if (deep_) {
    const auto u64 = [&](int k) {
      return reinterpret_cast<std::uint64_t*>(array(k));
    };
    const auto f64 = [&](int k) { return reinterpret_cast<double*>(array(k)); };
    wide_gathered_ = {u64(0), u64(1), u64(2), u64(3)};
    wide_rows_[0] = {f64(4), f64(5), f64(6), f64(7)};
    wide_rows_[1] = {f64(8), f64(9), f64(10), f64(11)};
  } else {
    const auto i32 = [&](int k) {
      return reinterpret_cast<std::int32_t*>(array(k));
    };
    pair_sums_ = {i32(0), i32(1), i32(2), i32(3)};
    narrow_rows_[0] = {i32(4), i32(5), i32(6), i32(7)};
    narrow_rows_[1] = {i32(8), i32(9), i32(10), i32(11)};
  }
  return {};
}

void plane_sums::note_difference(const std::uint8_t* a, const std::uint8_t* b) {
  // Rows arrive from the top, so the first one noted is the topmost, and the scan below finds a
  // difference at most once a frame.
  if (totals_.first_difference) {
    return;
  }
  for (std::size_t x = 0; x < columns_; ++x) {
    const std::uint32_t p = sample_at(a, x, deep_);
    const std::uint32_t q = sample_at(b, x, deep_);
    if (p != q) {
      totals_.first_difference = sample_difference{row_, x, p, q};
      return;
    }
  }
}

// Turns the gathered rows into a block row in the slot its number's parity picks, overwriting the
// one from two block rows earlier. The kernel returns the squared error of those rows, which
// add_row does not take separately when SSIM is on.
void plane_sums::close_block_row(const compare_sum_kernels& sums) {
  const int slot = static_cast<int>(block_rows_ % 2);
  const std::uint64_t error =
      deep_ ? sums.close_16(wide_gathered_, gathered_blocks_, wide_rows_[slot])
            : sums.close_8(pair_sums_, pairs_, narrow_rows_[slot]);
  if (metrics_.psnr) {
    totals_.squared_error += error;
  }
}

void plane_sums::add_row(const std::uint8_t* a,
                         const std::uint8_t* b,
                         const compare_sum_kernels& sums) {
  bool differs = false;
  if (metrics_.ssim) {
    differs = deep_ ? sums.gather_16(a, b, columns_, wide_gathered_)
                    : sums.gather_8(a, b, columns_, pair_sums_);
    if (++rows_gathered_ == 4) {
      rows_gathered_ = 0;
      close_block_row(sums);
      // block_rows_ is not yet raised, so this is the slot just closed and the other holds the
      // block row above. A window spans two blocks each way: 16 columns and 16 rows give 4 by 4
      // blocks and 3 * 3 = 9 windows.
      const int below = static_cast<int>(block_rows_ % 2);
      if (block_rows_ > 0 && blocks_ > 1) {
        totals_.ssim_fixed +=
            deep_ ? sums.windows_16(wide_rows_[1 - below], wide_rows_[below],
                                    blocks_ - 1, static_cast<double>(c1_),
                                    static_cast<double>(c2_))
                  : sums.windows_8(narrow_rows_[1 - below], narrow_rows_[below],
                                   blocks_ - 1);
        totals_.windows += blocks_ - 1;
      }
      ++block_rows_;
    }
  } else {
    const std::uint64_t error = deep_ ? sums.squared_error_16(a, b, columns_)
                                      : sums.squared_error_8(a, b, columns_);
    totals_.squared_error += error;
    // Squares cannot cancel out, so a sum of zero means equal rows.
    differs = error > 0;
  }
  if (differs) {
    note_difference(a, b);
  }
  ++row_;
}

plane_totals plane_sums::finish(const compare_sum_kernels& sums) {
  // Of ten rows, the last two are still gathered here; closing them adds their error, and no
  // windows follow.
  if (metrics_.ssim && rows_gathered_ > 0) {
    // The last rows make no whole block row: their squared error only.
    close_block_row(sums);
  }
  plane_totals totals = totals_;
  // Taken before row_ is cleared below.
  totals.samples = static_cast<std::uint64_t>(columns_) * row_;
  totals_ = {};
  rows_gathered_ = 0;
  block_rows_ = 0;
  row_ = 0;
  return totals;
}

}  // namespace planejoin
