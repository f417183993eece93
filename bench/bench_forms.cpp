// In-process throughput of the plane forms beyond 8-bit 4:2:0: 4:2:2 and
// 4:4:4 chroma, 10-bit samples, 8-, 10- and 16-bit-per-component images,
// on the path the program takes here (the fastest, or the one
// PLANEJOIN_MAX_PATH holds it to) and on each vector path up to it, row
// pair by row pair into the output sink (written to /dev/null); against
// libyuv's nearest function for the same form, matrix and range, called
// once per whole image and held to the same instruction set (its
// processor flags masked, on x86). libyuv has no RGB of more than 8 bits a
// component: for deep images its nearest is AR30 (10 bits a component
// packed in 4 bytes a pixel, where we write 6), and from 10-bit planes it
// writes ARGB (4 bytes, where we write 3). Each of our images is checked
// against the records path before it is timed; each label names the path
// that ran.
//
// Prints Mpixel/s, then "<ratio> x <libyuv function>" per form (of the
// medians, with --benchmark_repetitions), and per path planejoin's time as
// a share of libyuv's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_paths.hpp"
#include "bench/median_rates.hpp"
#include "lib/sinks/pack_pixels.hpp"
#include "lib/sinks/ppm_sink.hpp"
#include "lib/stages/conversion_path.hpp"

#if defined(PLANEJOIN_BENCH_LIBYUV)
#include <libyuv/convert_argb.h>
#endif

using namespace planejoin;

namespace {

// Generates noisy test planes once per width, layout and depth, and runs every row of the case
// table over them through a planejoin kernel and, where it is built in, the table's libyuv
// function. A benchmark's two arguments are a width and an index into the table, and the same pair
// ends the benchmark's name, which is how the reporter finds matching rates afterwards. Planes,
// reference images and comparison results live in function-local static maps filled on first use,
// ahead of the timed loops. Registration happens during static initialisation, so main only has to
// parse flags and run.
constexpr int widths[] = {1920, 3840};

// Any width but 1920 is given 2160 rows, so a new entry in widths needs its own case here. Both
// heights are even, which the loops over row pairs rely on: they run height / 2 times.
int height_of(int width) {
  return width == 1920 ? 1080 : 2160;
}

// Planes of a form: samples as the files hold them, gradients with noise.
struct form_planes {
  int width = 0;
  int height = 0;
  chroma_layout layout = chroma_layout::yuv420;
  int bits = 8;
  int chroma_width = 0;
  int chroma_height = 0;
  // Raw bytes with no padding between rows: one byte a sample at 8 bits, two above that, low byte
  // first.
  std::vector<std::uint8_t> y, u, v;

  // Has to agree with how planes_of stores samples (a second byte only above 8 bits), as pair_at
  // builds its row offsets from this.
  std::size_t sample_size() const {
    return static_cast<std::size_t>(sample_bytes(bits));
  }

  // Meant for planes deeper than 8 bits, where two stored bytes make one sample. The low byte
  // comes first, so the values read correctly on a little-endian machine. The table passes strides
  // with these pointers in samples, not bytes.
  const std::uint16_t* words(const std::vector<std::uint8_t>& plane) const {
    return reinterpret_cast<const std::uint16_t*>(plane.data());
  }

