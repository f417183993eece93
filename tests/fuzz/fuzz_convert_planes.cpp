// Fuzz target for the conversion: the input chooses the size, the switch,
// and the content and length of each plane (empty, short, exact or long).
// The planes are memory streams and the image goes into a memory stream.
//
// Input: 2 bytes width, 2 bytes height (little end first; the height's top
// two bits choose the matrix: the classic one, bt601, bt709, bt2020; the
// width's top four bits and the height's bits 12-13 choose the form of the
// planes and the image's depth, 0 the 8-bit 4:2:0 planes of an 8-bit
// image), 1
// byte of flags (bit 0 the switch; bits 1-2, 3-4, 5-6 the length mode of Y,
// U, V: 0 as much as the rest gives, 1 empty, 2 half, 3 past the end; bit 7
// odd sizes kept whole), then the plane bytes: Y, then U, then V, each
// taken from what is left. For the forms whose chroma is interleaved (nv12,
// p010le...) the U plane's bytes are the whole chroma plane and V's none.
//
// What must always hold, on the records path and on the fastest: no crash or
// undefined behaviour; the header and exactly columns * rows * 3 bytes after
// it; the report counts the missing bytes exactly; and the
// pixels are those of the independent formula (for the classic matrix of
// 8-bit 4:2:0 planes; for the others, those of the records path) over the
// planes as rows read one at a time would see them (short planes repeat
// their last samples); whole interleaved chroma gives the image of the same
// samples in plane files of their own.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "lib/pipeline/convert_planes.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "tests/plane_fixture.hpp"

using namespace planejoin;

namespace {

// Keeps each run small and fast; the code has no limit of its own.
constexpr std::uint64_t max_pixels = 1u << 16;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

std::FILE* stream_of(const std::vector<std::uint8_t>& bytes) {
  // An empty plane still needs a buffer address; the stream's size is 0.
  static const std::uint8_t spare = 0;
  const void* data = bytes.empty() ? &spare : bytes.data();
  std::FILE* f = fmemopen(const_cast<void*>(data), bytes.size(), "rb");
  check(f != nullptr, "fmemopen");
  return f;
}

struct run_result {
  std::string image;
  plane_read_report report;
};

run_result convert(const std::vector<std::uint8_t>& y,
                   const std::vector<std::uint8_t>& u,
                   const std::vector<std::uint8_t>& v,
                   std::int32_t width,
                   std::int32_t height,
                   plane_layout layout,
                   const image_form& form,
                   const conversion& how,
                   const conversion_path& path) {
  std::FILE* ys = stream_of(y);
  std::FILE* us = stream_of(u);
  std::FILE* vs = stream_of(v);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  run_result r;
  {
    const image_geometry image = *geometry_of(width, height, layout, form);
    conversion_workspace workspace(image, path, out);
    if (!workspace.reserve().ok()) {
      std::abort();
    }
    ppm_writeppminit(workspace.output(), image.columns, image.rows,
                     (1 << form.output_bits) - 1);
    const result<plane_read_report> report =
        convert_planes(workspace, ys, us, vs, how);
    if (!report.ok() || !pm_close(workspace.output()).ok()) {
      std::abort();
    }
    r.report = *report;
  }
  r.image.assign(buffer, size);
  std::free(buffer);
  std::fclose(ys);
  std::fclose(us);
  std::fclose(vs);
  return r;
}

std::vector<std::uint8_t>& full_plane(int p, plane_set& planes) {
  return p == 0 ? planes.y : p == 1 ? planes.u : planes.v;
}

std::size_t length_for(int mode, std::size_t needed, std::size_t available) {
  std::size_t wanted = needed;
  if (mode == 1) {
    wanted = 0;
  } else if (mode == 2) {
    wanted = needed / 2;
  } else if (mode == 3) {
    wanted = needed + 7;
  }
  return wanted < available ? wanted : available;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 5) {
    return 0;
  }
  std::int32_t width = 1 + ((data[0] | data[1] << 8) % 4096);
  std::int32_t height = 1 + ((data[2] | data[3] << 8) % 4096);
  if (static_cast<std::uint64_t>(width) * height > max_pixels) {
    height = static_cast<std::int32_t>(max_pixels / width);
  }
  const int flags = data[4];
  const bool studio_range = (flags & 1) != 0;
  // The form: one of the program's, and an image of its depth, of 8 bits
  // or of 16.
  const int form_choice = (data[1] >> 4) | ((data[3] >> 4) & 3) << 4;
  const plane_format& format =
      plane_formats[form_choice % std::size(plane_formats)];
  const int depth_choice =
      form_choice / static_cast<int>(std::size(plane_formats));
  image_form form{format.chroma, format.bits,
                  depth_choice == 1   ? 8
                  : depth_choice == 2 ? 16
                                      : format.bits,
                  format.order, format.high_bits};
  const bool interleaved = format.order != chroma_order::planar;
  const bool default_form = format.bits == 8 && form.output_bits == 8 &&
                            format.chroma == chroma_layout::yuv420 &&
                            !interleaved;
  const conversion how = conversion_at_depth(
      static_cast<colour_matrix>((data[3] >> 6) % matrix_count), studio_range,
      form.sample_bits, form.output_bits);
  const bool keep = (flags & 0x80) != 0;
  const plane_layout layout = keep ? plane_layout::keep : plane_layout::crop;
  const image_geometry geometry = *geometry_of(width, height, layout, form);
  plane_set full;
  full.width = width;
  full.height = height;
  full.keep = keep;
  const auto luma_needed = static_cast<std::size_t>(geometry.luma_bytes);
  const auto chroma_needed = static_cast<std::size_t>(geometry.chroma_bytes);

