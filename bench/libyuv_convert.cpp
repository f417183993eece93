// libyuv's conversion of one I420 image into R, G, B bytes, for the
// accuracy comparison (bench/accuracy.py). Reads the Y, U and V planes one
// after another from standard input and writes the pixels to standard
// output. Usage: libyuv_convert <I601|JPEG|H709|F709|2020|V2020> <w> <h>

#include <libyuv/convert_argb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <matrix> <width> <height>\n", argv[0]);
    return 1;
  }
  // libyuv writes R, G, B in memory order with its U and V exchanged and
  // the exchanged matrix, as its own I420ToRAW does.
  const struct {
    const char* name;
    const libyuv::YuvConstants* constants;
  } matrices[] = {{"I601", &libyuv::kYvuI601Constants},
                  {"JPEG", &libyuv::kYvuJPEGConstants},
                  {"H709", &libyuv::kYvuH709Constants},
                  {"F709", &libyuv::kYvuF709Constants},
                  {"2020", &libyuv::kYvu2020Constants},
                  {"V2020", &libyuv::kYvuV2020Constants}};
  const libyuv::YuvConstants* constants = nullptr;
  for (const auto& m : matrices) {
    if (std::strcmp(argv[1], m.name) == 0) {
      constants = m.constants;
    }
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  if (constants == nullptr || width < 2 || height < 2 || width % 2 != 0 ||
      height % 2 != 0) {
    std::fprintf(stderr, "%s: unknown matrix or odd size\n", argv[0]);
    return 1;
  }
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> planes(luma + luma / 2);
  if (std::fread(planes.data(), 1, planes.size(), stdin) != planes.size()) {
    std::fprintf(stderr, "%s: short input\n", argv[0]);
    return 1;
  }
  std::vector<std::uint8_t> rgb(3 * luma);
  const std::uint8_t* u = planes.data() + luma;
  const std::uint8_t* v = u + luma / 4;
  if (libyuv::I420ToRGB24Matrix(planes.data(), width, v, width / 2, u,
                                width / 2, rgb.data(), 3 * width, constants,
                                width, height) != 0 ||
      std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size()) {
    return 1;
  }
  return 0;
}
