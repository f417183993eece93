// In-process throughput of the row-pair conversion as convert_planes runs
// it (the fastest packed kernel straight into the direct output's room, the
// room written to /dev/null), of the plain path (convert_block into pixel
// records, ppm_writeppmrow through the stream's buffer to /dev/null), next
// to libyuv's I420ToRAW (when built with it) and memcpy of the same bytes,
// in one run. Every contender is checked before anything is timed. Prints
// Mpixel/s and the ratios (of the medians, with --benchmark_repetitions; the
// machine is shared and noisy, so use repetitions and
// --benchmark_enable_random_interleaving).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert/kernel_choice.hpp"
#include "imagelib/direct_output.hpp"
#include "imagelib/imagelib.hpp"
#include "imagelib/pack_pixels.hpp"

#if defined(PLANEJOIN_BENCH_LIBYUV)
#include <libyuv/convert_argb.h>
#endif

namespace {

struct plane_set {
  int width;
  int height;
  std::vector<std::uint8_t> y, u, v;
};

// Gradients with noise, so no path can profit from constant content.
const plane_set& planes_of_width(int width) {
  static std::map<int, plane_set> made;
  auto found = made.find(width);
  if (found != made.end()) {
    return found->second;
  }
  const int height = width == 1920 ? 1080 : width == 3840 ? 2160 : 1024;
  plane_set p{width, height, {}, {}, {}};
  std::mt19937 random(width);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      p.y.push_back(static_cast<std::uint8_t>(
          (c * 255 / width + r * 255 / height) / 2 + random() % 32));
    }
  }
  for (int k = 0; k < height / 2; ++k) {
    for (int j = 0; j < width / 2; ++j) {
      p.u.push_back(static_cast<std::uint8_t>(j * 510 / width + random() % 16));
      p.v.push_back(
          static_cast<std::uint8_t>(k * 510 / height + random() % 16));
    }
  }
  return made.emplace(width, std::move(p)).first->second;
}

row_pair_buffers pair_at(const plane_set& p, int pair) {
  const auto row = static_cast<std::size_t>(2 * pair) * p.width;
  const auto chroma = static_cast<std::size_t>(pair) * (p.width / 2);
  return {p.y.data() + row, p.y.data() + row + p.width, p.u.data() + chroma,
          p.v.data() + chroma};
}

// The image bytes of the plain conversion, for the checks.
std::vector<unsigned char> plain_image(const plane_set& p, int ccir601) {
  std::vector<pixel> top(p.width), bottom(p.width);
  std::vector<unsigned char> bytes(3u * p.width * p.height);
  unsigned char* out = bytes.data();
  for (int pair = 0; pair < p.height / 2; ++pair) {
    convert_row_pair_plain(pair_at(p, pair), p.width, ccir601, top.data(),
                           bottom.data());
    pack_pixels(top.data(), top.size(), out);
    pack_pixels(bottom.data(), bottom.size(), out + 3 * p.width);
    out += 6 * p.width;
  }
  return bytes;
}

std::vector<unsigned char> packed_image(const plane_set& p,
                                        packed_row_pair_kernel kernel,
                                        int ccir601) {
  std::vector<unsigned char> bytes(3u * p.width * p.height);
  for (int pair = 0; pair < p.height / 2; ++pair) {
    unsigned char* out = bytes.data() + 6u * p.width * pair;
    kernel(pair_at(p, pair), p.width, ccir601, out, out + 3 * p.width);
  }
  return bytes;
}

// /dev/null with the 128 KiB stdio buffer the program gives standard output.
std::FILE* null_stream() {
  static char buffer[128 * 1024];
  static std::FILE* stream = [] {
    std::FILE* f = std::fopen("/dev/null", "wb");
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    return f;
  }();
  return stream;
}

void set_figures(benchmark::State& state, const plane_set& p) {
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(p.width) * p.height / 1e6,
                         benchmark::Counter::kIsIterationInvariantRate);
}

void convert_like_the_program(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const int ccir601 = static_cast<int>(state.range(1));
  const packed_row_pair_kernel kernel = fastest_packed_kernel();
  if (kernel == nullptr) {
    state.SkipWithError("no vector kernel on this processor or build");
    return;
  }
  if (packed_image(p, kernel, ccir601) != plain_image(p, ccir601)) {
    state.SkipWithError("fast path differs from the plain conversion");
    return;
  }
  const std::size_t pair_bytes = 6u * p.width;
  ppm_direct_output output(null_stream(), pair_bytes,
                           pair_bytes * (p.height / 2));
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      std::uint8_t* room = output.room(pair_bytes);
      kernel(pair_at(p, pair), p.width, ccir601, room, room + 3 * p.width);
      output.put(pair_bytes);
    }
    output.finish();
  }
  set_figures(state, p);
}

