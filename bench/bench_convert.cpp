// In-process throughput of the conversion as the program runs it: the
// path the program takes here (the fastest, or the one PLANEJOIN_MAX_PATH
// holds it to) and each vector path up to it, row pair by row pair,
// straight into the output sink's room, the sink written to /dev/null; the
// records path (convert_block into pixel records, packed by
// ppm_writeppmrow into the same kind of sink); and, when built with
// Debian's libyuv-dev, libyuv's conversion of the same range called once
// per whole image, as its users call it (its fastest code here, and on x86
// held to each vector path's instruction set as well), with memcpy of the
// same bytes for scale. Every contender is checked before anything is
// timed; each label names the path that ran.
//
// Prints Mpixel/s, then one line per comparison, "<ratio> x <libyuv
// function>" (of the medians, with --benchmark_repetitions; the machine is
// shared and noisy, so use repetitions and
// --benchmark_enable_random_interleaving).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_paths.hpp"
#include "bench/median_rates.hpp"
#include "lib/sinks/pack_pixels.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/stages/conversion_path.hpp"
#include "lib/support/storage.hpp"

#if defined(PLANEJOIN_BENCH_LIBYUV)
#include <libyuv/convert_argb.h>
#endif

using namespace planejoin;

namespace {

struct plane_set {
  int width;
  int height;
  std::vector<std::uint8_t> y, u, v;
};

constexpr int widths[] = {1920, 3840, 8192};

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

// A conversion the benchmark compares, and libyuv's function for the same
// matrix and range.
struct compared {
  const char* label;
  const conversion& how;
  const char* peer_name;
#if defined(PLANEJOIN_BENCH_LIBYUV)
  int (*peer)(const std::uint8_t*,
              int,
              const std::uint8_t*,
              int,
              const std::uint8_t*,
              int,
              std::uint8_t*,
              int,
              int,
              int);
#endif
};

#if defined(PLANEJOIN_BENCH_LIBYUV)
// libyuv's conversion with a matrix of its own into R, G, B bytes: its
// RGB24 routine with U and V exchanged and the exchanged matrix, as its own
// I420ToRAW does.
template <const libyuv::YuvConstants* constants>
int raw_with(const std::uint8_t* y,
             int y_stride,
             const std::uint8_t* u,
             int u_stride,
             const std::uint8_t* v,
             int v_stride,
             std::uint8_t* out,
             int out_stride,
             int width,
             int height) {
  return libyuv::I420ToRGB24Matrix(y, y_stride, v, v_stride, u, u_stride, out,
                                   out_stride, constants, width, height);
}
#define PEER(name, function) name, function
#else
#define PEER(name, function) name
#endif

const compared conversions[] = {
    {"default", classic_full_range, PEER("J420ToRAW", libyuv::J420ToRAW)},
    {"-ccir601", classic_studio_range, PEER("I420ToRAW", libyuv::I420ToRAW)},
    {"--matrix=bt601", conversion_of(colour_matrix::bt601, false),
     PEER("I420ToRGB24Matrix(kYvuJPEGConstants)",
          raw_with<&libyuv::kYvuJPEGConstants>)},
    {"--matrix=bt601 -ccir601", conversion_of(colour_matrix::bt601, true),
     PEER("I420ToRGB24Matrix(kYvuI601Constants)",
          raw_with<&libyuv::kYvuI601Constants>)},
    {"--matrix=bt709", conversion_of(colour_matrix::bt709, false),
     PEER("I420ToRGB24Matrix(kYvuF709Constants)",
          raw_with<&libyuv::kYvuF709Constants>)},
    {"--matrix=bt709 -ccir601", conversion_of(colour_matrix::bt709, true),
     PEER("I420ToRGB24Matrix(kYvuH709Constants)",
          raw_with<&libyuv::kYvuH709Constants>)},
    {"--matrix=bt2020", conversion_of(colour_matrix::bt2020, false),
     PEER("I420ToRGB24Matrix(kYvuV2020Constants)",
          raw_with<&libyuv::kYvuV2020Constants>)},
    {"--matrix=bt2020 -ccir601", conversion_of(colour_matrix::bt2020, true),
     PEER("I420ToRGB24Matrix(kYvu2020Constants)",
          raw_with<&libyuv::kYvu2020Constants>)},
};

// The image bytes of the records path, for the checks.
std::vector<std::uint8_t> records_image(const plane_set& p,
                                        const conversion& how) {
  std::vector<pixel> top(p.width), bottom(p.width);
  std::vector<std::uint8_t> bytes(3u * p.width * p.height);
  std::uint8_t* out = bytes.data();
  for (int pair = 0; pair < p.height / 2; ++pair) {
    convert_row_pair_records(pair_at(p, pair), p.width, how, top.data(),
                             bottom.data());
    pack_pixels(top.data(), top.size(), out);
    pack_pixels(bottom.data(), bottom.size(), out + 3 * p.width);
    out += 6 * p.width;
  }
  return bytes;
}

std::vector<std::uint8_t> packed_image(const plane_set& p,
                                       packed_row_pair_kernel kernel,
                                       const conversion& how) {
  std::vector<std::uint8_t> bytes(3u * p.width * p.height);
  for (int pair = 0; pair < p.height / 2; ++pair) {
    std::uint8_t* out = bytes.data() + 6u * p.width * pair;
    kernel(pair_at(p, pair), p.width, how, out, out + 3 * p.width);
  }
  return bytes;
}

std::FILE* null_stream() {
  static std::FILE* stream = std::fopen("/dev/null", "wb");
  return stream;
}

void set_figures(benchmark::State& state, const plane_set& p) {
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(p.width) * p.height / 1e6,
                         benchmark::Counter::kIsIterationInvariantRate);
}

