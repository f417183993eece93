// In-process throughput of interpolated chroma: planejoin's row stages on
// the path the program takes here (the fastest, or the one
// PLANEJOIN_MAX_PATH holds it to; each label names it) over planes in
// memory, writing the packed image to /dev/null through the program's sink
// (as bench_convert measures the row-pair kernel); the whole conversion
// reading the planes from memory streams as the program reads files, on
// that path and on the records path (for scale); libyuv's
// I420ToRGB24MatrixFilter with bilinear chroma into a whole image's
// buffer, as its users call it (held to planejoin's instruction set where
// the setting holds planejoin to a slower path); and zimg's conversion
// with bilinear chroma into planar R, G, B (which leaves out the packing
// the others do). BT.709 studio range, chroma sited left, as video is.
// planejoin's images are checked against the records path before anything
// is timed.
//
// Prints Mpixel/s, then planejoin's speed as a multiple of each peer's
// (the medians, with --benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_paths.hpp"
#include "bench/median_rates.hpp"
#include "lib/pipeline/convert_planes.hpp"
#include "lib/stages/conversion_path.hpp"

#if defined(PLANEJOIN_BENCH_LIBYUV)
#include <libyuv/convert_argb.h>
#endif
#if defined(PLANEJOIN_BENCH_ZIMG)
#include <zimg.h>
#endif

using namespace planejoin;

namespace {

// Times interpolated-chroma conversions of synthetic 4:2:0 frames and prints how planejoin
// compares with its peers. Each benchmark takes its width from state.range(0) and reads the cached
// plane set of that width, so the contenders get equal input. planejoin's fast routes first
// compare a whole image byte for byte with the one from conversion_paths().front() and skip with
// an error if they differ. After its loop a benchmark records its figures, and ratio_reporter
// looks them up by names such as "planejoin_bilinear/1920", so the registered names and the
// reporter's strings have to agree.
struct plane_set {
  int width;
  int height;
  std::vector<std::uint8_t> y, u, v;
};

constexpr int widths[] = {1920, 3840};

// Gradients with noise and sharp colour edges.
const plane_set& planes_of_width(int width) {
  // A std::map keeps its elements in place as others are added, so the references handed out stay
  // good for the rest of the process.
  static std::map<int, plane_set> made;
  auto found = made.find(width);
  if (found != made.end()) {
    return found->second;
  }
  // Any width but 1920 gets 2160 rows, so a width added to `widths` needs its height chosen here.
  // Both sides stay even, as the halved chroma planes require.
  const int height = width == 1920 ? 1080 : 2160;
  plane_set p{width, height, {}, {}, {}};
  std::mt19937 random(width);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // The sum runs from 16 to 249 (16, up to 218 from the gradients, up to 15 of noise), so the
      // cast never wraps.
      p.y.push_back(static_cast<std::uint8_t>(
          16 + (c * 219 / width + r * 219 / height) / 2 + random() % 16));
    }
  }
  for (int k = 0; k < height / 2; ++k) {
    for (int j = 0; j < width / 2; ++j) {
      // Blocks of 37 by 23 chroma samples alternate: between columns 36 and 37 of the top row U
      // leaps from 40..47 to 200 and V drops from 210 to 60..67. As 37 is odd, the edges fall at
      // shifting places within a vector.
      const bool edge = (j / 37 + k / 23) % 2 == 0;
      p.u.push_back(static_cast<std::uint8_t>(edge ? 40 + random() % 8 : 200));
      p.v.push_back(static_cast<std::uint8_t>(edge ? 210 : 60 + random() % 8));
    }
  }
  return made.emplace(width, std::move(p)).first->second;
}

const conversion& bilinear_conversion() {
  static const conversion how = interpolating_conversion(
      colour_matrix::bt709, true, 8, 8, chroma_layout::yuv420);
  return how;
}

image_geometry geometry_for(const plane_set& p) {
  image_form form;
  form.filter = chroma_filter::bilinear;
  form.siting = chroma_siting::left;
  return *geometry_of(p.width, p.height, plane_layout::crop, form);
}

// One image through the stages of `path`, read from memory streams, into
// `out`.
void convert_once(const plane_set& p,
                  const conversion_path& path,
                  std::FILE* out) {
  std::FILE* y =
      fmemopen(const_cast<std::uint8_t*>(p.y.data()), p.y.size(), "rb");
  std::FILE* u =
      fmemopen(const_cast<std::uint8_t*>(p.u.data()), p.u.size(), "rb");
  std::FILE* v =
      fmemopen(const_cast<std::uint8_t*>(p.v.data()), p.v.size(), "rb");
  {
    if (!convert_planes_into(out, geometry_for(p), path, y, u, v,
                             bilinear_conversion())
             .ok()) {
      std::abort();
    }
  }
  std::fclose(y);
  std::fclose(u);
  std::fclose(v);
}

