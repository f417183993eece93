#ifndef PLANEJOIN_CONVERT_KERNEL_CHOICE_HPP
#define PLANEJOIN_CONVERT_KERNEL_CHOICE_HPP

#include <cstdint>

#include "convert/row_pair.hpp"

// The vector kernels, and the one place that chooses among them by the
// processor's features.

#if defined(PLANEJOIN_X86_KERNELS)
// 32 pixels of each row a step; needs AVX2.
void convert_row_pair_avx2(const row_pair_buffers& rows,
                           std::int32_t even_width,
                           int ccir601,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out);
// 64 pixels of each row a step; needs AVX-512 F, BW and VBMI.
void convert_row_pair_avx512(const row_pair_buffers& rows,
                             std::int32_t even_width,
                             int ccir601,
                             std::uint8_t* top_out,
                             std::uint8_t* bottom_out);
#endif

struct named_packed_kernel {
  const char* name;
  packed_row_pair_kernel kernel;
};

// The packed kernels this processor can run, slowest first; none where
// none applies (another architecture, an older processor, or a build
// without vector kernels), and the conversion then takes the plain path.
struct packed_kernel_list {
  named_packed_kernel kernels[2] = {};
  int count = 0;
  const named_packed_kernel* begin() const { return kernels; }
  const named_packed_kernel* end() const { return kernels + count; }
};
packed_kernel_list usable_packed_kernels();

// The fastest of them, or null when there is none.
packed_row_pair_kernel fastest_packed_kernel();

#endif  // PLANEJOIN_CONVERT_KERNEL_CHOICE_HPP