  // Finds the rows of one pair by byte offset. At 1920 wide, 10-bit 4:2:0, pair 3 has luma rows 6
  // and 7, at bytes 23040 and 26880 (3840 a row), and chroma row 3, at byte 5760 (1920 a row). The
  // pointers go straight into the vectors, so the planes must outlive the result.
  row_pair_buffers pair_at(int pair) const {
    const std::size_t s = sample_size();
    const std::size_t luma = s * width;
    const std::size_t chroma = s * chroma_width;
    const std::size_t luma_row = 2 * static_cast<std::size_t>(pair);
    // With halved rows a pair owns one chroma row; otherwise it owns two, so pair 3 of a 4:2:2
    // image starts at chroma row 6 and also uses row 7.
    const std::size_t chroma_row = halves_rows(layout) ? pair : 2 * pair;
    const std::uint8_t* u_row = u.data() + chroma_row * chroma;
    const std::uint8_t* v_row = v.data() + chroma_row * chroma;
    // In 4:2:0 both luma rows use the same chroma row, so the pointers for a second one are null.
    // The other layouts point at the row that follows.
    const bool shared = layout == chroma_layout::yuv420;
    return {y.data() + luma_row * luma,
            y.data() + (luma_row + 1) * luma,
            u_row,
            v_row,
            layout,
            shared ? nullptr : u_row + chroma,
            shared ? nullptr : v_row + chroma};
  }
};

// Makes the planes on first request and hands out a reference into the map. The reference stays
// good while later entries are added, because a std::map does not move its elements. Cases that
// differ only in output depth or matrix share one set of planes.
const form_planes& planes_of(int width, chroma_layout layout, int bits) {
  static std::map<std::tuple<int, chroma_layout, int>, form_planes> made;
  const auto key = std::make_tuple(width, layout, bits);
  if (const auto found = made.find(key); found != made.end()) {
    return found->second;
  }
  form_planes p;
  p.width = width;
  p.height = height_of(width);
  p.layout = layout;
  p.bits = bits;
  p.chroma_width = halves_columns(layout) ? width / 2 : width;
  p.chroma_height = halves_rows(layout) ? p.height / 2 : p.height;
  // The seed depends only on width and depth, so repeated runs measure the same data. Luma draws
  // its noise first, so layouts of equal width and depth also get identical luma.
  std::mt19937 random(static_cast<unsigned>(width + bits));
  // Lifts 8-bit levels to the depth asked for: at 10 bits scale is 4 and largest is 1023, at 8
  // bits they are 1 and 255.
  const int scale = 1 << (bits - 8);
  const int largest = (1 << bits) - 1;
  // Appends one sample, limited to the largest code of the depth. Only the upper end needs a
  // limit, since no formula below goes negative.
  const auto put = [&](std::vector<std::uint8_t>& plane, int sample) {
    sample = sample > largest ? largest : sample;
    plane.push_back(static_cast<std::uint8_t>(sample));
    // A 10-bit sample of 1000 is stored as the bytes 232 and 3 (3 * 256 + 232).
    if (bits > 8) {
      plane.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
  };
  for (int r = 0; r < p.height; ++r) {
    for (int c = 0; c < width; ++c) {
      // The gradient reaches 234 in the bottom right corner and noise adds up to 31, giving 265,
      // so the limit in put does take effect: 255 at 8 bits, and 1023 in place of 1060 at 10.
      // Noise is added before scaling here, but after it for chroma below.
      put(p.y, ((c * 219 / width + r * 219 / p.height) / 2 + 16 +
                static_cast<int>(random() % 32)) *
                   scale);
    }
  }
  for (int k = 0; k < p.chroma_height; ++k) {
    for (int j = 0; j < p.chroma_width; ++j) {
      put(p.u, (16 + j * 224 / p.chroma_width) * scale +
                   static_cast<int>(random() % 16));
      put(p.v, (16 + k * 224 / p.chroma_height) * scale +
                   static_cast<int>(random() % 16));
    }
  }
  return made.emplace(key, std::move(p)).first->second;
}

// A form compared, and libyuv's nearest function.
struct form_case {
  const char* label;
  chroma_layout layout;
  int bits;
  // Bits per component of the image written; anything above 8 selects wide packing and the larger
  // pixel size.
  int out_bits;
  colour_matrix matrix;
  const char* peer_name;
#if defined(PLANEJOIN_BENCH_LIBYUV)
  // A plain function pointer, so table entries can only be lambdas without captures. It converts
  // the whole image in one call, and a result other than zero counts as a refusal. The buffer must
  // hold 4 bytes a pixel, the most that any entry writes.
  int (*peer)(const form_planes& p, std::uint8_t* out);
#endif
};

#if defined(PLANEJOIN_BENCH_LIBYUV)
// Expands to two initialisers, the name and the function, to fill the last two members of
// form_case. Without libyuv the member is absent and the macro yields the name alone, so the two
// definitions must change together with the struct. The commas inside the libyuv call do not split
// the macro argument, because they stand within its parentheses.
#define PEER(name, call)                              \
  name, [](const form_planes& p, std::uint8_t* out) { \
    [[maybe_unused]] const int cw = p.chroma_width;   \
    return call;                                      \
  }
#else
#define PEER(name, call) name
#endif

// The position in this table is a case's identity in benchmark names, cache keys and the report,
// so reordering changes which number means which form. The 8-bit entries hand V over before U
// together with the Yvu constants, which makes libyuv's RGB24 come out with red first instead of
// blue. The 10-bit entries keep U before V with the Yuv constants. Those with 10- and 16-bit
// images call the same AR30 function, so they differ only on planejoin's side.
const form_case cases[] = {
    {"yuv422p bt709 studio", chroma_layout::yuv422, 8, 8, colour_matrix::bt709,
     PEER("I422ToRGB24Matrix(kYvuH709Constants)",
          libyuv::I422ToRGB24Matrix(p.y.data(),
                                    p.width,
                                    p.v.data(),
                                    cw,
                                    p.u.data(),
                                    cw,
                                    out,
                                    3 * p.width,
                                    &libyuv::kYvuH709Constants,
                                    p.width,
                                    p.height))},
    {"yuv444p bt709 studio", chroma_layout::yuv444, 8, 8, colour_matrix::bt709,
     PEER("I444ToRGB24Matrix(kYvuH709Constants)",
          libyuv::I444ToRGB24Matrix(p.y.data(),
                                    p.width,
                                    p.v.data(),
                                    cw,
                                    p.u.data(),
                                    cw,
                                    out,
                                    3 * p.width,
                                    &libyuv::kYvuH709Constants,
                                    p.width,
                                    p.height))},
    {"yuv420p10le bt2020 studio, 8-bit image", chroma_layout::yuv420, 10, 8,
     colour_matrix::bt2020,
     PEER("I010ToARGBMatrix(kYuv2020Constants), 4 bytes a pixel",
          libyuv::I010ToARGBMatrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuv2020Constants,
                                   p.width,
                                   p.height))},
    {"yuv420p10le bt2020 studio, 10-bit image", chroma_layout::yuv420, 10, 10,
     colour_matrix::bt2020,
     PEER("I010ToAR30Matrix(kYuv2020Constants), 4 bytes a pixel",
          libyuv::I010ToAR30Matrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuv2020Constants,
                                   p.width,
                                   p.height))},
    {"yuv420p10le bt2020 studio, 16-bit image", chroma_layout::yuv420, 10, 16,
     colour_matrix::bt2020,
     PEER("I010ToAR30Matrix(kYuv2020Constants), 4 bytes a pixel",
          libyuv::I010ToAR30Matrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuv2020Constants,
                                   p.width,
                                   p.height))},
    {"yuv422p10le bt709 studio, 8-bit image", chroma_layout::yuv422, 10, 8,
     colour_matrix::bt709,
     PEER("I210ToARGBMatrix(kYuvH709Constants), 4 bytes a pixel",
          libyuv::I210ToARGBMatrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuvH709Constants,
                                   p.width,
                                   p.height))},
    {"yuv422p10le bt709 studio, 10-bit image", chroma_layout::yuv422, 10, 10,
     colour_matrix::bt709,
     PEER("I210ToAR30Matrix(kYuvH709Constants), 4 bytes a pixel",
          libyuv::I210ToAR30Matrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuvH709Constants,
                                   p.width,
                                   p.height))},
    {"yuv422p10le bt709 studio, 16-bit image", chroma_layout::yuv422, 10, 16,
     colour_matrix::bt709,
     PEER("I210ToAR30Matrix(kYuvH709Constants), 4 bytes a pixel",
          libyuv::I210ToAR30Matrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuvH709Constants,
                                   p.width,
                                   p.height))},
    {"yuv444p10le bt709 studio, 8-bit image", chroma_layout::yuv444, 10, 8,
     colour_matrix::bt709,
     PEER("I410ToARGBMatrix(kYuvH709Constants), 4 bytes a pixel",
          libyuv::I410ToARGBMatrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuvH709Constants,
                                   p.width,
                                   p.height))},
    {"yuv444p10le bt709 studio, 10-bit image", chroma_layout::yuv444, 10, 10,
     colour_matrix::bt709,
     PEER("I410ToAR30Matrix(kYuvH709Constants), 4 bytes a pixel",
          libyuv::I410ToAR30Matrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuvH709Constants,
                                   p.width,
                                   p.height))},
    {"yuv444p10le bt709 studio, 16-bit image", chroma_layout::yuv444, 10, 16,
     colour_matrix::bt709,
     PEER("I410ToAR30Matrix(kYuvH709Constants), 4 bytes a pixel",
          libyuv::I410ToAR30Matrix(p.words(p.y),
                                   p.width,
                                   p.words(p.u),
                                   cw,
                                   p.words(p.v),
                                   cw,
                                   out,
                                   4 * p.width,
                                   &libyuv::kYuvH709Constants,
                                   p.width,
                                   p.height))},
};

