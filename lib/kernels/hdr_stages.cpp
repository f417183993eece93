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

template <class D>
struct signal_factors {
  hn::Vec<D> luma_scale, luma_offset;
  // Each factor times the chroma scale, and its product with the centre
  // taken away: a chroma term is one multiply-add of the sample.
  hn::Vec<D> red_v, red_bias, green_u, green_v, green_bias, blue_u, blue_bias;
};

template <class D>
signal_factors<D> signal_factors_of(D d, const hdr_numbers& n) {
  using T = hn::TFromD<D>;
  const auto set = [&](double x) { return hn::Set(d, static_cast<T>(x)); };
  const double s = n.chroma_scale;
  const double c = n.centre;
  return {set(n.luma_scale),
          set(n.luma_offset),
          set(n.red_v * s),
          set(-n.red_v * s * c),
          set(n.green_u * s),
          set(n.green_v * s),
          set(-(n.green_u + n.green_v) * s * c),
          set(n.blue_u * s),
          set(-n.blue_u * s * c)};
}

// One step of `columns`: N pixels (chroma_shift 0) or 2N (1) from pixel 0
// of the rows given, into `out` from element x.
template <class D>
HWY_INLINE void signal_step(D d,
                            const signal_factors<D>& f,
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
  const V red = hn::MulAdd(cv, f.red_v, f.red_bias);
  const V green =
      hn::MulAdd(cu, f.green_u, hn::MulAdd(cv, f.green_v, f.green_bias));
  const V blue = hn::MulAdd(cu, f.blue_u, f.blue_bias);
  const auto pixels = [&](std::size_t at, V r, V g, V b) {
    const V y = hn::MulAdd(samples_at(d, luma, sample_bytes, at), f.luma_scale,
                           f.luma_offset);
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
  const signal_factors<D> f = signal_factors_of(d, n);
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

// c[0] + x (c[1] + x (c[2] + ...)), unrolled when compiled (as are the
// folds below: the compiler keeps loops over arrays of vectors as loops
// through memory).
template <int k, int degree, class V>
HWY_INLINE V horner_from(V x, const V* c) {
  if constexpr (k == degree) {
    return c[degree];
  } else {
    return hn::MulAdd(horner_from<k + 1, degree>(x, c), x, c[k]);
  }
}

template <int degree, class V>
HWY_INLINE V horner(V x, const V (&c)[degree + 1]) {
  return horner_from<0, degree>(x, c);
}

template <std::size_t... k>
HWY_INLINE void broadcast_each(const float* from,
                               hn::Vec<DF>* to,
                               std::index_sequence<k...>) {
  ((to[k] = hn::Set(DF(), from[k])), ...);
}

template <int degree>
HWY_INLINE void broadcast(const float (&from)[degree + 1],
                          hn::Vec<DF> (&to)[degree + 1]) {
  broadcast_each(from, to, std::make_index_sequence<degree + 1>());
}

// The whole number nearest v (0 <= v < 2^22), as a float and as an
// integer: the magic number's mantissa holds it.
struct rounded {
  hn::Vec<DF> as_float;
  hn::Vec<hn::RebindToSigned<DF>> as_integer;
};
HWY_INLINE rounded nearest_whole(hn::Vec<DF> v) {
  const DF d;
  const hn::RebindToSigned<DF> di;
  const hn::Vec<DF> magic = hn::Set(d, 12582912.0f);  // 1.5 * 2^23
  const hn::Vec<DF> shifted = hn::Add(v, magic);
  return {hn::Sub(shifted, magic),
          hn::Sub(hn::BitCast(di, shifted), hn::BitCast(di, magic))};
}

// A table of up to 16 floats held in registers, whose entries are picked
// per lane: one vector where it holds them all (known when compiled but
// for SVE), else a vector a piece.
template <int entries>
struct lane_table {
  static constexpr bool one_vector =
      !HWY_HAVE_SCALABLE && hn::MaxLanes(DF()) >= entries;
  // The pieces where the lanes are known when compiled, at most 4.
  static constexpr int fixed_pieces =
      HWY_HAVE_SCALABLE ? 4
                        : static_cast<int>((entries + hn::MaxLanes(DF()) - 1) /
                                           hn::MaxLanes(DF()));
  hn::Vec<DF> piece[fixed_pieces < 4 ? fixed_pieces : 4];
  int pieces = HWY_HAVE_SCALABLE ? 1 : fixed_pieces;

  explicit lane_table(const float* table) {
    const DF d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    if constexpr (HWY_HAVE_SCALABLE) {
      pieces = lanes >= entries ? 1 : (entries + lanes - 1) / lanes;
    }
    for (int p = 0; p < pieces; ++p) {
      piece[p] = hn::LoadU(d, table + p * lanes);
    }
  }

  HWY_INLINE hn::Vec<DF> pick(hn::Vec<hn::RebindToSigned<DF>> i) const {
    const DF d;
    if (one_vector || pieces == 1) {
      return hn::TableLookupLanes(piece[0], hn::IndicesFromVec(d, i));
    }
    const hn::RebindToSigned<DF> di;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto within =
        hn::IndicesFromVec(d, hn::And(i, hn::Set(di, lanes - 1)));
    hn::Vec<DF> found = hn::TableLookupLanes(piece[0], within);
    const int count = HWY_HAVE_SCALABLE ? pieces : fixed_pieces;
    for (int p = 1; p < count; ++p) {
      found = hn::IfThenElse(
          hn::RebindMask(d, hn::Gt(i, hn::Set(di, p * lanes - 1))),
          hn::TableLookupLanes(piece[p], within), found);
    }
    return found;
  }
};

// A segmented curve's coefficients, held for a row of pixels.
template <std::size_t... k>
struct segments_of_each {
  lane_table<curve_segments> c[sizeof...(k)];

  explicit segments_of_each(const segmented_curve& curve)
      : c{lane_table<curve_segments>(curve.coefficients[k])...} {}

  HWY_INLINE void pick(hn::Vec<hn::RebindToSigned<DF>> i,
                       hn::Vec<DF>* to) const {
    ((to[k] = c[k].pick(i)), ...);
  }
};

template <std::size_t... k>
segments_of_each<k...> segments_type(std::index_sequence<k...>);
using segments =
    decltype(segments_type(std::make_index_sequence<curve_degree + 1>()));

// The curve at e in 0..1.
HWY_INLINE hn::Vec<DF> at(const segments& s, hn::Vec<DF> e) {
  const DF d;
  const hn::RebindToSigned<DF> di;
  const hn::Vec<DF> scaled = hn::Mul(e, hn::Set(d, float{curve_segments}));
  // The segment: the whole number below, the last one's end its own.
  const rounded below = nearest_whole(hn::Sub(scaled, hn::Set(d, 0.5f)));
  const auto i = hn::Min(below.as_integer, hn::Set(di, curve_segments - 1));
  const hn::Vec<DF> start =
      hn::Min(below.as_float, hn::Set(d, float{curve_segments - 1}));
  hn::Vec<DF> c[curve_degree + 1];
  s.pick(i, c);
  return horner<curve_degree>(hn::Sub(scaled, start), c);
}

// The float curves of PQ, its table held for a row.
struct float_pq_curves {
  segments pq;

  explicit float_pq_curves(const hdr_curve_tables& t) : pq(t.pq) {}

  HWY_INLINE hn::Vec<DF> pq_light(hn::Vec<DF> e) const { return at(pq, e); }
};

// Those of HLG beside: its table and the polynomials of its powers.
struct float_curves {
  segments pq;
  segments hlg;
  hn::Vec<DF> log2_c[9];
  hn::Vec<DF> exp2_c[8];

  explicit float_curves(const hdr_curve_tables& t) : pq(t.pq), hlg(t.hlg) {
    broadcast<8>(t.log2_poly, log2_c);
    broadcast<7>(t.exp2_poly, exp2_c);
  }

  HWY_INLINE hn::Vec<DF> pq_light(hn::Vec<DF> e) const { return at(pq, e); }
  HWY_INLINE hn::Vec<DF> hlg_scene(hn::Vec<DF> e) const { return at(hlg, e); }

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
                   horner<8>(hn::Sub(m, hn::Set(d, 1.0f)), log2_c));
  }

  HWY_INLINE hn::Vec<DF> exp2(hn::Vec<DF> y) const {
    const DF d;
    const hn::RebindToSigned<DF> di;
    y = hn::Min(hn::Max(y, hn::Set(d, -126.0f)), hn::Set(d, 126.0f));
    // The whole number nearest y (made positive for nearest_whole), and
    // what is left of y, exactly.
    const rounded whole = nearest_whole(hn::Add(y, hn::Set(d, 128.0f)));
    const hn::Vec<DF> fraction = horner<7>(
        hn::Sub(y, hn::Sub(whole.as_float, hn::Set(d, 128.0f))), exp2_c);
    return hn::BitCast(d, hn::Add(hn::BitCast(di, fraction),
                                  hn::ShiftLeft<23>(hn::Sub(
                                      whole.as_integer, hn::Set(di, 128)))));
  }

  // x^p, 0 where x is 0 (or too small to matter).
  HWY_INLINE hn::Vec<DF> power(hn::Vec<DF> x, double p) const {
    const DF d;
    const hn::Vec<DF> y = exp2(hn::Mul(log2(hn::Max(x, hn::Set(d, 1e-30f))),
                                       hn::Set(d, static_cast<float>(p))));
    return hn::IfThenZeroElse(hn::Le(x, hn::Set(d, 1e-30f)), y);
  }

  HWY_INLINE hn::Vec<DF> pq_code(hn::Vec<DF> light) const {
    const DF d;
    const hn::Vec<DF> y = power(light, pq_m1);
    const hn::Vec<DF> ratio = hn::Div(
        hn::MulAdd(y, hn::Set(d, float{pq_c2}), hn::Set(d, float{pq_c1})),
        hn::MulAdd(y, hn::Set(d, float{pq_c3}), hn::Set(d, 1.0f)));
    return power(ratio, pq_m2);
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
  HWY_INLINE hn::Vec<DD> pq_code(hn::Vec<DD> light) const {
    return exact_pq_code(DD(), light);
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

// BT.2390's scale of each pixel's components (1 at and below the knee),
// from the largest component's light: its PQ code, the spline, the mapped
// light over the largest. In `d`'s lanes, with `curves`' PQ light.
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
  const V spline[4] = {set(ks), set(1 - ks), set(-ks - 2 + 3 * n.max_lum),
                       set(ks + 1 - 2 * n.max_lum)};
  const V held = hn::Min(e1, one);
  const V curve = horner<3>(
      hn::Mul(hn::Sub(held, set(ks)), set(ks < 1 ? 1 / (1 - ks) : 0)), spline);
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

// --- Steps 2 to 4 ----------------------------------------------------------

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
  const T* const planes[3] = {static_cast<const T*>(in.red),
                              static_cast<const T*>(in.green),
                              static_cast<const T*>(in.blue)};
  T* const outs[3] = {static_cast<T*>(out.red), static_cast<T*>(out.green),
                      static_cast<T*>(out.blue)};
  const double* g = n.gamut;
  const V gamut[9] = {set(g[0]), set(g[1]), set(g[2]), set(g[3]), set(g[4]),
                      set(g[5]), set(g[6]), set(g[7]), set(g[8])};
  const bool eetf = n.tone == tone_mapping::bt2390;
  const V one = set(1);
  const V peak_light = set(pq_peak_light);
  const V zero = hn::Zero(d);
  const V white = set(n.white);
  const V peak = set(n.peak);
  const V weights[3] = {set(hlg_weights[0]), set(hlg_weights[1]),
                        set(hlg_weights[2])};
  for (std::size_t x = 0; x < static_cast<std::size_t>(columns); x += lanes) {
    const V e[3] = {hn::LoadU(d, planes[0] + x), hn::LoadU(d, planes[1] + x),
                    hn::LoadU(d, planes[2] + x)};
    V light[3];
    if constexpr (hlg) {
      const V scene[3] = {curves.hlg_scene(e[0]), curves.hlg_scene(e[1]),
                          curves.hlg_scene(e[2])};
      const V ys = hn::MulAdd(
          scene[0], weights[0],
          hn::MulAdd(scene[1], weights[1], hn::Mul(scene[2], weights[2])));
      const V gain = hn::Mul(peak, curves.power(ys, n.hlg_gamma_less_one));
      light[0] = hn::Mul(gain, scene[0]);
      light[1] = hn::Mul(gain, scene[1]);
      light[2] = hn::Mul(gain, scene[2]);
    } else {
      light[0] = hn::Mul(curves.pq_light(e[0]), peak_light);
      light[1] = hn::Mul(curves.pq_light(e[1]), peak_light);
      light[2] = hn::Mul(curves.pq_light(e[2]), peak_light);
    }
    V scale = one;
    if (eetf) {
      const V largest = hn::Max(light[0], hn::Max(light[1], light[2]));
      if constexpr (!hlg) {
        scale = eetf_scale(d, n, hn::Max(e[0], hn::Max(e[1], e[2])), largest,
                           [&](V code) { return curves.pq_light(code); });
      } else if constexpr (sizeof(T) == 4) {
        scale = eetf_scale_in_doubles(n, largest);
      } else {
        scale = eetf_scale(
            d, n, curves.pq_code(hn::Mul(largest, set(1 / pq_peak_light))),
            largest, [&](V code) { return curves.pq_light(code); });
      }
    }
    for (int row = 0; row < 3; ++row) {
      const V mixed =
          hn::MulAdd(gamut[3 * row], light[0],
                     hn::MulAdd(gamut[3 * row + 1], light[1],
                                hn::Mul(gamut[3 * row + 2], light[2])));
      hn::StoreU(hn::Min(hn::Max(hn::Mul(scale, mixed), zero), white), d,
                 outs[row] + x);
    }
  }
}

void tone_map(const const_hdr_rows& in,
              std::int32_t columns,
              const hdr_numbers& n,
              const hdr_rows& out) {
  if (n.wide && n.transfer == transfer_function::hlg) {
    tone_map_in<true>(DD(), double_curves{}, in, columns, n, out);
  } else if (n.wide) {
    tone_map_in<false>(DD(), double_curves{}, in, columns, n, out);
  } else if (n.transfer == transfer_function::hlg) {
    tone_map_in<true>(DF(), float_curves(hdr_curves()), in, columns, n, out);
  } else {
    tone_map_in<false>(DF(), float_pq_curves(hdr_curves()), in, columns, n,
                       out);
  }
}

// --- Step 5 ----------------------------------------------------------------

struct octave_factors {
  alignas(64) float factors[table_lanes];
};
inline octave_factors scaled_octaves(const hdr_curve_tables& t,
                                     double largest) {
  octave_factors o{};
  for (int k = 0; k < 9; ++k) {
    o.factors[k] = static_cast<float>(t.srgb_octave[k] * largest);
  }
  return o;
}

// The sRGB curve in floats, its numbers held for a row of pixels: codes at
// the image's depth, rounded.
struct float_srgb {
  hn::Vec<DF> power[curve_degree + 1];
  lane_table<9> octave;  // the octaves' factors times the largest code
  hn::Vec<DF> offset, slope, threshold, below_one;

  float_srgb(const hdr_curve_tables& t, double largest)
      : octave(scaled_octaves(t, largest).factors) {
    const DF d;
    broadcast<curve_degree>(t.srgb_power, power);
    offset = hn::Set(d, static_cast<float>(-0.055 * largest));
    slope = hn::Set(d, static_cast<float>(12.92 * largest));
    threshold = hn::Set(d, 0.0031308f);
    below_one = hn::Set(d, 0.99999994f);
  }

  HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> codes(hn::Vec<DF> x) const {
    const DF d;
    const hn::RebindToSigned<DF> di;
    // Below 1, so that every value has an octave of -9 to -1.
    x = hn::Min(hn::Max(x, hn::Zero(d)), below_one);
    const auto bits = hn::BitCast(di, x);
    const auto octave_index =
        hn::Min(hn::Max(hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 127 - 9)),
                        hn::Zero(di)),
                hn::Set(di, 8));
    const hn::Vec<DF> m = hn::BitCast(
        d,
        hn::Or(hn::And(bits, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x3F800000)));
    const hn::Vec<DF> curve =
        hn::MulAdd(horner<curve_degree>(hn::Sub(m, hn::Set(d, 1.0f)), power),
                   octave.pick(octave_index), offset);
    const hn::Vec<DF> code =
        hn::IfThenElse(hn::Le(x, threshold), hn::Mul(x, slope), curve);
    return nearest_whole(code).as_integer;
  }
};

