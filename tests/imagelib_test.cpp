#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/imagelib.hpp"

namespace {

std::string written_by(void (*write)(std::FILE*)) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  write(out);
  pm_close(out);
  std::string bytes(buffer, size);
  std::free(buffer);
  return bytes;
}

TEST(PpmOutput, HeaderThenThreeBytesPerPixel) {
  const std::string bytes = written_by([](std::FILE* out) {
    const pixel row0[4] = {{255, 0, 128}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const pixel row1[5] = {
        {10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {99, 99, 99}};
    ppm_writeppminit(out, 4, 2, 255, 0);
    ppm_writeppmrow(out, row0, 4, 255, 0);
    ppm_writeppmrow(out, row1, 4, 255, 0);  // the fifth pixel is not written
  });
  const std::string header = "P6\n4 2\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 24);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  std::string pixels;
  for (int i : {255, 0,  128, 1,  2,  3,  4,  5,  6,  7,  8,  9,
                10,  11, 12,  13, 14, 15, 16, 17, 18, 19, 20, 21}) {
    pixels.push_back(static_cast<char>(i));
  }
  EXPECT_TRUE(bytes.substr(header.size()) == pixels);
}

TEST(PpmOutput, RowsWiderThanThePackingBufferComeOutWhole) {
  const std::string bytes = written_by([](std::FILE* out) {
    std::vector<pixel> row(100003);
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i] = {static_cast<std::uint32_t>(i & 255),
                static_cast<std::uint32_t>((i >> 8) & 255),
                static_cast<std::uint32_t>((i >> 16) & 255)};
    }
    ppm_writeppmrow(out, row.data(), static_cast<int>(row.size()), 255, 0);
  });
  ASSERT_EQ(bytes.size(), 3u * 100003);
  for (std::size_t i = 0; i < 100003; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(bytes[3 * i]), i & 255) << i;
    ASSERT_EQ(static_cast<unsigned char>(bytes[3 * i + 1]), (i >> 8) & 255);
    ASSERT_EQ(static_cast<unsigned char>(bytes[3 * i + 2]), (i >> 16) & 255);
  }
}

// A failure shows in the row write that fills a block, or at the close for
// what is left; either way one message and status 1.
TEST(PpmOutput, WriteFailuresEndTheRunWithOneMessage) {
  const std::vector<pixel> row(70000, pixel{1, 2, 3});
  for (const int cols : {70000, 2}) {
    EXPECT_EXIT(
        {
          std::FILE* full = std::fopen("/dev/full", "wb");
          ppm_writeppminit(full, cols, 1, 255, 0);
          ppm_writeppmrow(full, row.data(), cols, 255, 0);
          if (cols > 2) {
            std::exit(3);  // the row write should have ended the run
          }
          pm_close(full);
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        "^planejoin: error writing the image: No space left on device\n$")
        << cols << " pixels";
  }
}

TEST(RowStorage, GivesWritableRowsOfTheSizeAskedFor) {
  auto* row = static_cast<pixel*>(pm_allocrow(3, sizeof(pixel)));
  row[2] = {7, 8, 9};
  EXPECT_EQ(row[2].b, 9u);
  pm_releaserow(row);
}

TEST(PpmInit, TakesTheSeparatorOutAndKeepsTheOperands) {
  char name[] = "conv";
  char separator[] = "--";
  char base[] = "--help";
  char width[] = "4";
  char* argv[] = {name, separator, base, width, nullptr};
  int argc = 4;
  ppm_init(&argc, argv);
  EXPECT_EQ(argc, 3);
  EXPECT_STREQ(argv[1], "--help");
  EXPECT_STREQ(argv[2], "4");
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_STREQ(pm_progname(), "conv");
}

}  // namespace