// The reference image, the comparison and the timed loop all take their settings from here, so
// what is checked is also what is timed.
conversion conversion_for(const form_case& c) {
  return conversion_at_depth(c.matrix, true, c.bits, c.out_bits);
}

std::size_t pixel_bytes(const form_case& c) {
  return static_cast<std::size_t>(3 * sample_bytes(c.out_bits));
}

// The records path's image of a case, made once.
const std::vector<std::uint8_t>& records_image(const form_planes& p,
                                               std::size_t case_index) {
  // Width and case index are enough of a key, as the case fixes the layout and depth of the planes
  // passed in.
  static std::map<std::pair<int, std::size_t>, std::vector<std::uint8_t>> made;
  const auto key = std::make_pair(p.width, case_index);
  if (const auto found = made.find(key); found != made.end()) {
    return found->second;
  }
  const form_case& c = cases[case_index];
  const conversion how = conversion_for(c);
  const std::size_t row = pixel_bytes(c) * p.width;
  std::vector<pixel> top(p.width), bottom(p.width);
  std::vector<std::uint8_t> bytes(row * p.height);
  for (int pair = 0; pair < p.height / 2; ++pair) {
    // This path yields whole pixels rather than packed bytes, so each pair goes through two
    // temporary rows and is packed afterwards.
    convert_row_pair_records(p.pair_at(pair), p.width, how, top.data(),
                             bottom.data());
    // Each pair fills two image rows: at 1920 wide and 8 bits a row is 5760 bytes, so pair 3
    // starts at byte 34560.
    std::uint8_t* out = bytes.data() + 2 * row * pair;
    const auto pack = c.out_bits > 8 ? pack_wide_pixels : pack_pixels;
    pack(top.data(), top.size(), out);
    pack(bottom.data(), bottom.size(), out + row);
  }
  return made.emplace(key, std::move(bytes)).first->second;
}