// The same in doubles.
struct double_srgb {
  double largest;

  HWY_INLINE hn::Vec<hn::Rebind<std::int32_t, DD>> codes(hn::Vec<DD> x) const {
    const DD d;
    x = hn::Min(hn::Max(x, hn::Zero(d)), hn::Set(d, 1.0));
    const hn::Vec<DD> curve =
        hn::MulSub(double_curves{}.power(x, 1 / 2.4),
                   hn::Set(d, 1.055 * largest), hn::Set(d, 0.055 * largest));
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
  const hn::Vec<D> inverse_white = hn::Set(d, static_cast<T>(1 / n.white));
  const T* const planes[3] = {static_cast<const T*>(in.red),
                              static_cast<const T*>(in.green),
                              static_cast<const T*>(in.blue)};
  const hn::Rebind<std::int32_t, D> d32;
  const std::size_t total = static_cast<std::size_t>(columns);
  std::size_t x = 0;
  for (; x + lanes <= total; x += lanes) {
    pack<two_bytes>(
        d32, curve.codes(hn::Mul(hn::LoadU(d, planes[0] + x), inverse_white)),
        curve.codes(hn::Mul(hn::LoadU(d, planes[1] + x), inverse_white)),
        curve.codes(hn::Mul(hn::LoadU(d, planes[2] + x), inverse_white)),
        out + x * pixel_bytes);
  }
  if (x < total) {
    // The rows have room past their end; the image's does not.
    alignas(64) std::uint8_t tail[6 * HWY_MAX_BYTES / 4];
    pack<two_bytes>(
        d32, curve.codes(hn::Mul(hn::LoadU(d, planes[0] + x), inverse_white)),
        curve.codes(hn::Mul(hn::LoadU(d, planes[1] + x), inverse_white)),
        curve.codes(hn::Mul(hn::LoadU(d, planes[2] + x), inverse_white)), tail);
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
  } else {
    const float_srgb curve(hdr_curves(), largest);
    if (two_bytes) {
      encode_in<true>(DF(), curve, in, columns, n, out);
    } else {
      encode_in<false>(DF(), curve, in, columns, n, out);
    }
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
