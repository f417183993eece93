// The plain forms of the comparison's sums, one sample at a time: what the
// vector forms in lib/kernels/compare_sums.cpp must give exactly.

#include <cstring>

#include "lib/compare/sum_kernels.hpp"

namespace planejoin {

namespace {

// The copy allows a row at any address, where a cast pointer would need an even one. It takes the
// bytes in the machine's own order, so it matches the rows' least significant byte first on
// little-endian machines.
std::uint32_t sample_16(const std::uint8_t* row, std::size_t x) {
  std::uint16_t sample;
  std::memcpy(&sample, row + 2 * x, 2);
  return sample;
}

std::uint64_t squared_error_8(const std::uint8_t* a,
                              const std::uint8_t* b,
                              std::size_t columns) {
  std::uint64_t sum = 0;
  for (std::size_t x = 0; x < columns; ++x) {
    // Signed, so that a smaller sample less a larger one stays a small negative number: 3 - 5 =
    // -2, squared 4.
    const std::int64_t d = std::int64_t{a[x]} - b[x];
    sum += static_cast<std::uint64_t>(d * d);
  }
  return sum;
}

std::uint64_t squared_error_16(const std::uint8_t* a,
                               const std::uint8_t* b,
                               std::size_t columns) {
  std::uint64_t sum = 0;
  for (std::size_t x = 0; x < columns; ++x) {
    // At 16 bits one square can reach 65535 * 65535 = 4294836225, too much for a signed 32-bit
    // integer.
    const std::int64_t d =
        std::int64_t{sample_16(a, x)} - std::int64_t{sample_16(b, x)};
    sum += static_cast<std::uint64_t>(d * d);
  }
  return sum;
}

// Adds to what the arrays hold, so they must be zero before a block row's first row; close_8
// leaves them that way. Five columns fill pairs 0, 1 and 2, the last from one sample.
bool gather_8(const std::uint8_t* a,
              const std::uint8_t* b,
              std::size_t columns,
              const narrow_sums& pairs) {
  bool differs = false;
  for (std::size_t x = 0; x < columns; ++x) {
    const std::int32_t p = a[x];
    const std::int32_t q = b[x];
    const std::size_t pair = x / 2;
    pairs.samples_a[pair] += p;
    pairs.samples_b[pair] += q;
    // Four rows of a pair are 8 samples from each input, so this sum stays within 8 * 2 * 255 *
    // 255 = 1040400.
    pairs.squares[pair] += p * p + q * q;
    pairs.products[pair] += p * q;
    differs = differs || p != q;
  }
  return differs;
}

// Goes straight to blocks of four columns, unlike gather_8, so close_16 has nothing to join. The
// sums need 64 bits: p * p + q * q alone can reach 8589672450.
bool gather_16(const std::uint8_t* a,
               const std::uint8_t* b,
               std::size_t columns,
               const wide_sums& blocks) {
  bool differs = false;
  for (std::size_t x = 0; x < columns; ++x) {
    const std::uint64_t p = sample_16(a, x);
    const std::uint64_t q = sample_16(b, x);
    const std::size_t block = x / 4;
    blocks.samples_a[block] += p;
    blocks.samples_b[block] += q;
    blocks.squares[block] += p * p + q * q;
    blocks.products[block] += p * q;
    differs = differs || p != q;
  }
  return differs;
}

// The order matters: the error and the block sums are both read from the gathered pairs, which are
// cleared last for the next block row.
std::uint64_t close_8(const narrow_sums& pairs,
                      std::size_t pair_count,
                      const narrow_sums& blocks) {
  std::uint64_t error = 0;
  for (std::size_t p = 0; p < pair_count; ++p) {
    // p * p + q * q - 2 * p * q is (p - q) squared, so no second pass over the samples is needed:
    // 10 and 7 give 149 - 140 = 9. It cannot be negative, so the cast keeps its value.
    error +=
        static_cast<std::uint64_t>(pairs.squares[p] - 2 * pairs.products[p]);
  }
  // Five pairs make three blocks, the third reading pairs 4 and 5. The arrays must therefore have
  // a zero entry after an odd count; the clearing below does not reach it.
  for (std::size_t z = 0; 2 * z < pair_count; ++z) {
    // A last pair alone: the one after it is zero.
    blocks.samples_a[z] = pairs.samples_a[2 * z] + pairs.samples_a[2 * z + 1];
    blocks.samples_b[z] = pairs.samples_b[2 * z] + pairs.samples_b[2 * z + 1];
    blocks.squares[z] = pairs.squares[2 * z] + pairs.squares[2 * z + 1];
    blocks.products[z] = pairs.products[2 * z] + pairs.products[2 * z + 1];
  }
  for (std::int32_t* sums :
       {pairs.samples_a, pairs.samples_b, pairs.squares, pairs.products}) {
    std::memset(sums, 0, pair_count * sizeof *sums);
  }
  return error;
}

// The doubles are exact: a block's 16 samples from each input give squares of at most about
// 1.4e11, far below 2^53.
std::uint64_t close_16(const wide_sums& gathered,
                       std::size_t block_count,
                       const block_row& blocks) {
  std::uint64_t error = 0;
  for (std::size_t z = 0; z < block_count; ++z) {
    error += gathered.squares[z] - 2 * gathered.products[z];
    blocks.samples_a[z] = static_cast<double>(gathered.samples_a[z]);
    blocks.samples_b[z] = static_cast<double>(gathered.samples_b[z]);
    blocks.squares[z] = static_cast<double>(gathered.squares[z]);
    blocks.products[z] = static_cast<double>(gathered.products[z]);
  }
  for (std::uint64_t* sums : {gathered.samples_a, gathered.samples_b,
                              gathered.squares, gathered.products}) {
    std::memset(sums, 0, block_count * sizeof *sums);
  }
  return error;
}

// Window i joins blocks i and i + 1 of both rows, so neighbours share two blocks, and each row
// must hold windows + 1 blocks.
std::int64_t windows_8(const narrow_sums& above,
                       const narrow_sums& below,
                       std::size_t windows) {
  const auto window = [&](const std::int32_t* u, const std::int32_t* l,
                          std::size_t i) {
    return u[i] + u[i + 1] + l[i] + l[i + 1];
  };
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < windows; ++i) {
    sum +=
        window_fixed(window_ssim_8(window(above.samples_a, below.samples_a, i),
                                   window(above.samples_b, below.samples_b, i),
                                   window(above.squares, below.squares, i),
                                   window(above.products, below.products, i)));
  }
  return sum;
}

std::int64_t windows_16(const block_row& above,
                        const block_row& below,
                        std::size_t windows,
                        double c1,
                        double c2) {
  // The four doubles are whole numbers and add up exactly, so the cast back to an integer drops
  // nothing.
  const auto window = [&](const double* u, const double* l, std::size_t i) {
    return static_cast<std::int64_t>(u[i] + u[i + 1] + l[i] + l[i + 1]);
  };
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < windows; ++i) {
    sum += window_fixed(window_ssim_deep(
        window(above.samples_a, below.samples_a, i),
        window(above.samples_b, below.samples_b, i),
        window(above.squares, below.squares, i),
        window(above.products, below.products, i),
        static_cast<std::int64_t>(c1), static_cast<std::int64_t>(c2)));
  }
  return sum;
}