// Whether `path` gives the records path's image of the case (each checked
// once, as the repetitions set a benchmark up again and again).
bool same_as_records(const conversion_path& path,
                     const form_planes& p,
                     std::size_t case_index) {
  // The key holds the path's address, so callers must pass the same object each time and not a
  // copy; a copy would be converted and compared again.
  static std::map<std::tuple<const conversion_path*, int, std::size_t>, bool>
      checked;
  const auto key = std::make_tuple(&path, p.width, case_index);
  if (const auto found = checked.find(key); found != checked.end()) {
    return found->second;
  }
  const form_case& c = cases[case_index];
  const conversion how = conversion_for(c);
  const std::size_t row = pixel_bytes(c) * p.width;
  std::vector<std::uint8_t> image(row * p.height);
  for (int pair = 0; pair < p.height / 2; ++pair) {
    std::uint8_t* out = image.data() + 2 * row * pair;
    // Unlike the records path, a kernel writes both rows already packed, so its output can be
    // compared byte for byte with no further step.
    path.kernel(p.pair_at(pair), p.width, how, out, out + row);
  }
  // A mismatch is remembered too, so a failing path is turned away on later calls without
  // converting the image again.
  return checked[key] = image == records_image(p, case_index);
}

std::FILE* null_stream() {
  // Opened on the first call and kept for the life of the process, so every sink shares one stream
  // and opening it is never timed.
  static std::FILE* stream = std::fopen("/dev/null", "wb");
  return stream;
}

