// The one place where the processor's features choose the kernels.

#include "convert/kernel_choice.hpp"

packed_kernel_list usable_packed_kernels() {
  packed_kernel_list usable;
#if defined(PLANEJOIN_X86_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    usable.kernels[usable.count++] = {"avx2", convert_row_pair_avx2};
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    // Must be appended after the AVX2 entry, because fastest_packed_kernel takes the last one.
    usable.kernels[usable.count++] = {"avx512", convert_row_pair_avx512};
  }
#endif
  return usable;
}

packed_row_pair_kernel fastest_packed_kernel() {
  const packed_kernel_list usable = usable_packed_kernels();
  // The empty list is tested first, since count - 1 would otherwise index before the array; with
  // both kernels present, entry 1 is chosen.
  return usable.count == 0 ? nullptr : usable.kernels[usable.count - 1].kernel;
}
