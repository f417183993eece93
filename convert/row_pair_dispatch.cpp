/*
 * Lists the row-pair kernels that the running processor supports and picks the last, so the order
 * of the push_backs is the ranking and the plain entry keeps the list from being empty.
 */
#include "convert/row_pair.hpp"

std::vector<named_row_pair_kernel> usable_row_pair_kernels() {
  std::vector<named_row_pair_kernel> kernels{{"plain", convert_row_pair_plain}};
#if defined(PLANEJOIN_X86_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    kernels.push_back({"avx2", convert_row_pair_avx2});
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    kernels.push_back({"avx512", convert_row_pair_avx512});
  }
#endif
  return kernels;
}

row_pair_kernel fastest_row_pair_kernel() {
  return usable_row_pair_kernels().back().kernel;
}
