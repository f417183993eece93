#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/direct_output.hpp"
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

std::string file_contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

// Bytes made in the lent room reach the stream after what stdio held before
// them and before anything written after: whether the stream has a
// descriptor (written directly) or not (written through stdio), whether the
// pieces fill the buffer many times over, and whether the writer is
// finished or only goes out of scope.
TEST(DirectOutput, KeepsItsPlaceAmongTheStreamsOtherWrites) {
  for (const bool in_memory : {false, true}) {
    for (const std::size_t pieces : {1, 3, 1000}) {
      for (const bool finish : {false, true}) {
        char* memory = nullptr;
        std::size_t memory_size = 0;
        std::FILE* file =
            in_memory ? open_memstream(&memory, &memory_size) : std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fputs("head|", file);
        std::string expected = "head|";
        {
          constexpr std::size_t piece = 999;
          ppm_direct_output output(file, piece, pieces * piece);
          for (std::size_t p = 0; p < pieces; ++p) {
            std::uint8_t* room = output.room(piece);
            for (std::size_t i = 0; i < piece; ++i) {
              room[i] = static_cast<std::uint8_t>('a' + (p + i) % 26);
              expected.push_back(static_cast<char>(room[i]));
            }
            output.put(piece);
          }
          if (finish) {
            output.finish();
          }
        }
        std::fputs("|tail", file);
        expected += "|tail";
        std::fflush(file);
        const std::string got =
            in_memory ? std::string(memory, memory_size) : file_contents(file);
        EXPECT_TRUE(got == expected)
            << (in_memory ? "memory" : "file") << " pieces " << pieces
            << (finish ? " finished" : " dropped");
        std::fclose(file);
        std::free(memory);
      }
    }
  }
}

// The header widens a pipe to the largest size the system lets an
// unprivileged process ask for, so the image crosses it in large writes.
TEST(PpmOutput, HeaderWidensAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int before = fcntl(ends[1], F_GETPIPE_SZ);
  std::FILE* out = fdopen(ends[1], "wb");
  ppm_writeppminit(out, 2, 2, 255, 0);
  std::fflush(out);
  const int after = fcntl(ends[1], F_GETPIPE_SZ);
  std::ifstream limit_file("/proc/sys/fs/pipe-max-size");
  int limit = 0;
  limit_file >> limit;
  if (limit > 0) {
    EXPECT_EQ(after, std::max(before, limit));
  }
  char header[16] = {};
  EXPECT_EQ(read(ends[0], header, sizeof header), 11);
  EXPECT_STREQ(header, "P6\n2 2\n255\n");
  std::fclose(out);
  close(ends[0]);
}

TEST(RowStorage, GivesWritableRowsOfTheSizeAskedFor) {
  auto* row = static_cast<pixel*>(pm_allocrow(3, sizeof(pixel)));
  row[2] = {7, 8, 9};
  EXPECT_EQ(row[2].b, 9u);
  pm_releaserow(row);
}

TEST(PpmInit, TakesTheSeparatorOutAndKeepsTheOperands) {
  // ppm_init keeps the invocation name for every later message of the
  // process, so the test gives it a name that outlives it and puts the
  // previous one back at the end.
  const char* before = pm_progname();
  static char name[] = "conv";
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
  char* restore[] = {const_cast<char*>(before), nullptr};
  int one = 1;
  ppm_init(&one, restore);
  EXPECT_STREQ(pm_progname(), before);
}

}  // namespace