std::vector<std::uint8_t> image_on(const plane_set& p,
                                   const conversion_path& path) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  convert_once(p, path, out);
  // open_memstream gives a final pointer and size only after a flush or close, so the stream is
  // closed before the bytes are copied. The buffer comes from malloc and is the caller's to free.
  std::fclose(out);
  std::vector<std::uint8_t> image(bytes, bytes + size);
  std::free(bytes);
  return image;
}

// Called after the loop, when state.iterations() holds the number of images done. The counter is
// given one image's pixels and scaled by the library: 1920 x 1080 is 2.0736 Mpixel, so 100 images
// a second show as 207.36.
void set_figures(benchmark::State& state, const plane_set& p) {
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(p.width) * p.height / 1e6,
                         benchmark::Counter::kIsIterationInvariantRate);
}

// The stages as the program runs them, over planes in memory: each image
// row's chroma mixed down from the chroma rows around it (the edge rows
// standing for those beyond), then across and converted with its luma,
// straight into the sink's room, as bench_convert runs the row-pair kernel.
class stage_run {
 public:
  // Padded copies, taps and conversion numbers are prepared here, outside the timed loop. `p` is
  // held by reference and has to outlive the object.
  explicit stage_run(const plane_set& p)
      : p_(p),
        columns_(p.width / 2),
        u_(padded(p.u)),
        v_(padded(p.v)),
        mixed_(2 * (1 + columns_ + mixed_row_padding)),
        how_(std::get<deep_byte_numbers>(bilinear_conversion().numbers)),
        across_(taps_across(chroma_layout::yuv420,
                            chroma_filter::bilinear,
                            chroma_siting::left)),
        down_{taps_down(chroma_layout::yuv420,
                        chroma_filter::bilinear,
                        chroma_siting::left,
                        0),
              taps_down(chroma_layout::yuv420,
                        chroma_filter::bilinear,
                        chroma_siting::left,
                        1)} {}

  void into(ppm_sink& sink, const interpolation_stages& stages) {
    const std::size_t row_bytes = 3u * p_.width;
    const int chroma_rows = p_.height / 2;
    // Both pointers skip their row's spare element, so index -1 lies inside the buffer. V's offset
    // is one whole row, 1 + columns_ + padding, plus its own spare 1, and its padding ends exactly
    // at the end of mixed_.
    std::int16_t* const mixed[2] = {
        mixed_.data() + 1, mixed_.data() + 2 + columns_ + mixed_row_padding};
    for (int pair = 0; pair < chroma_rows; ++pair) {
      std::uint8_t* room = sink.room(2 * row_bytes);
      // With 540 chroma rows, pair 0 gives {0, 0, 1} and pair 539 gives {538, 539, 539}.
      const int near[3] = {pair > 0 ? pair - 1 : 0, pair,
                           pair + 1 < chroma_rows ? pair + 1 : pair};
      for (int r = 0; r < 2; ++r) {
        // Left-sited 4:2:0 chroma lies midway between the two luma rows, so the upper row leans on
        // the chroma row above and the lower on the one below; each needs taps of its own.
        const chroma_taps& taps = down_[r];
        for (int plane = 0; plane < 2; ++plane) {
          const std::uint8_t* first = plane == 0 ? u_.data() : v_.data();
          const std::uint8_t* const rows[3] = {first + near[0] * columns_,
                                               first + near[1] * columns_,
                                               first + near[2] * columns_};
          // Both planes have to be mixed before the row is converted, and the next image row
          // overwrites them.
          stages.chroma_down(rows, columns_, taps, mixed[plane]);
        }
        stages.interpolated_byte_row(
            p_.y.data() + (2 * pair + r) * std::size_t(p_.width), p_.width,
            mixed[0], mixed[1], across_, how_, room + r * row_bytes);
      }
      sink.put(2 * row_bytes);
    }
    sink.flush();
  }