void set_figures(benchmark::State& state, const form_planes& p) {
  // Items are pixels, so the reported item rate is pixels a second; one 1920x1080 iteration counts
  // 2,073,600.
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

// Takes the width from the first argument and the case from the second, does all checks and setup,
// then times whole images.
void form_on(benchmark::State& state, const conversion_path& path) {
  const auto case_index = static_cast<std::size_t>(state.range(1));
  const form_case& c = cases[case_index];
  const form_planes& p =
      planes_of(static_cast<int>(state.range(0)), c.layout, c.bits);
  // Has to come before the comparison, which calls the kernel without testing it for null.
  if (path.kernel == nullptr) {
    state.SkipWithError(path.unavailable != nullptr
                            ? path.unavailable
                            : "no vector kernel on this processor or build");
    return;
  }
  // A path whose image differs is reported as an error and gets no timing, so a wrong result
  // cannot show up as a fast one.
  if (!same_as_records(path, p, case_index)) {
    state.SkipWithError("the fast path differs from the records path");
    return;
  }
  const conversion how = conversion_for(c);
  const std::size_t row = pixel_bytes(c) * p.width;
  state.SetLabel(std::string(path.name) + " " + c.label);
  // Sized from one row pair and from the whole image: at 1920x1080 and 8 bits that is 11520 bytes
  // and 540 times as much, 6,220,800.
  ppm_sink sink(null_stream(), 2 * row, 2 * row * (p.height / 2));
  if (!sink.reserve().ok()) {
    std::abort();
  }
  for (auto _ : state) {
    for (int pair = 0; pair < p.height / 2; ++pair) {
      // The kernel writes directly into the memory the sink hands out, so the loop needs no buffer
      // or copy of its own. The size asked for and the size put must both cover exactly the two
      // rows written.
      std::uint8_t* room = sink.room(2 * row);
      path.kernel(p.pair_at(pair), p.width, how, room, room + row);
      sink.put(2 * row);
    }
    // Stands inside the timed loop, so every iteration bears the cost of finishing its own output.
    sink.flush();
  }
  set_figures(state, p);
}

// The path the program takes here.
void planejoin_form(benchmark::State& state) {
  form_on(state, bench_path());
}

// Takes a pointer because the registration below binds the argument by value; a bound
// conversion_path would be a copy with another address, and same_as_records goes by address.
void planejoin_path(benchmark::State& state, const conversion_path* path) {
  form_on(state, *path);
}

#if defined(PLANEJOIN_BENCH_LIBYUV)
void libyuv_on(benchmark::State& state, const conversion_path& path) {
  // Declared before the first libyuv call and kept until the function returns, so the trial call
  // and the timed loop run under the same restriction.
  const libyuv_held_to held(path);
  const form_case& c = cases[state.range(1)];
  const form_planes& p =
      planes_of(static_cast<int>(state.range(0)), c.layout, c.bits);
  // Four bytes a pixel fit the ARGB and AR30 entries; the RGB24 ones use only the first three
  // quarters.
  std::vector<std::uint8_t> out(4u * p.width * p.height);
  // One untimed call finds out whether libyuv accepts the form, so the timed loop need not look at
  // the result.
  if (c.peer(p, out.data()) != 0) {
    state.SkipWithError("libyuv refused the image");
    return;
  }
  state.SetLabel(libyuv_label(c.peer_name, path));
  for (auto _ : state) {
    c.peer(p, out.data());
    // Makes the output count as used, so the compiler cannot treat the conversion as dead work.
    benchmark::DoNotOptimize(out.data());
  }
  set_figures(state, p);
}

// Held to the path the program takes.
void libyuv_form(benchmark::State& state) {
  libyuv_on(state, bench_path());
}

void libyuv_path(benchmark::State& state, const conversion_path* path) {
  libyuv_on(state, *path);
}
#endif

// The order matters: width is read back as range(0) and the case as range(1), and both are
// appended to the name, as in planejoin_form/1920/0. Two widths and eleven cases make 22 runs for
// each benchmark.
void widths_and_cases(benchmark::internal::Benchmark* b) {
  for (const int width : widths) {
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      b->Args({width, static_cast<long>(c)});
    }
  }
}