void convert_on_path(benchmark::State& state, const conversion_path& path) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const conversion& how = conversions[state.range(1)].how;
  if (path.kernel == nullptr) {
    state.SkipWithError(path.unavailable != nullptr
                            ? path.unavailable
                            : "no vector kernel on this processor or build");
    return;
  }
  if (packed_image(p, path.kernel, how) != records_image(p, how)) {
    state.SkipWithError("fast path differs from the records path");
    return;
  }
  state.SetLabel(std::string(path.name) + " " +
                 conversions[state.range(1)].label);
  const std::size_t pair_bytes = 6u * p.width;
  ppm_sink sink(null_stream(), pair_bytes, pair_bytes * (p.height / 2));
  if (!sink.reserve().ok()) {
    std::abort();
  }
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      std::uint8_t* room = sink.room(pair_bytes);
      path.kernel(pair_at(p, pair), p.width, how, room, room + 3 * p.width);
      sink.put(pair_bytes);
    }
    sink.flush();
  }
  set_figures(state, p);
}

// The path the program takes here (under PLANEJOIN_MAX_PATH, as the
// program does).
void planejoin_fastest(benchmark::State& state) {
  convert_on_path(state, bench_path());
}

// Each vector path this processor runs, by name.
void planejoin_path(benchmark::State& state, const conversion_path* path) {
  convert_on_path(state, *path);
}

