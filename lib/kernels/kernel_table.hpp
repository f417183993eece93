#ifndef PLANEJOIN_KERNELS_KERNEL_TABLE_HPP
#define PLANEJOIN_KERNELS_KERNEL_TABLE_HPP

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/row_pair.hpp"

namespace planejoin {

// The vector kernels, compiled by each module for every Highway target of
// kernel_targets.hpp that pays on this architecture (on x86-64 SSE4, AVX2,
// AVX-512 and AVX-512 with the byte permutes; on aarch64 NEON, SVE and
// SVE2). Only conversion_path.cpp calls them, once the processor is known
// to run the target.
struct compiled_kernel {
  const char* target;  // Highway's name of it (hwy::TargetName): "AVX2", ...
  packed_row_pair_kernel kernel;       // null where the processor cannot run it
  const interpolation_stages* stages;  // the records' there
  const char* unavailable;  // why the processor cannot run it, or null
  std::int64_t target_bit;  // HWY_AVX2, ...
};

// The targets this build compiled, slowest first; empty when the build has
// no vector kernels.
std::span<const compiled_kernel> compiled_kernels();

namespace kernel {
// The vector targets compiled, and those of them this processor runs, as
// Highway target bits (HWY_AVX2, ...).
std::int64_t compiled_targets();
std::int64_t targets_of_this_processor();
}  // namespace kernel

// Each module's entries for one compiled target (a target bit such as
// HWY_AVX2), looked up in its dispatch tables; the processor must run it.
namespace kernel {
packed_row_pair_kernel row_pair_kernel_of(std::int64_t target);
std::size_t vector_bytes_of(std::int64_t target);  // of its registers
const interpolation_stages* chroma_stages_of(std::int64_t target);
}  // namespace kernel

}  // namespace planejoin

#endif  // PLANEJOIN_KERNELS_KERNEL_TABLE_HPP