// The order must be that of the struct's fields. The two squared-error functions have the same
// type, so swapping them would still compile and read the samples at the wrong width.
constexpr compare_sum_kernels references = {
    "records", squared_error_8, squared_error_16, gather_8,   gather_16,
    close_8,   close_16,        windows_8,        windows_16,
};

}  // namespace

// Takes sums over a window's 64 samples. At the largest, s1 = 64 * 255 = 16320, and 2 * s1 * s2 is
// 532684800, which still fits 32 bits.
float window_ssim_8(std::int32_t s1,
                    std::int32_t s2,
                    std::int32_t squares,
                    std::int32_t products) {
  // 416 and 235963.
  constexpr auto c1 = static_cast<std::int32_t>(ssim_c1(8));
  constexpr auto c2 = static_cast<std::int32_t>(ssim_c2(8));
  // Both are scaled by 64 * 64, which avoids dividing by the sample count. For identical windows
  // s1 = s2 and squares = 2 * products, so variances equals 2 * covariance and the result is
  // exactly 1.
  const std::int32_t variances = squares * 64 - s1 * s1 - s2 * s2;
  const std::int32_t covariance = products * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + c1) *
         static_cast<float>(2 * covariance + c2) /
         (static_cast<float>(s1 * s1 + s2 * s2 + c1) *
          static_cast<float>(variances + c2));
}

float window_ssim_deep(std::int64_t s1,
                       std::int64_t s2,
                       std::int64_t squares,
                       std::int64_t products,
                       std::int64_t c1,
                       std::int64_t c2) {
  // Subtracted as integers and only then turned into floats: the terms are large and close
  // together, and rounding them first could swallow a small variance. At 16 bits s1 * s1 reaches
  // about 1.8e13, hence the 64 bits.
  const std::int64_t variances = squares * 64 - s1 * s1 - s2 * s2;
  const std::int64_t covariance = products * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + c1) *
         static_cast<float>(2 * covariance + c2) /
         (static_cast<float>(s1 * s1 + s2 * s2 + c1) *
          static_cast<float>(variances + c2));
}

const compare_sum_kernels& reference_sum_kernels() {
  return references;
}

}  // namespace planejoin
