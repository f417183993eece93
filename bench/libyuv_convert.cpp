// libyuv's conversion of one image, for the accuracy comparison
// (bench/accuracy.py). Reads the Y, U and V planes one after another from
// standard input and writes the pixels to standard output.
//
//   libyuv_convert <I601|JPEG|H709|F709|2020|V2020> <w> <h>
//     I420 planes to R, G, B bytes (I420ToRGB24Matrix)
//   libyuv_convert <matrix> <w> <h> I010ToAR30 | I010ToARGB
//     10-bit 4:2:0 planes (two bytes a sample, least significant first) to
//     libyuv's AR30 (a 32-bit word a pixel: blue in bits 0-9, green 10-19,
//     red 20-29) or ARGB (bytes B, G, R, A)

#include <libyuv/convert_argb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct named_matrix {
  const char* name;
  const libyuv::YuvConstants* exchanged;  // for RGB24 with U and V exchanged
  const libyuv::YuvConstants* own;        // for ARGB and AR30
};

constexpr named_matrix matrices[] = {
    {"I601", &libyuv::kYvuI601Constants, &libyuv::kYuvI601Constants},
    {"JPEG", &libyuv::kYvuJPEGConstants, &libyuv::kYuvJPEGConstants},
    {"H709", &libyuv::kYvuH709Constants, &libyuv::kYuvH709Constants},
    {"F709", &libyuv::kYvuF709Constants, &libyuv::kYuvF709Constants},
    {"2020", &libyuv::kYvu2020Constants, &libyuv::kYuv2020Constants},
    {"V2020", &libyuv::kYvuV2020Constants, &libyuv::kYuvV2020Constants}};

bool read_all(std::vector<std::uint8_t>& bytes) {
  return std::fread(bytes.data(), 1, bytes.size(), stdin) == bytes.size();
}

bool write_all(const std::vector<std::uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <matrix> <width> <height> [form]\n",
                 argv[0]);
    return 1;
  }
  const named_matrix* matrix = nullptr;
  for (const named_matrix& m : matrices) {
    if (std::strcmp(argv[1], m.name) == 0) {
      matrix = &m;
    }
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const char* form = argc == 5 ? argv[4] : "I420ToRGB24";
  if (matrix == nullptr || width < 2 || height < 2 || width % 2 != 0 ||
      height % 2 != 0) {
    std::fprintf(stderr, "%s: unknown matrix or odd size\n", argv[0]);
    return 1;
  }
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  if (std::strcmp(form, "I420ToRGB24") == 0) {
    // libyuv writes R, G, B in memory order with its U and V exchanged and
    // the exchanged matrix, as its own I420ToRAW does.
    std::vector<std::uint8_t> planes(luma + luma / 2);
    std::vector<std::uint8_t> rgb(3 * luma);
    const std::uint8_t* u = planes.data() + luma;
    const std::uint8_t* v = u + luma / 4;
    return read_all(planes) &&
                   libyuv::I420ToRGB24Matrix(planes.data(), width, v, width / 2,
                                             u, width / 2, rgb.data(),
                                             3 * width, matrix->exchanged,
                                             width, height) == 0 &&
                   write_all(rgb)
               ? 0
               : 1;
  }
  std::vector<std::uint8_t> planes(2 * (luma + luma / 2));
  std::vector<std::uint16_t> samples(luma + luma / 2);
  std::vector<std::uint8_t> out(4 * luma);
  if (!read_all(planes)) {
    return 1;
  }
  std::memcpy(samples.data(), planes.data(), planes.size());
  const std::uint16_t* u = samples.data() + luma;
  const std::uint16_t* v = u + luma / 4;
  const auto convert = std::strcmp(form, "I010ToAR30") == 0
                           ? libyuv::I010ToAR30Matrix
                           : libyuv::I010ToARGBMatrix;
  return convert(samples.data(), width, u, width / 2, v, width / 2, out.data(),
                 4 * width, matrix->own, width, height) == 0 &&
                 write_all(out)
             ? 0
             : 1;
}
