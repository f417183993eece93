/*
 * Packs pixels one component at a time, and lists the kernels this processor can run, the portable
 * one first.
 */
#include "imagelib/pack_pixels.hpp"

void pack_pixels_plain(const pixel* pixels,
                       std::size_t count,
                       unsigned char* out) {
  for (const pixel* p = pixels; p != pixels + count; ++p) {
    *out++ = static_cast<unsigned char>(p->r);
    *out++ = static_cast<unsigned char>(p->g);
    *out++ = static_cast<unsigned char>(p->b);
  }
}

std::vector<named_pixel_pack_kernel> usable_pixel_pack_kernels() {
  // Needs no processor feature, so the list is never empty.
  std::vector<named_pixel_pack_kernel> kernels{{"plain", pack_pixels_plain}};
#if defined(PLANEJOIN_X86_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    kernels.push_back({"avx2", pack_pixels_avx2});
  }
  // Tested apart from avx2, so both can be listed.
  if (__builtin_cpu_supports("avx512f")) {
    kernels.push_back({"avx512", pack_pixels_avx512});
  }
#endif
  return kernels;
}
