#include <gtest/gtest.h>

#include <new>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_name.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/support/storage.hpp"

using namespace planejoin;

namespace {

std::string contents_of(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

// What `write` puts through a sink into a file, the file then closed by
// pm_close as the run closes standard output.
std::string written_by(std::size_t largest_piece,
                       std::uint64_t image_bytes,
                       void (*write)(ppm_sink&)) {
  std::FILE* file = std::tmpfile();
  const int copy = dup(fileno(file));
  {
    ppm_sink out(file, largest_piece, image_bytes);
    EXPECT_TRUE(out.reserve().ok());
    write(out);
    EXPECT_TRUE(pm_close(out).ok());
  }
  std::FILE* reread = fdopen(copy, "rb");
  const std::string bytes = contents_of(reread);
  std::fclose(reread);
  return bytes;
}

TEST(PpmOutput, HeaderThenThreeBytesPerPixel) {
  const std::string bytes = written_by(12, 24, [](ppm_sink& out) {
    const pixel row0[4] = {{255, 0, 128}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const pixel row1[5] = {
        {10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {99, 99, 99}};
    ppm_writeppminit(out, 4, 2);
    ppm_writeppmrow(out, row0, 4);
    ppm_writeppmrow(out, row1, 4);  // the fifth pixel is not written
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

TEST(PpmOutput, RowsWiderThanTheSinkComeOutWhole) {
  constexpr int width = 100003;
  const std::string bytes =
      written_by(3 * ppm_row_piece_pixels, 3 * width, [](ppm_sink& out) {
        std::vector<pixel> row(width);
        for (std::size_t i = 0; i < row.size(); ++i) {
          row[i] = {static_cast<std::uint32_t>(i & 255),
                    static_cast<std::uint32_t>((i >> 8) & 255),
                    static_cast<std::uint32_t>((i >> 16) & 255)};
        }
        ppm_writeppmrow(out, row.data(), width);
      });
  ASSERT_EQ(bytes.size(), 3u * width);
  for (std::size_t i = 0; i < width; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(bytes[3 * i]), i & 255) << i;
    ASSERT_EQ(static_cast<unsigned char>(bytes[3 * i + 1]), (i >> 8) & 255);
    ASSERT_EQ(static_cast<unsigned char>(bytes[3 * i + 2]), (i >> 16) & 255);
  }
}

// A failure shows in the row write that fills the sink, or at the close for
// what is left; either way one failure, and nothing written after it.
TEST(PpmOutput, WriteFailuresEndTheImageWithOneFailure) {
  const std::vector<pixel> row(70000, pixel{1, 2, 3});
  for (const int cols : {70000, 2}) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    ppm_sink out(full, 3 * ppm_row_piece_pixels, 3u * cols);
    ASSERT_TRUE(out.reserve().ok());
    ppm_writeppminit(out, cols, 1);
    ppm_writeppmrow(out, row.data(), cols);
    // The row write fills the sink where the row is long.
    EXPECT_EQ(out.failed(), cols > 2) << cols << " pixels";
    const status closed = pm_close(out);
    ASSERT_FALSE(closed.ok()) << cols << " pixels";
    EXPECT_EQ(closed.failure().kind(), failure_kind::output);
    EXPECT_EQ(closed.failure().system_error(), ENOSPC);
    ASSERT_EQ(closed.failure().lines().size(), 1u);
    EXPECT_EQ(closed.failure().lines()[0].text,
              "error writing the image: No space left on device")
        << cols << " pixels";
  }
}

// Bytes made in the lent room reach the stream after what the stream held
// before them and before anything written after: whether the stream has a
// descriptor (written directly) or not (written through the stream),
// whether the pieces fill the buffer many times over, and whether the sink
// is flushed or only goes out of scope.
TEST(PpmSink, KeepsItsPlaceAmongTheStreamsOtherWrites) {
  for (const bool in_memory : {false, true}) {
    for (const std::size_t pieces : {1, 3, 1000}) {
      for (const bool flush : {false, true}) {
        char* memory = nullptr;
        std::size_t memory_size = 0;
        std::FILE* file =
            in_memory ? open_memstream(&memory, &memory_size) : std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fputs("head|", file);
        std::string expected = "head|";
        {
          constexpr std::size_t piece = 999;
          ppm_sink output(file, piece, pieces * piece);
          ASSERT_TRUE(output.reserve().ok());
          for (std::size_t p = 0; p < pieces; ++p) {
            std::uint8_t* room = output.room(piece);
            for (std::size_t i = 0; i < piece; ++i) {
              room[i] = static_cast<std::uint8_t>('a' + (p + i) % 26);
              expected.push_back(static_cast<char>(room[i]));
            }
            output.put(piece);
          }
          if (flush) {
            output.flush();
          }
        }
        std::fputs("|tail", file);
        expected += "|tail";
        std::fflush(file);
        const std::string got =
            in_memory ? std::string(memory, memory_size) : contents_of(file);
        EXPECT_TRUE(got == expected)
            << (in_memory ? "memory" : "file") << " pieces " << pieces
            << (flush ? " flushed" : " dropped");
        std::fclose(file);
        std::free(memory);
      }
    }
  }
}

// The sink asks for whole pieces up to 128 KiB (at least one), room for the
// header, and never more than the image needs.
TEST(PpmSink, AsksForNoMoreThanTheImageNeeds) {
  EXPECT_EQ(ppm_sink::storage(49152, 1u << 30), 64u + 2 * 49152);
  EXPECT_EQ(ppm_sink::storage(300000, 1u << 30), 64u + 300000);
  EXPECT_EQ(ppm_sink::storage(6144, 24), 64u + 24);
  EXPECT_EQ(ppm_sink::storage(0, 0), 64u);
}

#if defined(PLANEJOIN_LINUX_PARTS)
// The header widens a pipe to the largest size the system lets an
// unprivileged process ask for, so the image crosses it in large writes.
TEST(PpmOutput, HeaderWidensAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int before = fcntl(ends[1], F_GETPIPE_SZ);
  std::FILE* out = fdopen(ends[1], "wb");
  {
    ppm_sink sink(out, 12, 12);
    ASSERT_TRUE(sink.reserve().ok());
    ppm_writeppminit(sink, 2, 2);
  }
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
#endif

// Rows start on a cache line, as the wide vector stores expect, and a size
// whose bytes do not fit size_t is refused instead of wrapping to a small
// allocation.
TEST(RowStorage, AlignedRowsAndSizesThatOverflow) {
  for (const int count : {0, 1, 3, 1000, 4097}) {
    auto* row = static_cast<pixel*>(pm_allocrow(count, sizeof(pixel)));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(row) % 64, 0u) << count;
    pm_releaserow(row);
  }
  EXPECT_EQ(pm_allocate(SIZE_MAX / 12 + 1, 12), nullptr);
  const error too_many = storage_refused(SIZE_MAX / 12 + 1, 12);
  EXPECT_EQ(too_many.kind(), failure_kind::memory);
  EXPECT_EQ(too_many.lines()[0].text,
            "out of memory (" + std::to_string(SIZE_MAX / 12 + 1) +
                " elements of 12 bytes are too many)");
  EXPECT_EQ(pm_allocate(SIZE_MAX - 10, 1), nullptr);
  EXPECT_EQ(storage_refused(SIZE_MAX - 10, 1)
                .lines()[0]
                .text.rfind("out of memory", 0),
            0u);
}

TEST(PpmInit, KeepsTheInvocationNameAndTheVector) {
  // ppm_init keeps the invocation name for every later message of the
  // process, and sets the handler of refused storage, so the test gives it
  // a name that outlives it and puts both back at the end.
  const char* before = pm_progname();
  const std::new_handler handler_before = std::get_new_handler();
  static char name[] = "conv";
  char separator[] = "--";
  char base[] = "--help";
  char* argv[] = {name, separator, base, nullptr};
  int argc = 3;
  ppm_init(&argc, argv);
  EXPECT_EQ(argc, 3);
  EXPECT_STREQ(argv[1], "--");
  EXPECT_STREQ(argv[2], "--help");
  EXPECT_STREQ(pm_progname(), "conv");
  char* restore[] = {const_cast<char*>(before), nullptr};
  int one = 1;
  EXPECT_NE(std::get_new_handler(), nullptr);
  ppm_init(&one, restore);
  std::set_new_handler(handler_before);
  EXPECT_STREQ(pm_progname(), before);
}

}  // namespace
