// In-process throughput of HDR planes into an 8-bit SDR picture (PQ,
// BT.2390, BT.2020 studio range, nearest chroma, 10-bit 4:2:0): on each
// path this processor runs, the stages alone on one thread (each image
// row's signal, light and picture, as the pipeline calls them), and the
// whole conversion from memory streams into /dev/null as the program runs
// it (bands shared among threads); the nearest SDR conversion of the same
// planes for scale. Planes of a picture: gradients of every colour with
// highlights past the knee, noise over them. Each path's picture is held to
// the records path's before anything is timed: within one level.
//
// Prints Mpixel/s, and each path's speed over the records path's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_paths.hpp"
#include "bench/median_rates.hpp"
#include "lib/pipeline/convert_planes.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/stages/conversion_path.hpp"
#include "lib/stages/hdr_curves.hpp"
#include "lib/stages/hdr_stages.hpp"

using namespace planejoin;

namespace {

struct plane_set {
  int width;
  int height;
  std::vector<std::uint16_t> y, u, v;
};

constexpr int widths[] = {1920, 3840};

const plane_set& planes_of_width(int width) {
  static std::map<int, plane_set> made;
  auto found = made.find(width);
  if (found != made.end()) {
    return found->second;
  }
  const int height = width == 1920 ? 1080 : 2160;
  plane_set p{width, height, {}, {}, {}};
  std::mt19937 random(width);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // PQ code values from black to some 4000 cd/m².
      p.y.push_back(static_cast<std::uint16_t>(
          64 + (c * 700 / width + r * 120 / height) + random() % 24));
    }
  }
  for (int k = 0; k < height / 2; ++k) {
    for (int j = 0; j < width / 2; ++j) {
      p.u.push_back(static_cast<std::uint16_t>(320 + (j * 384 / (width / 2)) +
                                               random() % 16));
      p.v.push_back(static_cast<std::uint16_t>(704 - (k * 384 / (height / 2)) +
                                               random() % 16));
    }
  }
  return made.emplace(width, std::move(p)).first->second;
}

conversion_request request_of(bool hdr) {
  conversion_request d;
  d.format = planar_form(chroma_layout::yuv420, 10);
  d.height = {dimension_fault::none, 1080};
  if (hdr) {
    d.hdr.transfer = transfer_function::pq;
  } else {
    d.matrix = colour_matrix::bt2020;
    d.range_studio = true;
    d.output_bits = 8;
  }
  settle_conversion(d, *d.format);
  return d;
}

image_geometry geometry_for(const plane_set& p, const conversion_request& d) {
  return *geometry_of(p.width, p.height, plane_layout::crop, d.form);
}

void convert_once(const plane_set& p,
                  const conversion_request& d,
                  const conversion_path& path,
                  std::FILE* out) {
  const auto open = [](const std::vector<std::uint16_t>& plane) {
    return fmemopen(const_cast<std::uint16_t*>(plane.data()), 2 * plane.size(),
                    "rb");
  };
  std::FILE* y = open(p.y);
  std::FILE* u = open(p.u);
  std::FILE* v = open(p.v);
  if (!convert_planes_into(out, geometry_for(p, d), path, y, u, v, d.how)
           .ok()) {
    std::abort();
  }
  std::fclose(y);
  std::fclose(u);
  std::fclose(v);
}

std::vector<std::uint8_t> image_on(const plane_set& p,
                                   const conversion_request& d,
                                   const conversion_path& path) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  convert_once(p, d, path, out);
  std::fclose(out);
  std::vector<std::uint8_t> image(bytes, bytes + size);
  std::free(bytes);
  return image;
}