 private:
  // Appends mixed_row_padding zeros after the last row, so that a stage reading that far past its
  // end stays within the buffer. Earlier rows need none, since the next row follows them directly.
  static std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& c) {
    std::vector<std::uint8_t> row(c);
    row.resize(row.size() + mixed_row_padding);
    return row;
  }
  const plane_set& p_;
  // Members are initialised in the order declared, and the size of mixed_ uses columns_, so
  // columns_ has to stay above it.
  int columns_;
  std::vector<std::uint8_t> u_, v_;
  std::vector<std::int16_t> mixed_;
  deep_byte_numbers how_;
  across_taps across_;
  chroma_taps down_[2];
};

// planejoin's stages in process: checked against the whole program's
// records path first.
void planejoin_bilinear(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const conversion_path& path = bench_path();
  static std::FILE* null_stream = std::fopen("/dev/null", "wb");
  stage_run run(p);
  {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    ppm_sink sink(out, 6u * p.width, 3u * p.width * p.height);
    if (!sink.reserve().ok()) {
      std::abort();
    }
    run.into(sink, *path.stages);
    std::fclose(out);
    const bool same = std::vector<std::uint8_t>(bytes, bytes + size) ==
                      image_on(p, conversion_paths().front());
    std::free(bytes);
    if (!same) {
      state.SkipWithError("the stages differ from the records path");
      return;
    }
  }
  state.SetLabel(path.name);
  ppm_sink sink(null_stream, 6u * p.width, 3u * p.width * p.height);
  if (!sink.reserve().ok()) {
    std::abort();
  }
  for (auto _ : state) {
    run.into(sink, *path.stages);
  }
  set_figures(state, p);
}

// The whole conversion, planes read from memory streams as from files.
void planejoin_on(benchmark::State& state, const conversion_path& path) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  static std::FILE* null_stream = std::fopen("/dev/null", "wb");
  if (&path != &conversion_paths().front() &&
      image_on(p, path) != image_on(p, conversion_paths().front())) {
    state.SkipWithError("the fast path differs from the records path");
    return;
  }
  state.SetLabel(path.name);
  for (auto _ : state) {
    convert_once(p, path, null_stream);
  }
  set_figures(state, p);
}

void planejoin_bilinear_reading(benchmark::State& state) {
  planejoin_on(state, bench_path());
}

void planejoin_bilinear_records(benchmark::State& state) {
  planejoin_on(state, conversion_paths().front());
}

#if defined(PLANEJOIN_BENCH_LIBYUV)
void libyuv_bilinear(benchmark::State& state) {
  const libyuv_held_to held(bench_path());
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(3u * p.width * p.height);
  const int half = p.width / 2;
  // R, G, B bytes: libyuv's RGB24 with U and V exchanged and the exchanged
  // matrix, as its own I420ToRAW does.
  const auto convert = [&] {
    return libyuv::I420ToRGB24MatrixFilter(
        p.y.data(), p.width, p.v.data(), half, p.u.data(), half, out.data(),
        3 * p.width, &libyuv::kYvuH709Constants, p.width, p.height,
        libyuv::kFilterBilinear);
  };
  if (convert() != 0) {
    state.SkipWithError("libyuv refused the image");
    return;
  }
  state.SetLabel(
      libyuv_label("I420ToRGB24MatrixFilter(kFilterBilinear)", bench_path()));
  for (auto _ : state) {
    convert();
    benchmark::DoNotOptimize(out.data());
  }
  set_figures(state, p);
}
#endif

