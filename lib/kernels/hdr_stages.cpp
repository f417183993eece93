// The HDR stages (lib/stages/hdr_stages.hpp) in Highway's portable vectors,
// a module of its own compiled for each target of kernel_targets.hpp; a
// path's forms are looked up in the dispatch table below by its target.
//
// An 8-bit picture is made in floats: PQ's EOTF and HLG's inverse OETF as
// eight polynomials of degree 6 over equal parts of 0..1 (their
// coefficients picked per lane from registers), the sRGB curve's power as
// a polynomial of the mantissa times its octave's factor, HLG's other
// powers through polynomial log2 and exp2. Each curve keeps within a few
// 1e-7 of the double-precision one (hdr_curves.cpp fits them; the tests
// bound the pictures' components against the references). A deeper
// picture is made in doubles with Highway's exp and log, within a few
// units in the last place of the references.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "lib/kernels/kernel_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/kernels/hdr_stages.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <hwy/contrib/math/math-inl.h>

#include "lib/stages/hdr_curves.hpp"
#include "lib/stages/hdr_stages.hpp"

HWY_BEFORE_NAMESPACE();
namespace planejoin::hdr_kernels {
namespace HWY_NAMESPACE {
#if PLANEJOIN_VECTOR_TARGET

namespace hn = hwy::HWY_NAMESPACE;

namespace {

using DF = hn::ScalableTag<float>;
using DD = hn::ScalableTag<double>;

static_assert(hdr_row_padding >= 2 * HWY_MAX_BYTES / 4,
              "an HDR row has room for two whole vectors past its end");
static_assert(table_lanes >= HWY_MAX_BYTES / 4,
              "a table row fills the widest vector");

// A vector of `d`'s lanes of samples (one byte or two) from sample i on.
template <class D>
HWY_INLINE hn::Vec<D> samples_at(D d,
                                 const std::uint8_t* row,
                                 std::int32_t sample_bytes,
                                 std::size_t i) {
  const hn::Rebind<std::int32_t, D> d32;
  hn::Vec<decltype(d32)> s;
  if (sample_bytes == 1) {
    s = hn::PromoteTo(d32, hn::LoadU(hn::Rebind<std::uint8_t, D>(), row + i));
  } else {
    const hn::Rebind<std::uint16_t, D> d16;
    s = hn::BitCast(
        d32,
        hn::PromoteTo(
            hn::Rebind<std::uint32_t, D>(),
            hn::LoadU(d16, reinterpret_cast<const std::uint16_t*>(row) + i)));
  }
  if constexpr (sizeof(hn::TFromD<D>) == 4) {
    return hn::ConvertTo(d, s);
  } else {
    return hn::PromoteTo(d, s);
  }
}

// 32-bit integers as `d`'s lanes.
template <class D>
HWY_INLINE hn::Vec<D> lanes_of(D d, hn::Vec<hn::Rebind<std::int32_t, D>> v) {
  if constexpr (sizeof(hn::TFromD<D>) == 4) {
    return hn::ConvertTo(d, v);
  } else {
    return hn::PromoteTo(d, v);
  }
}

template <class D, class V>
HWY_INLINE V limited(D d, V v, double most) {
  return hn::Min(hn::Max(v, hn::Zero(d)),
                 hn::Set(d, static_cast<hn::TFromD<D>>(most)));
}

template <class D>
HWY_INLINE void store_signal(D d,
                             hn::Vec<D> r,
                             hn::Vec<D> g,
                             hn::Vec<D> b,
                             const hdr_rows& out,
                             std::size_t x) {
  using T = hn::TFromD<D>;
  hn::StoreU(limited(d, r, 1), d, static_cast<T*>(out.red) + x);
  hn::StoreU(limited(d, g, 1), d, static_cast<T*>(out.green) + x);
  hn::StoreU(limited(d, b, 1), d, static_cast<T*>(out.blue) + x);
}

// --- Step 1 from samples -------------------------------------------------

// The factors of step 1 as the lanes take them: each chroma factor times
// the chroma scale, and its product with the centre taken away, so that a
// chroma term is one multiply-add of the sample. (Numbers, not vectors:
// SVE's vectors cannot be members; the compiler keeps them in registers.)
template <class T>
struct signal_factors {
  T luma_scale, luma_offset;
  T red_v, red_bias, green_u, green_v, green_bias, blue_u, blue_bias;
};

template <class T>
signal_factors<T> signal_factors_of(const hdr_numbers& n) {
  const double s = n.chroma_scale;
  const double c = n.centre;
  const auto t = [](double x) { return static_cast<T>(x); };
  return {t(n.luma_scale),
          t(n.luma_offset),
          t(n.red_v * s),
          t(-n.red_v * s * c),
          t(n.green_u * s),
          t(n.green_v * s),
          t(-(n.green_u + n.green_v) * s * c),
          t(n.blue_u * s),
          t(-n.blue_u * s * c)};
}

// One step of `columns`: N pixels (chroma_shift 0) or 2N (1) from pixel 0
// of the rows given, into `out` from element x.
template <class D>
HWY_INLINE void signal_step(D d,
                            const signal_factors<hn::TFromD<D>>& f,
                            const std::uint8_t* luma,
                            const std::uint8_t* u,
                            const std::uint8_t* v,
                            std::int32_t sample_bytes,
                            std::int32_t chroma_shift,
                            const hdr_rows& out,
                            std::size_t x) {
  using V = hn::Vec<D>;
  const std::size_t lanes = hn::Lanes(d);
  const V cu = samples_at(d, u, sample_bytes, 0);
  const V cv = samples_at(d, v, sample_bytes, 0);
  const V red = hn::MulAdd(cv, hn::Set(d, f.red_v), hn::Set(d, f.red_bias));
  const V green = hn::MulAdd(
      cu, hn::Set(d, f.green_u),
      hn::MulAdd(cv, hn::Set(d, f.green_v), hn::Set(d, f.green_bias)));
  const V blue = hn::MulAdd(cu, hn::Set(d, f.blue_u), hn::Set(d, f.blue_bias));
  const auto pixels = [&](std::size_t at, V r, V g, V b) {
    const V y = hn::MulAdd(samples_at(d, luma, sample_bytes, at),
                           hn::Set(d, f.luma_scale), hn::Set(d, f.luma_offset));
    store_signal(d, hn::Add(y, r), hn::Add(y, g), hn::Add(y, b), out, x + at);
  };
  if (chroma_shift == 0) {
    pixels(0, red, green, blue);
    return;
  }
  // Each chroma sample for two pixels: lane i of each half takes lane
  // (i + half * N) / 2.
  const hn::RebindToSigned<D> di;
  const auto doubled = hn::ShiftRight<1>(hn::Iota(di, 0));
  const auto first = hn::IndicesFromVec(d, doubled);
  const auto second = hn::IndicesFromVec(
      d,
      hn::Add(doubled,
              hn::Set(di, static_cast<hn::TFromD<decltype(di)>>(lanes / 2))));
  pixels(0, hn::TableLookupLanes(red, first),
         hn::TableLookupLanes(green, first), hn::TableLookupLanes(blue, first));
  pixels(lanes, hn::TableLookupLanes(red, second),
         hn::TableLookupLanes(green, second),
         hn::TableLookupLanes(blue, second));
}

template <class D>
void signal_of_samples_in(D d,
                          const std::uint8_t* luma,
                          const std::uint8_t* u,
                          const std::uint8_t* v,
                          std::int32_t sample_bytes,
                          std::int32_t columns,
                          std::int32_t chroma_shift,
                          const hdr_numbers& n,
                          const hdr_rows& out) {
  const signal_factors<hn::TFromD<D>> f = signal_factors_of<hn::TFromD<D>>(n);
  const std::size_t step = hn::Lanes(d) << chroma_shift;
  const std::size_t total = static_cast<std::size_t>(columns);
  std::size_t x = 0;
  for (; x + step <= total; x += step) {
    const std::size_t j = x >> chroma_shift;
    signal_step(d, f, luma + x * sample_bytes, u + j * sample_bytes,
                v + j * sample_bytes, sample_bytes, chroma_shift, out, x);
  }
  if (x == total) {
    return;
  }
  // The last pixels from copies padded to a whole step.
  const std::size_t left = total - x;
  const std::size_t chroma_left =
      (left + (1u << chroma_shift) - 1) >> chroma_shift;
  const std::size_t j = x >> chroma_shift;
  alignas(64) std::uint8_t tail_luma[2 * HWY_MAX_BYTES] = {};
  alignas(64) std::uint8_t tail_u[HWY_MAX_BYTES] = {};
  alignas(64) std::uint8_t tail_v[HWY_MAX_BYTES] = {};
  std::memcpy(tail_luma, luma + x * sample_bytes, left * sample_bytes);
  std::memcpy(tail_u, u + j * sample_bytes, chroma_left * sample_bytes);
  std::memcpy(tail_v, v + j * sample_bytes, chroma_left * sample_bytes);
  signal_step(d, f, tail_luma, tail_u, tail_v, sample_bytes, chroma_shift, out,
              x);
}

void signal_of_samples(const std::uint8_t* luma,
                       const std::uint8_t* u,
                       const std::uint8_t* v,
                       std::int32_t sample_bytes,
                       std::int32_t columns,
                       std::int32_t chroma_shift,
                       const hdr_numbers& n,
                       const hdr_rows& out) {
  if (n.wide) {
    signal_of_samples_in(DD(), luma, u, v, sample_bytes, columns, chroma_shift,
                         n, out);
  } else {
    signal_of_samples_in(DF(), luma, u, v, sample_bytes, columns, chroma_shift,
                         n, out);
  }
}

// --- Step 1 from the terms of interpolated chroma -----------------------

template <class D>
HWY_INLINE hn::Vec<hn::Rebind<std::int32_t, D>> mixed_terms(
    D,
    const chroma_taps& taps,
    const std::int32_t* before,
    const std::int32_t* at,
    const std::int32_t* after,
    std::size_t x) {
  const hn::Rebind<std::int32_t, D> d32;
  auto sum = hn::Add(hn::Mul(hn::LoadU(d32, at + x), hn::Set(d32, taps.at)),
                     hn::Set(d32, 2));
  if (taps.before != 0) {
    sum = hn::Add(
        sum, hn::Mul(hn::LoadU(d32, before + x), hn::Set(d32, taps.before)));
  }
  if (taps.after != 0) {
    sum = hn::Add(sum,
                  hn::Mul(hn::LoadU(d32, after + x), hn::Set(d32, taps.after)));
  }
  return hn::ShiftRight<2>(sum);
}

template <class D>
void signal_of_terms_in(D d,
                        const std::uint8_t* luma,
                        std::int32_t sample_bytes,
                        std::int32_t columns,
                        const const_term_row rows[3],
                        const chroma_taps& taps,
                        const deep_numbers& terms,
                        const hdr_numbers& n,
                        const hdr_rows& out) {
  using T = hn::TFromD<D>;
  using V = hn::Vec<D>;
  const std::size_t lanes = hn::Lanes(d);
  const hn::Rebind<std::int32_t, D> d32;
  const V luma_factor =
      hn::Set(d, static_cast<T>((terms.luma.high + terms.luma.low / 65536.0) *
                                n.term_unit));
  const V unit = hn::Set(d, static_cast<T>(n.term_unit));
  const auto half = hn::Set(d32, n.term_half);
  const auto step = [&](const std::uint8_t* samples, std::size_t x) {
    const V l = hn::Mul(samples_at(d, samples, sample_bytes, 0), luma_factor);
    const auto component = [&](const std::int32_t* const_term_row::*which) {
      const auto t = mixed_terms(d, taps, rows[0].*which, rows[1].*which,
                                 rows[2].*which, x);
      return hn::MulAdd(lanes_of(d, hn::Sub(t, half)), unit, l);
    };
    store_signal(d, component(&const_term_row::red),
                 component(&const_term_row::green),
                 component(&const_term_row::blue), out, x);
  };
  const std::size_t total = static_cast<std::size_t>(columns);
  std::size_t x = 0;
  for (; x + lanes <= total; x += lanes) {
    step(luma + x * sample_bytes, x);
  }
  if (x < total) {
    // The term rows have room past their end; the luma is copied.
    alignas(64) std::uint8_t tail[HWY_MAX_BYTES] = {};
    std::memcpy(tail, luma + x * sample_bytes, (total - x) * sample_bytes);
    step(tail, x);
  }
}

void signal_of_terms(const std::uint8_t* luma,
                     std::int32_t sample_bytes,
                     std::int32_t columns,
                     const const_term_row rows[3],
                     const chroma_taps& taps,
                     const deep_numbers& terms,
                     const hdr_numbers& n,
                     const hdr_rows& out) {
  if (n.wide) {
    signal_of_terms_in(DD(), luma, sample_bytes, columns, rows, taps, terms, n,
                       out);
  } else {
    signal_of_terms_in(DF(), luma, sample_bytes, columns, rows, taps, terms, n,
                       out);
  }
}

// --- The curves ----------------------------------------------------------
//
// Nothing below keeps vectors in arrays or members (SVE's cannot be): the
// tables stay in memory, each vector is picked or broadcast where it is
// used, and the compiler keeps what a row's loop uses in registers.

// c[0] + x (c[1] + x (c[2] + ...)) of numbers, unrolled when compiled.
template <int k, int degree, class D>
HWY_INLINE hn::Vec<D> horner_from(D d, hn::Vec<D> x, const float* c) {
  if constexpr (k == degree) {
    return hn::Set(d, static_cast<hn::TFromD<D>>(c[degree]));
  } else {
    return hn::MulAdd(horner_from<k + 1, degree>(d, x, c), x,
                      hn::Set(d, static_cast<hn::TFromD<D>>(c[k])));
  }
}

template <int degree, class D>
HWY_INLINE hn::Vec<D> horner(D d, hn::Vec<D> x, const float* c) {
  return horner_from<0, degree>(d, x, c);
}

// The whole number nearest v (0 <= v < 2^22), as a float and as an
// integer: the magic number's mantissa holds it.
HWY_INLINE hn::Vec<DF> nearest_whole(hn::Vec<DF> v,
                                     hn::Vec<hn::RebindToSigned<DF>>& whole) {
  const DF d;
  const hn::RebindToSigned<DF> di;
  const hn::Vec<DF> magic = hn::Set(d, 12582912.0f);  // 1.5 * 2^23
  const hn::Vec<DF> shifted = hn::Add(v, magic);
  whole = hn::Sub(hn::BitCast(di, shifted), hn::BitCast(di, magic));
  return hn::Sub(shifted, magic);
}

// Entry i of a table of `entries` floats (padded to table_lanes), picked
// per lane: from one vector where it holds them all (known when compiled
// but for SVE), else from a vector a piece.
template <int entries>
HWY_INLINE hn::Vec<DF> pick(const float* table,
                            hn::Vec<hn::RebindToSigned<DF>> i) {
  const DF d;
  constexpr bool one_vector =
      !HWY_HAVE_SCALABLE && hn::MaxLanes(DF()) >= entries;
  if constexpr (one_vector) {
    return hn::TableLookupLanes(hn::LoadU(d, table), hn::IndicesFromVec(d, i));
  } else {
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(d));
    if (lanes >= entries) {
      return hn::TableLookupLanes(hn::LoadU(d, table),
                                  hn::IndicesFromVec(d, i));
    }
    const auto within =
        hn::IndicesFromVec(d, hn::And(i, hn::Set(di, lanes - 1)));
    hn::Vec<DF> found = hn::TableLookupLanes(hn::LoadU(d, table), within);
    for (int first = lanes; first < entries; first += lanes) {
      found = hn::IfThenElse(
          hn::RebindMask(d, hn::Gt(i, hn::Set(di, first - 1))),
          hn::TableLookupLanes(hn::LoadU(d, table + first), within), found);
    }
    return found;
  }
}

// A segmented curve's polynomial of segment i at place t, its
// coefficients picked per lane, unrolled when compiled.
template <int k>
HWY_INLINE hn::Vec<DF> segment_from(const segmented_curve& curve,
                                    hn::Vec<hn::RebindToSigned<DF>> i,
                                    hn::Vec<DF> t) {
  const hn::Vec<DF> c = pick<curve_segments>(curve.coefficients[k], i);
  if constexpr (k == curve_degree) {
    return c;
  } else {
    return hn::MulAdd(segment_from<k + 1>(curve, i, t), t, c);
  }
}

// The curve at e in 0..1.
HWY_INLINE hn::Vec<DF> at(const segmented_curve& curve, hn::Vec<DF> e) {
  const DF d;
  const hn::RebindToSigned<DF> di;
  const hn::Vec<DF> scaled = hn::Mul(e, hn::Set(d, float{curve_segments}));
  // The segment: the whole number below, the last one's end its own.
  hn::Vec<hn::RebindToSigned<DF>> below;
  const hn::Vec<DF> start =
      hn::Min(nearest_whole(hn::Sub(scaled, hn::Set(d, 0.5f)), below),
              hn::Set(d, float{curve_segments - 1}));
  const auto i = hn::Min(below, hn::Set(di, curve_segments - 1));
  return segment_from<0>(curve, i, hn::Sub(scaled, start));
}

// The float curves: PQ's and HLG's tables, the polynomials of log2 and
// exp2 for HLG's powers.
struct float_curves {
  const hdr_curve_tables& t;