// The function's name becomes the benchmark's name, and the reporter looks it up as a string, so
// renaming the function means changing the reporter too.
BENCHMARK(planejoin_form)->Apply(widths_and_cases);
#if defined(PLANEJOIN_BENCH_LIBYUV)
BENCHMARK(libyuv_form)->Apply(widths_and_cases);
#endif
// Registered at start-up, one per vector path within the setting.
const bool paths_registered = [] {
  // Runs while static objects are being initialised, so the benchmarks exist before main starts;
  // the returned bool only gives the lambda a variable to initialise. The address of each path is
  // used long after this loop, when the benchmarks run, so conversion_paths() must refer to
  // objects that stay in place.
  for (const conversion_path& path : conversion_paths()) {
    if (bench_runs(path)) {
      benchmark::RegisterBenchmark(
          (std::string("planejoin_path/") + path.name).c_str(), planejoin_path,
          &path)
          ->Apply(widths_and_cases);
#if defined(PLANEJOIN_BENCH_LIBYUV)
      benchmark::RegisterBenchmark(
          (std::string("libyuv_path/") + path.name).c_str(), libyuv_path, &path)
          ->Apply(widths_and_cases);
#endif
    }
  }
  return true;
}();

// Adds two summaries after the usual console output, pairing benchmarks by rebuilding their names
// and asking median_rates for the rate of each.
class ratio_reporter : public median_rates {
 public:
  // The library calls this once the benchmarks have run, so the rates are complete by then. The
  // base version goes first to finish the normal console output.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nplanejoin against libyuv, the same form (Mpixel/s):\n");
    for (const int width : widths) {
      for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::string args =
            std::to_string(width) + "/" + std::to_string(c);
        const double ours = rate("planejoin_form/" + args);
        const double peer = rate("libyuv_form/" + args);
        // Prints a line only when both rates are positive, which also keeps the division sound.
        if (ours > 0 && peer > 0) {
          // A ratio above 1 means planejoin is faster: 1200 against 800 Mpixel/s prints as 1.50.
          std::printf("%.2f x %s    %dx%d %s: planejoin %.0f, libyuv %.0f\n",
                      ours / peer, cases[c].peer_name, width, height_of(width),
                      cases[c].label, ours, peer);
        }
      }
    }
    std::printf(
        "\nplanejoin's time / libyuv's, each held to the path, 1920x1080 / "
        "3840x2160:\n");
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      std::printf("%-42s", cases[c].label);
      for (const conversion_path& path : conversion_paths()) {
        // The same test as at registration, so only paths that were given benchmarks get a column.
        if (!bench_runs(path)) {
          continue;
        }
        std::printf("  %s", path.name);
        for (const int width : widths) {
          const std::string args = std::string(path.name) + "/" +
                                   std::to_string(width) + "/" +
                                   std::to_string(c);
          const double ours = rate("planejoin_path/" + args);
          const double peer = rate("libyuv_path/" + args);
          if (ours > 0 && peer > 0) {
            // Time is the inverse of rate, hence the swapped division: 1200 against 800 Mpixel/s
            // gives 0.67 here, where the first summary shows 1.50. Below 1 means planejoin takes
            // less time.
            std::printf(" %.2f", peer / ours);
          } else {
            // The dash holds the place of a missing figure, so the first entry after a path's name
            // is always 1920 and the second 3840.
            std::printf(" -");
          }
        }
      }
      std::printf("\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the run, as it reads the benchmark options, such as filters and
  // repetitions, and removes them from argv.
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