#if defined(PLANEJOIN_BENCH_ZIMG)
void zimg_bilinear(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  zimg_image_format in;
  zimg_image_format out;
  zimg_image_format_default(&in, ZIMG_API_VERSION);
  zimg_image_format_default(&out, ZIMG_API_VERSION);
  in.width = out.width = static_cast<unsigned>(p.width);
  in.height = out.height = static_cast<unsigned>(p.height);
  in.pixel_type = out.pixel_type = ZIMG_PIXEL_BYTE;
  in.subsample_w = in.subsample_h = 1;
  in.color_family = ZIMG_COLOR_YUV;
  in.matrix_coefficients = ZIMG_MATRIX_709;
  in.transfer_characteristics = out.transfer_characteristics =
      ZIMG_TRANSFER_709;
  in.color_primaries = out.color_primaries = ZIMG_PRIMARIES_709;
  in.pixel_range = ZIMG_RANGE_LIMITED;
  in.chroma_location = ZIMG_CHROMA_LEFT;
  out.color_family = ZIMG_COLOR_RGB;
  out.matrix_coefficients = ZIMG_MATRIX_RGB;
  out.pixel_range = ZIMG_RANGE_FULL;
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
  zimg_filter_graph* graph = zimg_filter_graph_build(&in, &out, &params);
  if (graph == nullptr) {
    state.SkipWithError("zimg refused the conversion");
    return;
  }
  std::size_t tmp_size = 0;
  zimg_filter_graph_get_tmp_size(graph, &tmp_size);
  const auto aligned = [](std::size_t bytes) {
    return static_cast<std::uint8_t*>(
        std::aligned_alloc(64, (bytes + 63) / 64 * 64));
  };
  std::unique_ptr<std::uint8_t, decltype(&std::free)> tmp(aligned(tmp_size),
                                                          &std::free);
  // Inputs and outputs at 64-byte aligned strides, as zimg asks.
  const std::size_t stride = (static_cast<std::size_t>(p.width) + 63) / 64 * 64;
  const std::size_t half_stride = (stride / 2 + 63) / 64 * 64;
  std::unique_ptr<std::uint8_t, decltype(&std::free)> planes(
      aligned(stride * p.height + 2 * half_stride * (p.height / 2) +
              3 * stride * p.height),
      &std::free);
  std::uint8_t* y = planes.get();
  std::uint8_t* u = y + stride * p.height;
  std::uint8_t* v = u + half_stride * (p.height / 2);
  std::uint8_t* rgb = v + half_stride * (p.height / 2);
  for (int r = 0; r < p.height; ++r) {
    std::copy_n(p.y.data() + r * p.width, p.width, y + r * stride);
  }
  for (int r = 0; r < p.height / 2; ++r) {
    std::copy_n(p.u.data() + r * (p.width / 2), p.width / 2,
                u + r * half_stride);
    std::copy_n(p.v.data() + r * (p.width / 2), p.width / 2,
                v + r * half_stride);
  }
  zimg_image_buffer_const src{};
  src.version = ZIMG_API_VERSION;
  const std::uint8_t* in_planes[3] = {y, u, v};
  const std::size_t in_strides[3] = {stride, half_stride, half_stride};
  for (int k = 0; k < 3; ++k) {
    src.plane[k].data = in_planes[k];
    src.plane[k].stride = static_cast<std::ptrdiff_t>(in_strides[k]);
    src.plane[k].mask = ZIMG_BUFFER_MAX;
  }
  zimg_image_buffer dst{};
  dst.version = ZIMG_API_VERSION;
  for (int k = 0; k < 3; ++k) {
    dst.plane[k].data = rgb + k * stride * p.height;
    dst.plane[k].stride = static_cast<std::ptrdiff_t>(stride);
    dst.plane[k].mask = ZIMG_BUFFER_MAX;
  }
  state.SetLabel("zimg, planar R, G, B");
  for (auto _ : state) {
    if (zimg_filter_graph_process(graph, &src, &dst, tmp.get(), nullptr,
                                  nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("zimg failed");
      break;
    }
    benchmark::DoNotOptimize(rgb);
  }
  zimg_filter_graph_free(graph);
  set_figures(state, p);
}
#endif

void each_width(benchmark::internal::Benchmark* b) {
  for (const int width : widths) {
    b->Args({width});
  }
}

BENCHMARK(planejoin_bilinear)->Apply(each_width);
BENCHMARK(planejoin_bilinear_reading)->Apply(each_width);
BENCHMARK(planejoin_bilinear_records)->Apply(each_width);
#if defined(PLANEJOIN_BENCH_LIBYUV)
BENCHMARK(libyuv_bilinear)->Apply(each_width);
#endif
#if defined(PLANEJOIN_BENCH_ZIMG)
BENCHMARK(zimg_bilinear)->Apply(each_width);
#endif

class ratio_reporter : public median_rates {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nInterpolated chroma, planejoin against its peers "
        "(Mpixel/s):\n");
    for (const int width : widths) {
      const std::string w = std::to_string(width);
      const double ours = rate("planejoin_bilinear/" + w);
      std::printf(
          "width %d: planejoin %.0f (reading the planes through stdio %.0f), "
          "records path %.0f",
          width, ours, rate("planejoin_bilinear_reading/" + w),
          rate("planejoin_bilinear_records/" + w));
      for (const char* peer : {"libyuv_bilinear", "zimg_bilinear"}) {
        const double theirs = rate(std::string(peer) + "/" + w);
        // A peer without a rate above zero, such as one not built in, is left out, which also
        // keeps zero from being the divisor. Rates of 3000 and 1500 print as 2.00 x.
        if (theirs > 0) {
          std::printf(", %s %.0f (planejoin %.2f x)", peer, theirs,
                      ours / theirs);
        }
      }
      std::printf("\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