  HWY_INLINE hn::Vec<DF> pq_light(hn::Vec<DF> e) const { return at(t.pq, e); }
  HWY_INLINE hn::Vec<DF> hlg_scene(hn::Vec<DF> e) const { return at(t.hlg, e); }

  // log2 x for x of normal size: its exponent, and the mantissa brought
  // into 0.75..1.5.
  HWY_INLINE hn::Vec<DF> log2(hn::Vec<DF> x) const {
    const DF d;
    const hn::RebindToSigned<DF> di;
    const auto bits = hn::BitCast(di, x);
    auto exponent = hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 127));
    hn::Vec<DF> m = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(di, 0x7FFFFF)),
                                          hn::Set(di, 0x3F800000)));
    const auto large = hn::Gt(m, hn::Set(d, 1.5f));
    m = hn::IfThenElse(large, hn::Mul(m, hn::Set(d, 0.5f)), m);
    exponent = hn::IfThenElse(hn::RebindMask(di, large),
                              hn::Add(exponent, hn::Set(di, 1)), exponent);
    return hn::Add(hn::ConvertTo(d, exponent),
                   horner<8>(d, hn::Sub(m, hn::Set(d, 1.0f)), t.log2_poly));
  }

  HWY_INLINE hn::Vec<DF> exp2(hn::Vec<DF> y) const {
    const DF d;
    const hn::RebindToSigned<DF> di;
    y = hn::Min(hn::Max(y, hn::Set(d, -126.0f)), hn::Set(d, 126.0f));
    // The whole number nearest y (made positive for nearest_whole), and
    // what is left of y, exactly.
    hn::Vec<hn::RebindToSigned<DF>> whole;
    const hn::Vec<DF> whole_float =
        nearest_whole(hn::Add(y, hn::Set(d, 128.0f)), whole);
    const hn::Vec<DF> fraction = horner<7>(
        d, hn::Sub(y, hn::Sub(whole_float, hn::Set(d, 128.0f))), t.exp2_poly);
    return hn::BitCast(
        d, hn::Add(hn::BitCast(di, fraction),
                   hn::ShiftLeft<23>(hn::Sub(whole, hn::Set(di, 128)))));
  }

  // x^p, 0 where x is 0 (or too small to matter).
  HWY_INLINE hn::Vec<DF> power(hn::Vec<DF> x, double p) const {
    const DF d;
    const hn::Vec<DF> y = exp2(hn::Mul(log2(hn::Max(x, hn::Set(d, 1e-30f))),
                                       hn::Set(d, static_cast<float>(p))));
    return hn::IfThenZeroElse(hn::Le(x, hn::Set(d, 1e-30f)), y);
  }
};

