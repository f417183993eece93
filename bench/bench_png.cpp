// In-process PNG writing of one 1080p and one 4K frame: planejoin's own
// writer (ISA-L's deflate), libpng with zlib at the same filter and
// setting (Up, run-length strategy, level 1: the program's former `fast`),
// and, when built with Debian's libspng-dev, libspng likewise; each into
// /dev/null, the rows handed over as the program hands them. The frame is
// the PPM named by PLANEJOIN_BENCH_PPM (a picture of the size), else a
// made one: smooth gradients, shapes and a little noise. Prints MB/s of
// image and the file sizes, then planejoin's speed and size against each.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/median_rates.hpp"
#include "lib/sinks/png_output.hpp"
#include "lib/sinks/png_stream.hpp"

#if defined(PLANEJOIN_BENCH_SPNG)
#include <spng.h>

using namespace planejoin;
#endif

namespace {

struct frame {
  int width;
  int height;
  std::vector<std::uint8_t> rgb;
};

constexpr int widths[] = {1920, 3840};

frame made_frame(int width, int height) {
  frame f{width, height, std::vector<std::uint8_t>(3u * width * height)};
  std::mt19937 random(width);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const double x = double(c) / width;
      const double y = double(r) / height;
      const bool disc = std::hypot(x - 0.6, y - 0.5) < 0.2;
      const int noise = static_cast<int>(random() % 5);
      std::uint8_t* p = f.rgb.data() + 3 * (std::size_t(r) * width + c);
      p[0] = static_cast<std::uint8_t>(disc ? 230 : 40 + 150 * x + noise);
      p[1] = static_cast<std::uint8_t>(disc ? 60 : 60 + 120 * y + noise);
      p[2] = static_cast<std::uint8_t>(disc ? 50 : 200 - 100 * x * y + noise);
    }
  }
  return f;
}

// A raw PPM of maxval 255, or nothing.
bool read_ppm(const char* name, frame& f) {
  std::ifstream in(name, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> f.width >> f.height >> maxval) || magic != "P6" ||
      maxval != 255) {
    return false;
  }
  in.get();
  f.rgb.resize(3u * f.width * f.height);
  return bool(in.read(reinterpret_cast<char*>(f.rgb.data()),
                      static_cast<std::streamsize>(f.rgb.size())));
}

const frame& frame_of_width(int width) {
  static std::map<int, frame> made;
  if (const auto found = made.find(width); found != made.end()) {
    return found->second;
  }
  const int height = width == 1920 ? 1080 : 2160;
  frame f;
  const char* given = std::getenv("PLANEJOIN_BENCH_PPM");
  if (given == nullptr || !read_ppm(given, f) || f.width != width) {
    f = made_frame(width, height);
  }
  return made.emplace(width, std::move(f)).first->second;
}

std::FILE* null_stream() {
  static std::FILE* stream = std::fopen("/dev/null", "wb");
  return stream;
}

// The bytes one encoding writes, for its size.
template <class Encode>
std::size_t written_bytes(Encode encode) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  encode(out);
  std::fclose(out);
  std::free(bytes);
  return size;
}

// The rows as the program hands them over: a row pair at a time.
template <class Encoder>
void feed(Encoder& encoder, const frame& f) {
  bool fine = encoder.start().ok();
  const std::size_t pair = 6u * f.width;
  for (std::size_t at = 0; fine && at < f.rgb.size(); at += pair) {
    fine =
        encoder.take(f.rgb.data() + at, std::min(pair, f.rgb.size() - at)).ok();
  }
  if (!fine || !encoder.finish().ok()) {
    std::abort();
  }
}

void set_figures(benchmark::State& state, const frame& f, std::size_t size) {
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(f.rgb.size()));
  state.SetItemsProcessed(state.iterations() * f.width * f.height);
  state.counters["KiB"] = static_cast<double>(size) / 1024;
}

void planejoin_png(benchmark::State& state) {
  const frame& f = frame_of_width(static_cast<int>(state.range(0)));
  const auto encode = [&](std::FILE* out) {
    png_writer writer(out, f.width, f.height, 255);
    feed(writer, f);
    std::fflush(out);
  };
  const std::size_t size = written_bytes(encode);
  for (auto _ : state) {
    encode(null_stream());
  }
  set_figures(state, f, size);
}

void libpng_zlib(benchmark::State& state) {
  const frame& f = frame_of_width(static_cast<int>(state.range(0)));
  const auto encode = [&](std::FILE* out) {
    png_encoder encoder(out, f.width, f.height, 255, png_effort::fast);
    feed(encoder, f);
    std::fflush(out);
  };
  const std::size_t size = written_bytes(encode);
  for (auto _ : state) {
    encode(null_stream());
  }
  set_figures(state, f, size);
}

#if defined(PLANEJOIN_BENCH_SPNG)
void libspng(benchmark::State& state) {
  const frame& f = frame_of_width(static_cast<int>(state.range(0)));
  const auto encode = [&](std::FILE* out) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(ctx, out);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(f.width);
    ihdr.height = static_cast<std::uint32_t>(f.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 3);  // Z_RLE
    spng_encode_image(ctx, f.rgb.data(), f.rgb.size(), SPNG_FMT_PNG,
                      SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    std::fflush(out);
  };
  const std::size_t size = written_bytes(encode);
  for (auto _ : state) {
    encode(null_stream());
  }
  set_figures(state, f, size);
}
#endif

void each_width(benchmark::internal::Benchmark* b) {
  for (const int width : widths) {
    b->Args({width});
  }
}

BENCHMARK(planejoin_png)->Apply(each_width);
BENCHMARK(libpng_zlib)->Apply(each_width);
#if defined(PLANEJOIN_BENCH_SPNG)
BENCHMARK(libspng)->Apply(each_width);
#endif

}  // namespace

BENCHMARK_MAIN();