  const std::uint8_t* rest = data + 5;
  std::size_t left = size - 5;
  std::vector<std::uint8_t> planes[3];
  const std::size_t needed[3] = {
      luma_needed, interleaved ? 2 * chroma_needed : chroma_needed,
      interleaved ? 0 : chroma_needed};
  for (int p = 0; p < 3; ++p) {
    const std::size_t n =
        length_for((flags >> (1 + 2 * p)) & 3, needed[p], left);
    planes[p].assign(rest, rest + n);
    rest += n;
    left -= n;
  }

  plane_set seen;
  if (default_form) {
    full.y = planes[0];
    full.u = planes[1];
    full.v = planes[2];
    for (int p = 0; p < 3; ++p) {
      full_plane(p, full).resize(needed[p], 0);
    }
    seen = seen_when_short(full, std::min(planes[0].size(), needed[0]),
                           std::min(planes[1].size(), needed[1]),
                           std::min(planes[2].size(), needed[2]));
  }
  const std::string header = "P6\n" + std::to_string(geometry.columns) + " " +
                             std::to_string(geometry.rows) + "\n" +
                             std::to_string((1 << form.output_bits) - 1) + "\n";
  std::string expected = how.matrix == colour_matrix::classic && default_form
                             ? header + expected_pixels(seen, studio_range)
                             : "";

  // Every path this processor runs gives the same image.
  for (const conversion_path& path : conversion_paths()) {
    if (path.unavailable != nullptr) {
      continue;
    }
    const run_result got = convert(planes[0], planes[1], planes[2], width,
                                   height, layout, form, how, path);
    if (expected.empty()) {
      check(got.image.size() == header.size() + geometry.image_bytes &&
                got.image.compare(0, header.size(), header) == 0,
            "the header and the image's size");
      expected = got.image;
    }
    check(got.image == expected, "the image of the formula");
    const plane_shortfall* shortfalls[3] = {&got.report.y, &got.report.u,
                                            &got.report.v};
    for (int p = 0; p < 3; ++p) {
      const std::size_t given = std::min(planes[p].size(), needed[p]);
      check(shortfalls[p]->bytes_needed == needed[p], "bytes needed");
      check(shortfalls[p]->bytes_missing == needed[p] - given, "bytes missing");
      check(shortfalls[p]->read_error == 0, "no read error from memory");
    }
  }
  // Whole planes with the chroma interleaved: the image of the same samples
  // (the value taken from the high bits) in plane files of their own.
  if (interleaved && planes[0].size() >= needed[0] &&
      planes[1].size() >= needed[1]) {
    const int bytes = sample_bytes(format.bits);
    const int shift = format.high_bits ? 16 - format.bits : 0;
    const auto sample = [&](const std::vector<std::uint8_t>& plane,
                            std::size_t i) {
      const unsigned value =
          bytes == 2 ? plane[2 * i] | plane[2 * i + 1] << 8 : plane[i];
      return value >> shift;
    };
    const auto put = [&](std::vector<std::uint8_t>& plane, unsigned value) {
      plane.push_back(static_cast<std::uint8_t>(value));
      if (bytes == 2) {
        plane.push_back(static_cast<std::uint8_t>(value >> 8));
      }
    };
    std::vector<std::uint8_t> y, u, v;
    for (std::size_t i = 0; i < needed[0] / bytes; ++i) {
      put(y, sample(planes[0], i));
    }
    const bool uv = format.order == chroma_order::interleaved_uv;
    for (std::size_t i = 0; i < chroma_needed / bytes; ++i) {
      put(uv ? u : v, sample(planes[1], 2 * i));
      put(uv ? v : u, sample(planes[1], 2 * i + 1));
    }
    image_form planar = form;
    planar.order = chroma_order::planar;
    planar.high_bits = false;
    const run_result apart = convert(y, u, v, width, height, layout, planar,
                                     how, conversion_paths()[0]);
    check(apart.image == expected, "the image of the chroma apart");
  }
  return 0;
}