// The double curves: Highway's exp and log, for doubles of any lane count
// (a float vector's half as well as the full width).
template <class D>
HWY_INLINE hn::Vec<D> exact_power(D d, hn::Vec<D> x, double p) {
  const auto none = hn::Le(x, hn::Zero(d));
  const hn::Vec<D> y =
      hn::Exp(d, hn::Mul(hn::Log(d, hn::IfThenElse(none, hn::Set(d, 1.0), x)),
                         hn::Set(d, p)));
  return hn::IfThenZeroElse(none, y);
}

template <class D>
HWY_INLINE hn::Vec<D> exact_pq_light(D d, hn::Vec<D> e) {
  const hn::Vec<D> t = exact_power(d, e, 1 / pq_m2);
  const hn::Vec<D> above = hn::Max(hn::Sub(t, hn::Set(d, pq_c1)), hn::Zero(d));
  return exact_power(
      d, hn::Div(above, hn::NegMulAdd(t, hn::Set(d, pq_c3), hn::Set(d, pq_c2))),
      1 / pq_m1);
}

template <class D>
HWY_INLINE hn::Vec<D> exact_pq_code(D d, hn::Vec<D> light) {
  const hn::Vec<D> y = exact_power(d, light, pq_m1);
  return exact_power(
      d,
      hn::Div(hn::MulAdd(y, hn::Set(d, pq_c2), hn::Set(d, pq_c1)),
              hn::MulAdd(y, hn::Set(d, pq_c3), hn::Set(d, 1.0))),
      pq_m2);
}

