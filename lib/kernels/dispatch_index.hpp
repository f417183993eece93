#ifndef PLANEJOIN_KERNELS_DISPATCH_INDEX_HPP
#define PLANEJOIN_KERNELS_DISPATCH_INDEX_HPP

// Highway's dispatch tables for the HWY_ONCE part of each kernel module,
// after foreach_target.h, looked up for one target at a time.

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

// The table HWY_EXPORT(FUNC) makes: FUNC's form for each target, in
// Highway's order, and the fallback's last. Its first entry is null where
// HWY_EXPORT's picks Highway's global choice of target, through Highway's
// library, which the program does not link (kernel_table.cpp says why);
// the paths look their target's entry up themselves.
#define PLANEJOIN_EXPORT(FUNC)                                          \
  static decltype(&HWY_STATIC_DISPATCH(FUNC)) const HWY_DISPATCH_TABLE( \
      FUNC)[HWY_MAX_DYNAMIC_TARGETS + 2] = {                            \
      nullptr, HWY_CHOOSE_TARGET_LIST(FUNC), HWY_CHOOSE_FALLBACK(FUNC)}

namespace planejoin::kernel {

// The index of `target`'s entry in such a table, as Highway's own
// dispatch finds it, but for this target alone: not through Highway's
// global choice, so that each conversion keeps its path.
inline std::size_t dispatch_index(std::int64_t target) {
  hwy::ChosenTarget chosen;
  chosen.Update(target);
  return chosen.GetIndex();
}

}  // namespace planejoin::kernel

#endif  // PLANEJOIN_KERNELS_DISPATCH_INDEX_HPP
