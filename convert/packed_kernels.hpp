#ifndef PLANEJOIN_CONVERT_PACKED_KERNELS_HPP
#define PLANEJOIN_CONVERT_PACKED_KERNELS_HPP

#include <cstdint>

#include "convert/row_pair.hpp"

// The vector kernels, each built with its own instruction set (x86-64 only,
// and only when the build has them). Only conversion_path.cpp calls them,
// once the processor is known to run them.

#if defined(PLANEJOIN_X86_KERNELS)
// 32 pixels of each row a step; needs AVX2.
void convert_row_pair_avx2(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const conversion& how,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out);
// 64 pixels of each row a step; needs AVX-512 F, BW and VBMI.
void convert_row_pair_avx512(const row_pair_buffers& rows,
                             std::int32_t columns,
                             const conversion& how,
                             std::uint8_t* top_out,
                             std::uint8_t* bottom_out);
#endif

#endif  // PLANEJOIN_CONVERT_PACKED_KERNELS_HPP