struct double_curves {
  HWY_INLINE hn::Vec<DD> power(hn::Vec<DD> x, double p) const {
    return exact_power(DD(), x, p);
  }
  HWY_INLINE hn::Vec<DD> pq_light(hn::Vec<DD> e) const {
    return exact_pq_light(DD(), e);
  }
  HWY_INLINE hn::Vec<DD> hlg_scene(hn::Vec<DD> e) const {
    const DD d;
    const hn::Vec<DD> low = hn::Mul(hn::Mul(e, e), hn::Set(d, 1.0 / 3));
    const hn::Vec<DD> high =
        hn::Mul(hn::Add(hn::Exp(d, hn::Mul(hn::Sub(e, hn::Set(d, hlg_c)),
                                           hn::Set(d, 1 / hlg_a))),
                        hn::Set(d, hlg_b)),
                hn::Set(d, 1.0 / 12));
    return hn::IfThenElse(hn::Le(e, hn::Set(d, 0.5)), low, high);
  }
};

// --- Steps 2 to 4 ----------------------------------------------------------

// BT.2390's scale of each pixel's components (1 at and below the knee),
// from the largest component's PQ code and light: the spline, the mapped
// light over the largest. In `d`'s lanes, with `pq_light` of `d`'s lanes.
template <class D, class Light>
HWY_INLINE hn::Vec<D> eetf_scale(D d,
                                 const hdr_numbers& n,
                                 hn::Vec<D> code,
                                 hn::Vec<D> largest,
                                 Light pq_light) {
  using T = hn::TFromD<D>;
  using V = hn::Vec<D>;
  const auto set = [&](double x) { return hn::Set(d, static_cast<T>(x)); };
  const double ks = n.knee;
  const V one = set(1);
  const V least = set(1e-30);
  const V e1 = hn::Mul(hn::Sub(code, set(n.pq_black)), set(1 / n.pq_range));
  const auto above =
      hn::And(hn::Gt(e1, set(std::min(ks, 1.0))), hn::Gt(largest, least));
  if (hn::AllFalse(d, above)) {
    return one;
  }
  // The spline as a cubic in T = (e - KS) / (1 - KS).
  const V held = hn::Min(e1, one);
  const V t = hn::Mul(hn::Sub(held, set(ks)), set(ks < 1 ? 1 / (1 - ks) : 0));
  const V curve =
      hn::MulAdd(hn::MulAdd(hn::MulAdd(set(ks + 1 - 2 * n.max_lum), t,
                                       set(-ks - 2 + 3 * n.max_lum)),
                            t, set(1 - ks)),
                 t, set(ks));
  const V mapped = hn::IfThenElse(hn::Gt(held, set(ks)), curve, held);
  const V to =
      hn::Mul(pq_light(hn::MulAdd(mapped, set(n.pq_range), set(n.pq_black))),
              set(pq_peak_light));
  return hn::IfThenElse(above, hn::Div(to, hn::Max(largest, least)), one);
}