void plain_conversion(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const int ccir601 = static_cast<int>(state.range(1));
  auto* top = static_cast<pixel*>(pm_allocrow(p.width, sizeof(pixel)));
  auto* bottom = static_cast<pixel*>(pm_allocrow(p.width, sizeof(pixel)));
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      convert_row_pair_plain(pair_at(p, pair), p.width, ccir601, top, bottom);
      ppm_writeppmrow(null_stream(), top, p.width, 255, 0);
      ppm_writeppmrow(null_stream(), bottom, p.width, 255, 0);
    }
    std::fflush(null_stream());
  }
  pm_releaserow(top);
  pm_releaserow(bottom);
  set_figures(state, p);
}

// 1.5 bytes in and 3 bytes out per pixel: each row pair's samples copied
// twice into an output buffer of the row pair's image size.
void memcpy_same_bytes(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const std::size_t pair_in = 3u * p.width;
  std::vector<unsigned char> out(2 * pair_in);
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      const row_pair_buffers b = pair_at(p, pair);
      for (int copy = 0; copy < 2; ++copy) {
        unsigned char* o = out.data() + copy * pair_in;
        std::memcpy(o, b.luma_top, 2u * p.width);
        std::memcpy(o + 2u * p.width, b.chroma_u, p.width / 2);
        std::memcpy(o + 2u * p.width + p.width / 2, b.chroma_v, p.width / 2);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  set_figures(state, p);
}

#if defined(PLANEJOIN_BENCH_LIBYUV)
// Row pair by row pair into a two-row buffer, as our output block is filled.
void libyuv_i420_to_raw(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  std::vector<unsigned char> out(6u * p.width);
  const int half = p.width / 2;
  if (libyuv::I420ToRAW(p.y.data(), p.width, p.u.data(), half, p.v.data(), half,
                        out.data(), 3 * p.width, p.width, 2) != 0) {
    state.SkipWithError("I420ToRAW failed");
    return;
  }
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      const row_pair_buffers b = pair_at(p, pair);
      libyuv::I420ToRAW(b.luma_top, p.width, b.chroma_u, half, b.chroma_v, half,
                        out.data(), 3 * p.width, p.width, 2);
      benchmark::DoNotOptimize(out.data());
    }
  }
  set_figures(state, p);
}
#endif

void widths_and_switch(benchmark::internal::Benchmark* b) {
  for (const int width : {1920, 3840, 8192}) {
    b->Args({width, 0});
    b->Args({width, 1});
  }
}

void widths(benchmark::internal::Benchmark* b) {
  for (const int width : {1920, 3840, 8192}) {
    b->Args({width, 0});
  }
}

BENCHMARK(convert_like_the_program)->Apply(widths_and_switch);
BENCHMARK(plain_conversion)->Apply(widths_and_switch);
BENCHMARK(memcpy_same_bytes)->Apply(widths);
#if defined(PLANEJOIN_BENCH_LIBYUV)
BENCHMARK(libyuv_i420_to_raw)->Apply(widths);
#endif

// Collects Mpixel/s per benchmark and width, then prints the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& run : runs) {
      const auto found = run.counters.find("items_per_second");
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (found != run.counters.end() && !run.error_occurred &&
          (median || run.run_type == Run::RT_Iteration)) {
        const std::string name = run.run_name.str();
        if (median || rates_.count(name) == 0) {
          rates_[name] = found->second.value / 1e6;
        }
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratios (Mpixel/s of the program's conversion):\n");
    for (const int width : {1920, 3840, 8192}) {
      const std::string w = std::to_string(width);
      const double copy = rate("memcpy_same_bytes/" + w + "/0");
      const double peer = rate("libyuv_i420_to_raw/" + w + "/0");
      for (const int ccir601 : {0, 1}) {
        const std::string args = w + "/" + std::to_string(ccir601);
        const double ours = rate("convert_like_the_program/" + args);
        const double plain = rate("plain_conversion/" + args);
        std::printf("  width %5d ccir601 %d: %7.0f Mpixel/s (plain path %5.0f)",
                    width, ccir601, ours, plain);
        if (peer > 0) {
          std::printf("  %.2f x I420ToRAW", ours / peer);
        }
        if (copy > 0) {
          std::printf("  memcpy %.2f x slower", copy / ours);
        }
        std::printf("\n");
      }
    }
  }

 private:
  double rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
