#ifndef PLANEJOIN_LIB_STAGES_ROW_PAIR_KERNELS_HPP
#define PLANEJOIN_LIB_STAGES_ROW_PAIR_KERNELS_HPP

#include <span>

#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/row_pair.hpp"

namespace planejoin {

// The vector kernel, one source compiled once for each instruction-set
// target that pays on this architecture (on x86-64 SSE4, AVX2, AVX-512 and
// AVX-512 with the byte permutes; on aarch64 NEON, SVE and SVE2). Each
// compiled form is named after its target. Only conversion_path.cpp calls
// them, once the processor is known to run the target.
struct compiled_kernel {
  const char* name;  // "sse4", "avx2", "avx512", "avx512vbmi", "neon", ...
  packed_row_pair_kernel kernel;
  const interpolation_stages* stages;
};

// The forms this build compiled, slowest first; empty when the build has
// no vector kernels.
std::span<const compiled_kernel> compiled_kernels();

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_ROW_PAIR_KERNELS_HPP