// The same for float lanes from HLG's light, in doubles: the PQ code of
// light takes a power of 78.8, which multiplies a float's rounding some 50
// times.
HWY_INLINE hn::Vec<DF> eetf_scale_in_doubles(const hdr_numbers& n,
                                             hn::Vec<DF> largest) {
  const DF d;
  const hn::Half<DF> half;
  const hn::Rebind<double, decltype(half)> dd;
  const auto scale = [&](hn::Vec<decltype(half)> part) {
    const auto light = hn::PromoteTo(dd, part);
    const auto code =
        exact_pq_code(dd, hn::Mul(light, hn::Set(dd, 1 / pq_peak_light)));
    return hn::DemoteTo(half, eetf_scale(dd, n, code, light, [&](auto e) {
                          return exact_pq_light(dd, e);
                        }));
  };
  return hn::Combine(d, scale(hn::UpperHalf(half, largest)),
                     scale(hn::LowerHalf(half, largest)));
}

// Light limited to 0..white from a row of the gamut matrix and the scale.
template <class D>
HWY_INLINE hn::Vec<D> mixed_light(D d,
                                  const double* row,
                                  hn::Vec<D> r,
                                  hn::Vec<D> g,
                                  hn::Vec<D> b,
                                  hn::Vec<D> scale,
                                  double white) {
  using T = hn::TFromD<D>;
  const hn::Vec<D> mixed =
      hn::MulAdd(hn::Set(d, static_cast<T>(row[0])), r,
                 hn::MulAdd(hn::Set(d, static_cast<T>(row[1])), g,
                            hn::Mul(hn::Set(d, static_cast<T>(row[2])), b)));
  return hn::Min(hn::Max(hn::Mul(scale, mixed), hn::Zero(d)),
                 hn::Set(d, static_cast<T>(white)));
}