void set_figures(benchmark::State& state, const plane_set& p) {
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

// The stages of `forms` over the planes, a row at a time on this thread.
void stages_once(const plane_set& p,
                 const hdr_numbers& n,
                 const hdr_stages& forms,
                 std::vector<float>& signal,
                 std::vector<float>& light,
                 std::vector<std::uint8_t>& out) {
  const std::size_t plane = static_cast<std::size_t>(p.width) + hdr_row_padding;
  const hdr_rows s{signal.data(), signal.data() + plane,
                   signal.data() + 2 * plane};
  const hdr_rows l{light.data(), light.data() + plane,
                   light.data() + 2 * plane};
  for (int r = 0; r < p.height; ++r) {
    const auto* luma =
        reinterpret_cast<const std::uint8_t*>(p.y.data() + r * p.width);
    const auto* u = reinterpret_cast<const std::uint8_t*>(
        p.u.data() + r / 2 * (p.width / 2));
    const auto* v = reinterpret_cast<const std::uint8_t*>(
        p.v.data() + r / 2 * (p.width / 2));
    forms.signal_of_samples(luma, u, v, 2, p.width, 1, n, s);
    forms.tone_map({s.red, s.green, s.blue}, p.width, n, l);
    forms.encode({l.red, l.green, l.blue}, p.width, n, out.data());
  }
}

// Once a path and width: the benchmark calls its function again for
// each trial and repetition.
void check_against_records(const plane_set& p,
                           const conversion_request& d,
                           const conversion_path& path) {
  static std::set<std::pair<const conversion_path*, int>> checked;
  if (!checked.insert({&path, p.width}).second ||
      std::strcmp(path.name, "records") == 0) {
    return;
  }
  static std::map<int, std::vector<std::uint8_t>> records_images;
  auto found = records_images.find(p.width);
  if (found == records_images.end()) {
    found =
        records_images
            .emplace(p.width, image_on(p, d, *find_conversion_path("records")))
            .first;
  }
  const std::vector<std::uint8_t>& want = found->second;
  const std::vector<std::uint8_t> got = image_on(p, d, path);
  if (got.size() != want.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::abs(int{got[i]} - int{want[i]}) > 1) {
      std::fprintf(stderr, "%s: byte %zu is %d, the records path's %d\n",
                   path.name, i, got[i], want[i]);
      std::abort();
    }
  }
}

void hdr_stages_alone(benchmark::State& state, const conversion_path* path) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const conversion_request d = request_of(true);
  const std::size_t plane = static_cast<std::size_t>(p.width) + hdr_row_padding;
  std::vector<float> signal(3 * plane);
  std::vector<float> light(3 * plane);
  std::vector<std::uint8_t> out(3 * static_cast<std::size_t>(p.width));
  const hdr_stages& forms = hdr_stages_for(*path);
  for (auto _ : state) {
    stages_once(p, d.how.hdr, forms, signal, light, out);
    benchmark::DoNotOptimize(out.data());
  }
  set_figures(state, p);
}

void hdr_conversion(benchmark::State& state, const conversion_path* path) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const conversion_request d = request_of(true);
  check_against_records(p, d, *path);
  std::FILE* null = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    convert_once(p, d, *path, null);
  }
  std::fclose(null);
  set_figures(state, p);
}

void sdr_conversion(benchmark::State& state, const conversion_path* path) {
  const plane_set& p = planes_of_width(static_cast<int>(state.range(0)));
  const conversion_request d = request_of(false);
  std::FILE* null = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    convert_once(p, d, *path, null);
  }
  std::fclose(null);
  set_figures(state, p);
}

// The records path and the vector paths PLANEJOIN_MAX_PATH allows that run
// here.
std::vector<std::string> runnable_paths() {
  std::vector<std::string> names;
  for (const conversion_path& path : conversion_paths()) {
    if (path.unavailable == nullptr &&
        (path.kernel == nullptr || bench_runs(path))) {
      names.emplace_back(path.name);
    }
  }
  return names;
}

class ratio_reporter : public median_rates {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nHDR planes into an 8-bit SDR picture, PQ, 10-bit 4:2:0, in "
        "process (Mpixel/s):\n");
    for (const int width : widths) {
      // Appended piece by piece: GCC 12 takes a literal + string chain here
      // for an overlapping copy (-Wrestrict) that cannot happen.
      const auto rate_of = [&](const char* bench, const std::string& path) {
        std::string key = bench;
        key += '/';
        key += path;
        key += '/';
        key += std::to_string(width);
        return rate(key);
      };
      for (const std::string& name : runnable_paths()) {
        const double alone = rate_of("stages_alone", name);
        const double whole = rate_of("hdr_conversion", name);
        const double sdr = rate_of("sdr_conversion", name);
        std::printf(
            "width %d, %-10s stages on one thread %6.0f (%.1f x records), "
            "whole conversion %6.0f, SDR conversion %6.0f\n",
            width, name.c_str(), alone,
            alone / rate_of("stages_alone", "records"), whole, sdr);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& name : runnable_paths()) {
    const conversion_path* path = find_conversion_path(name);
    for (const int width : widths) {
      benchmark::RegisterBenchmark(("stages_alone/" + name).c_str(),
                                   hdr_stages_alone, path)
          ->Arg(width)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("hdr_conversion/" + name).c_str(),
                                   hdr_conversion, path)
          ->Arg(width)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("sdr_conversion/" + name).c_str(),
                                   sdr_conversion, path)
          ->Arg(width)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