void planejoin_records(benchmark::State& state) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const conversion& how = conversions[state.range(1)].how;
  state.SetLabel(conversions[state.range(1)].label);
  auto* top = static_cast<pixel*>(pm_allocrow(p.width, sizeof(pixel)));
  auto* bottom = static_cast<pixel*>(pm_allocrow(p.width, sizeof(pixel)));
  ppm_sink sink(null_stream(), 3 * ppm_row_piece_pixels,
                3u * p.width * p.height);
  if (!sink.reserve().ok()) {
    std::abort();
  }
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      convert_row_pair_records(pair_at(p, pair), p.width, how, top, bottom);
      ppm_writeppmrow(sink, top, p.width);
      ppm_writeppmrow(sink, bottom, p.width);
    }
    sink.flush();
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
// The whole image in one call, into a whole image's buffer, libyuv held to
// the instruction set of `path` (its processor flags masked for the run and
// restored after it; on the fastest path, its fastest code).
void libyuv_on(benchmark::State& state, const conversion_path& path) {
  const libyuv_held_to held(path);
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const compared& c = conversions[state.range(1)];
  std::vector<std::uint8_t> out(3u * p.width * p.height);
  const int half = p.width / 2;
  const auto convert = [&] {
    return c.peer(p.y.data(), p.width, p.u.data(), half, p.v.data(), half,
                  out.data(), 3 * p.width, p.width, p.height);
  };
  if (convert() != 0) {
    state.SkipWithError("libyuv refused the image");
    return;
  }
  state.SetLabel(libyuv_label(c.peer_name, path));
  for (auto _ : state) {
    convert();
    benchmark::DoNotOptimize(out.data());
  }
  set_figures(state, p);
}

// As its users call it: on the path the program takes (its fastest code
// unless PLANEJOIN_MAX_PATH holds the program to a slower one).
void libyuv_whole_image(benchmark::State& state) {
  libyuv_on(state, bench_path());
}

// Held to each vector path.
void libyuv_path(benchmark::State& state, const conversion_path* path) {
  libyuv_on(state, *path);
}
#endif

void widths_and_conversions(benchmark::internal::Benchmark* b) {
  for (const int width : widths) {
    for (std::size_t c = 0; c < std::size(conversions); ++c) {
      b->Args({width, static_cast<long>(c)});
    }
  }
}

void widths_only(benchmark::internal::Benchmark* b) {
  for (const int width : widths) {
    b->Args({width});
  }
}

BENCHMARK(planejoin_fastest)->Apply(widths_and_conversions);
// Registered at start-up, one per vector path this processor runs.
const bool paths_registered = [] {
  for (const conversion_path& path : conversion_paths()) {
    if (bench_runs(path)) {
      benchmark::RegisterBenchmark(
          (std::string("planejoin_path/") + path.name).c_str(), planejoin_path,
          &path)
          ->Apply(widths_and_conversions);
#if defined(PLANEJOIN_BENCH_LIBYUV) && defined(__x86_64__)
      benchmark::RegisterBenchmark(
          (std::string("libyuv_path/") + path.name).c_str(), libyuv_path, &path)
          ->Apply(widths_and_conversions);
#endif
    }
  }
  return true;
}();
BENCHMARK(planejoin_records)->Apply(widths_and_conversions);
BENCHMARK(memcpy_same_bytes)->Apply(widths_only);
#if defined(PLANEJOIN_BENCH_LIBYUV)
BENCHMARK(libyuv_whole_image)->Apply(widths_and_conversions);
#endif

// Collects Mpixel/s per benchmark, then prints the comparisons.
class ratio_reporter : public median_rates {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nplanejoin against libyuv, the same range (Mpixel/s):\n");
    for (const int width : widths) {
      const std::string w = std::to_string(width);
      for (std::size_t c = 0; c < std::size(conversions); ++c) {
        const std::string args = w + "/" + std::to_string(c);
        const double ours = rate("planejoin_fastest/" + args);
        const double records = rate("planejoin_records/" + args);
        const double peer = rate("libyuv_whole_image/" + args);
        if (peer > 0 && ours > 0) {
          std::printf("%.2f x %s", ours / peer, conversions[c].peer_name);
        } else {
          std::printf("- x %s (not measured)", conversions[c].peer_name);
        }
        std::printf("    width %d, %s: planejoin %.0f, records path %.0f",
                    width, conversions[c].label, ours, records);
        if (peer > 0) {
          std::printf(", libyuv %.0f", peer);
        }
        std::printf("\n");
      }
      const double copy = rate("memcpy_same_bytes/" + w);
      if (copy > 0) {
        std::printf("    width %d: memcpy of the same bytes %.0f\n", width,
                    copy);
      }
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