template <bool hlg, class D, class Curves>
HWY_NOINLINE void tone_map_in(D d,
                              const Curves& curves,
                              const const_hdr_rows& in,
                              std::int32_t columns,
                              const hdr_numbers& n,
                              const hdr_rows& out) {
  using T = hn::TFromD<D>;
  using V = hn::Vec<D>;
  const auto set = [&](double x) { return hn::Set(d, static_cast<T>(x)); };
  const std::size_t lanes = hn::Lanes(d);
  const T* red = static_cast<const T*>(in.red);
  const T* green = static_cast<const T*>(in.green);
  const T* blue = static_cast<const T*>(in.blue);
  const bool eetf = n.tone == tone_mapping::bt2390;
  for (std::size_t x = 0; x < static_cast<std::size_t>(columns); x += lanes) {
    const V er = hn::LoadU(d, red + x);
    const V eg = hn::LoadU(d, green + x);
    const V eb = hn::LoadU(d, blue + x);
    V lr, lg, lb;
    if constexpr (hlg) {
      const V sr = curves.hlg_scene(er);
      const V sg = curves.hlg_scene(eg);
      const V sb = curves.hlg_scene(eb);
      const V ys = hn::MulAdd(sr, set(hlg_weights[0]),
                              hn::MulAdd(sg, set(hlg_weights[1]),
                                         hn::Mul(sb, set(hlg_weights[2]))));
      const V gain =
          hn::Mul(set(n.peak), curves.power(ys, n.hlg_gamma_less_one));
      lr = hn::Mul(gain, sr);
      lg = hn::Mul(gain, sg);
      lb = hn::Mul(gain, sb);
    } else {
      lr = hn::Mul(curves.pq_light(er), set(pq_peak_light));
      lg = hn::Mul(curves.pq_light(eg), set(pq_peak_light));
      lb = hn::Mul(curves.pq_light(eb), set(pq_peak_light));
    }
    V scale = set(1);
    if (eetf) {
      const V largest = hn::Max(lr, hn::Max(lg, lb));
      if constexpr (!hlg) {
        scale = eetf_scale(d, n, hn::Max(er, hn::Max(eg, eb)), largest,
                           [&](V code) { return curves.pq_light(code); });
      } else if constexpr (sizeof(T) == 4) {
        scale = eetf_scale_in_doubles(n, largest);
      } else {
        scale = eetf_scale(
            d, n, exact_pq_code(d, hn::Mul(largest, set(1 / pq_peak_light))),
            largest, [&](V code) { return curves.pq_light(code); });
      }
    }
    hn::StoreU(mixed_light(d, n.gamut, lr, lg, lb, scale, n.white), d,
               static_cast<T*>(out.red) + x);
    hn::StoreU(mixed_light(d, n.gamut + 3, lr, lg, lb, scale, n.white), d,
               static_cast<T*>(out.green) + x);
    hn::StoreU(mixed_light(d, n.gamut + 6, lr, lg, lb, scale, n.white), d,
               static_cast<T*>(out.blue) + x);
  }
}

void tone_map(const const_hdr_rows& in,
              std::int32_t columns,
              const hdr_numbers& n,
              const hdr_rows& out) {
  const bool hlg = n.transfer == transfer_function::hlg;
  if (n.wide && hlg) {
    tone_map_in<true>(DD(), double_curves{}, in, columns, n, out);
  } else if (n.wide) {
    tone_map_in<false>(DD(), double_curves{}, in, columns, n, out);
  } else if (hlg) {
    tone_map_in<true>(DF(), float_curves{hdr_curves()}, in, columns, n, out);
  } else {
    tone_map_in<false>(DF(), float_curves{hdr_curves()}, in, columns, n, out);
  }
}

// --- Step 5 ----------------------------------------------------------------

// The sRGB curve in floats: codes at the image's depth (`largest` the
// greatest), rounded; `octave` holds the octaves' factors times largest.
struct float_srgb {
  const hdr_curve_tables& t;
  const float* octave;
  float largest;

  HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> codes(hn::Vec<DF> x) const {
    const DF d;
    const hn::RebindToSigned<DF> di;
    // Below 1, so that every value has an octave of -9 to -1.
    x = hn::Min(hn::Max(x, hn::Zero(d)), hn::Set(d, 0.99999994f));
    const auto bits = hn::BitCast(di, x);
    const auto octave_index =
        hn::Min(hn::Max(hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 127 - 9)),
                        hn::Zero(di)),
                hn::Set(di, 8));
    const hn::Vec<DF> m = hn::BitCast(
        d,
        hn::Or(hn::And(bits, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x3F800000)));
    const hn::Vec<DF> curve = hn::MulAdd(
        horner<curve_degree>(d, hn::Sub(m, hn::Set(d, 1.0f)), t.srgb_power),
        pick<9>(octave, octave_index), hn::Set(d, -0.055f * largest));
    const hn::Vec<DF> code =
        hn::IfThenElse(hn::Le(x, hn::Set(d, 0.0031308f)),
                       hn::Mul(x, hn::Set(d, 12.92f * largest)), curve);
    hn::Vec<hn::RebindToSigned<DF>> whole;
    nearest_whole(code, whole);
    return whole;
  }
};

// The same in doubles.
struct double_srgb {
  double largest;

  HWY_INLINE hn::Vec<hn::Rebind<std::int32_t, DD>> codes(hn::Vec<DD> x) const {
    const DD d;
    x = hn::Min(hn::Max(x, hn::Zero(d)), hn::Set(d, 1.0));
    const hn::Vec<DD> curve =
        hn::MulSub(exact_power(d, x, 1 / 2.4), hn::Set(d, 1.055 * largest),
                   hn::Set(d, 0.055 * largest));
    const hn::Vec<DD> linear = hn::Mul(x, hn::Set(d, 12.92 * largest));
    const hn::Vec<DD> code =
        hn::IfThenElse(hn::Le(x, hn::Set(d, 0.0031308)), linear, curve);
    return hn::DemoteTo(hn::Rebind<std::int32_t, DD>(),
                        hn::Floor(hn::Add(code, hn::Set(d, 0.5))));
  }
};

// Codes as 16-bit lanes, most significant byte first in memory.
template <class D32>
HWY_INLINE hn::Vec<hn::Rebind<std::uint16_t, D32>> big_endian(D32,
                                                              hn::Vec<D32> v) {
  const auto w = hn::DemoteTo(hn::Rebind<std::uint16_t, D32>(), v);
  return hn::Or(hn::ShiftLeft<8>(w), hn::ShiftRight<8>(w));
}

// Three rows of codes into packed components from `out` on: bytes, or two
// bytes most significant first.
template <bool two_bytes, class D32>
HWY_INLINE void pack(D32 d32,
                     hn::Vec<D32> r,
                     hn::Vec<D32> g,
                     hn::Vec<D32> b,
                     std::uint8_t* out) {
  if constexpr (two_bytes) {
    hn::StoreInterleaved3(big_endian(d32, r), big_endian(d32, g),
                          big_endian(d32, b), hn::Rebind<std::uint16_t, D32>(),
                          reinterpret_cast<std::uint16_t*>(out));
  } else {
    const hn::Rebind<std::uint8_t, D32> d8;
    hn::StoreInterleaved3(hn::DemoteTo(d8, r), hn::DemoteTo(d8, g),
                          hn::DemoteTo(d8, b), d8, out);
  }
}

template <bool two_bytes, class D, class Curve>
HWY_NOINLINE void encode_in(D d,
                            const Curve& curve,
                            const const_hdr_rows& in,
                            std::int32_t columns,
                            const hdr_numbers& n,
                            std::uint8_t* out) {
  using T = hn::TFromD<D>;
  const std::size_t lanes = hn::Lanes(d);
  constexpr std::size_t pixel_bytes = two_bytes ? 6 : 3;
  const T inverse_white = static_cast<T>(1 / n.white);
  const T* red = static_cast<const T*>(in.red);
  const T* green = static_cast<const T*>(in.green);
  const T* blue = static_cast<const T*>(in.blue);
  const hn::Rebind<std::int32_t, D> d32;
  const auto codes = [&](const T* row, std::size_t x) {
    return curve.codes(
        hn::Mul(hn::LoadU(d, row + x), hn::Set(d, inverse_white)));
  };
  const std::size_t total = static_cast<std::size_t>(columns);
  std::size_t x = 0;
  for (; x + lanes <= total; x += lanes) {
    pack<two_bytes>(d32, codes(red, x), codes(green, x), codes(blue, x),
                    out + x * pixel_bytes);
  }
  if (x < total) {
    // The rows have room past their end; the image's does not.
    alignas(64) std::uint8_t tail[6 * HWY_MAX_BYTES / 4];
    pack<two_bytes>(d32, codes(red, x), codes(green, x), codes(blue, x), tail);
    std::memcpy(out + x * pixel_bytes, tail, (total - x) * pixel_bytes);
  }
}

void encode(const const_hdr_rows& in,
            std::int32_t columns,
            const hdr_numbers& n,
            std::uint8_t* out) {
  const double largest = (1 << n.output_bits) - 1;
  const bool two_bytes = n.output_bits > 8;
  if (n.wide) {
    const double_srgb curve{largest};
    if (two_bytes) {
      encode_in<true>(DD(), curve, in, columns, n, out);
    } else {
      encode_in<false>(DD(), curve, in, columns, n, out);
    }
    return;
  }
  const hdr_curve_tables& t = hdr_curves();
  alignas(64) float octave[table_lanes] = {};
  for (int k = 0; k < 9; ++k) {
    octave[k] = static_cast<float>(t.srgb_octave[k] * largest);
  }
  const float_srgb curve{t, octave, static_cast<float>(largest)};
  if (two_bytes) {
    encode_in<true>(DF(), curve, in, columns, n, out);
  } else {
    encode_in<false>(DF(), curve, in, columns, n, out);
  }
}

}  // namespace

// This target's entry of the dispatch table below.
const hdr_stages* hdr_stages_here() {
  static constexpr hdr_stages stages{signal_of_samples, signal_of_terms,
                                     tone_map, encode};
  return &stages;
}

#else  // the references stand for Highway's fallback

const hdr_stages* hdr_stages_here() {
  return nullptr;
}

#endif  // a vector target
}  // namespace HWY_NAMESPACE
}  // namespace planejoin::hdr_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "lib/kernels/dispatch_index.hpp"
#include "lib/stages/conversion_path.hpp"

namespace planejoin {
namespace hdr_kernels {

PLANEJOIN_EXPORT(hdr_stages_here);

}  // namespace hdr_kernels

const hdr_stages& hdr_stages_for(const conversion_path& path) {
  if (path.target == 0) {
    return hdr_records_stages;
  }
  const hdr_stages* stages = hdr_kernels::HWY_DISPATCH_TABLE(
      hdr_stages_here)[kernel::dispatch_index(path.target)]();
  return stages != nullptr ? *stages : hdr_records_stages;
}

}  // namespace planejoin
#endif  // HWY_ONCE
