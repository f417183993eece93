#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/pipeline/convert_planes.hpp"

#include "tests/path_param.hpp"
#include "tests/plane_fixture.hpp"

using namespace planejoin;

namespace {

std::FILE* stream_of(const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  std::rewind(f);
  return f;
}

struct converted {
  std::string pixels;
  plane_read_report report;
};

std::string contents_of(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char piece[65536];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) {
    bytes.append(piece, n);
  }
  return bytes;
}

// Both ways of reading the planes: in turn, and ahead on a thread of their
// own (the program reads so only large planes, which these tests' cuts
// need not be).
constexpr plane_reading readings[] = {plane_reading::in_turn,
                                      plane_reading::ahead};

const char* reading_name(plane_reading reading) {
  return reading == plane_reading::ahead ? "read ahead" : "read in turn";
}

// The planes through the row-pair loop on `path`, into the sink of a
// workspace whose end hands the image to a file's descriptor.
converted convert(const plane_set& p,
                  bool studio_range,
                  const conversion_path& path,
                  plane_reading reading) {
  std::FILE* y = stream_of(p.y);
  std::FILE* u = stream_of(p.u);
  std::FILE* v = stream_of(p.v);
  std::FILE* out = std::tmpfile();
  converted result;
  {
    const auto image = geometry_of(
        p.width, p.height, p.keep ? plane_layout::keep : plane_layout::crop);
    auto report = convert_planes_into(
        out, *image, path, y, u, v, classic_conversion(studio_range), reading);
    EXPECT_TRUE(report.ok());
    if (report) {
      result.report = *report;
    }
  }
  result.pixels = contents_of(out);
  for (std::FILE* f : {y, u, v, out}) {
    std::fclose(f);
  }
  return result;
}

std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}

class ConvertPlanes : public OnEachPath {
 protected:
  // The planes of `full` cut to the lengths of `cut` (Y, U, V): the image
  // follows the model of rows read one at a time, and the report counts
  // what was cut.
  void expect_cut(const plane_set& full,
                  const std::size_t (&cut)[3],
                  bool studio) const {
    plane_set truncated = full;
    truncated.y.resize(cut[0]);
    truncated.u.resize(cut[1]);
    truncated.v.resize(cut[2]);
    const plane_set seen = seen_when_short(full, cut[0], cut[1], cut[2]);
    const std::string expected = expected_pixels(seen, studio);
    for (const plane_reading reading : readings) {
      const converted got = convert(truncated, studio, path(), reading);
      EXPECT_TRUE(got.pixels == expected)
          << "Y cut at " << cut[0] << ", U at " << cut[1] << ", V at " << cut[2]
          << " studio range " << studio << ", " << reading_name(reading)
          << ": first difference at byte "
          << first_difference(got.pixels, expected);
      EXPECT_EQ(got.report.y.bytes_missing, full.y.size() - cut[0]);
      EXPECT_EQ(got.report.u.bytes_missing, full.u.size() - cut[1]);
      EXPECT_EQ(got.report.v.bytes_missing, full.v.size() - cut[2]);
    }
  }
};

// Sizes with odd widths and heights, the degenerate 1-wide and 1-high ones,
// rows wider than a vector step, and planes followed by bytes that must not
// be read; each in both layouts of odd sizes (even sizes are the same in
// both).
TEST_P(ConvertPlanes, EverySizeFollowsTheLayout) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1},   {1, 2},    {2, 1}, {2, 2},  {3, 3},   {4, 4},
               {5, 4},   {4, 5},    {6, 5}, {5, 7},  {6, 4},   {34, 6},
               {131, 5}, {2050, 3}, {1, 9}, {65, 1}, {65, 49}, {1921, 7}};
  for (const auto& s : sizes) {
    for (const bool keep : {false, true}) {
      for (const bool studio : {false, true}) {
        for (const int extra : {0, 5}) {
          const plane_set planes =
              make_plane_set(s.width, s.height, extra, keep);
          const converted got =
              convert(planes, studio, path(), plane_reading::in_turn);
          const std::string expected = expected_pixels(planes, studio);
          EXPECT_EQ(got.pixels.size(), expected.size());
          EXPECT_TRUE(got.pixels == expected)
              << s.width << "x" << s.height << (keep ? " kept" : " cropped")
              << " studio range " << studio << " extra " << extra
              << ": first difference at byte "
              << first_difference(got.pixels, expected);
          EXPECT_EQ(got.report.y.bytes_missing + got.report.u.bytes_missing +
                        got.report.v.bytes_missing,
                    0u);
          EXPECT_EQ(got.report.y.bytes_needed,
                    planes.y.size() - static_cast<std::size_t>(extra));
          EXPECT_EQ(got.report.u.bytes_needed,
                    planes.u.size() - static_cast<std::size_t>(extra));
        }
      }
    }
  }
}

using bytes = std::vector<std::uint8_t>;

bytes slice(const bytes& from, std::size_t begin, std::size_t end) {
  return bytes(from.begin() + static_cast<std::ptrdiff_t>(begin),
               from.begin() + static_cast<std::ptrdiff_t>(end));
}

bytes join(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Short planes still give the whole image: a read at the end stores nothing,
// a read that ends inside a row keeps what it got, and rows never filled are
// black (luma 0, neutral chroma).
TEST_P(ConvertPlanes, ShortPlanesReuseWhatTheRowsHold) {
  const plane_set full = make_plane_set(4, 4);
  const struct {
    const char* what;
    std::size_t y_bytes, u_bytes, v_bytes;
    bytes y_seen, u_seen, v_seen;  // the planes as the conversion sees them
    std::uint64_t y_missing, u_missing, v_missing;
  } cases[] = {
      {"V holds one row", 16, 4, 2, full.y, full.u,
       join({slice(full.v, 0, 2), slice(full.v, 0, 2)}), 0, 0, 2},
      {"Y holds one row pair", 8, 4, 4,
       join({slice(full.y, 0, 8), slice(full.y, 0, 8)}), full.u, full.v, 8, 0,
       0},
      // Row 2 gets bytes 8 and 9 and keeps row 0's last two samples; row 3
      // gets nothing and keeps row 1.
      {"Y ends inside the third row", 10, 4, 4,
       join({slice(full.y, 0, 10), slice(full.y, 2, 4), slice(full.y, 4, 8)}),
       full.u, full.v, 6, 0, 0},
      {"all planes empty", 0, 0, 0, bytes(16, 0), bytes(4, 128), bytes(4, 128),
       16, 4, 4},
  };
  for (const auto& c : cases) {
    plane_set truncated = full;
    truncated.y.resize(c.y_bytes);
    truncated.u.resize(c.u_bytes);
    truncated.v.resize(c.v_bytes);
    plane_set seen = full;
    seen.y = c.y_seen;
    seen.u = c.u_seen;
    seen.v = c.v_seen;
    for (const bool studio : {false, true}) {
      for (const plane_reading reading : readings) {
        const converted got = convert(truncated, studio, path(), reading);
        EXPECT_TRUE(got.pixels == expected_pixels(seen, studio))
            << c.what << " studio range " << studio << ", "
            << reading_name(reading);
        EXPECT_EQ(got.report.y.bytes_missing, c.y_missing) << c.what;
        EXPECT_EQ(got.report.u.bytes_missing, c.u_missing) << c.what;
        EXPECT_EQ(got.report.v.bytes_missing, c.v_missing) << c.what;
        EXPECT_EQ(got.report.y.read_error, 0) << c.what;
      }
    }
  }
}

// Planes of many read blocks, cut at every kind of place: at a block's end,
// one byte either side of it, inside a row pair, at a row's end, after one
// byte, and not at all. What the conversion sees follows the model of rows
// read one at a time into rows that keep what they held.
TEST_P(ConvertPlanes, PlanesCutAnywhereAcrossReadBlocks) {
  const plane_set full = make_plane_set(1030, 300);
  const std::size_t y_size = full.y.size();
  const std::size_t u_size = full.u.size();
  // A luma block holds as many whole row pairs as fit.
  const std::size_t pair = 2 * 1030;
  const std::size_t block = luma_read_block / pair * pair;
  const std::size_t chroma_block = chroma_read_block / 515 * 515;
  const std::size_t cuts[][3] = {
      {y_size, u_size, u_size},
      {y_size, chroma_block + 1, chroma_block - 1},
      {block, u_size, u_size},
      {block - 1, u_size, u_size},
      {block + 1, u_size, u_size},
      {2 * block + 1500, u_size - 700, u_size},
      {3 * 1030, u_size, 515 * 7},
      {1, 1, 0},
      {y_size - 1, u_size - 1, u_size - 1},
  };
  for (const auto& cut : cuts) {
    expect_cut(full, cut, true);
  }
}

// Odd sizes kept whole, planes cut in the last pair's single row, in a
// chroma row, at a pair's end, and not at all.
TEST_P(ConvertPlanes, KeptPlanesCutAnywhere) {
  const plane_set full = make_plane_set(1031, 301, 0, true);
  const std::size_t y_size = full.y.size();
  const std::size_t u_size = full.u.size();
  const std::size_t cuts[][3] = {
      {y_size, u_size, u_size},
      {y_size - 500, u_size, u_size},
      {y_size - 1031, u_size - 1, u_size - 516},
      {2 * 1031 * 40 + 7, 516 * 40 + 3, u_size},
      {0, 0, 0},
  };
  for (const auto& cut : cuts) {
    for (const bool studio : {false, true}) {
      expect_cut(full, cut, studio);
    }
  }
}

TEST_P(ConvertPlanes, UnreadablePlaneIsReportedWithItsError) {
  for (const plane_reading reading : readings) {
    std::FILE* directory = std::fopen("/", "rb");
    ASSERT_NE(directory, nullptr);
    const plane_set planes = make_plane_set(4, 2);
    std::FILE* u = stream_of(planes.u);
    std::FILE* v = stream_of(planes.v);
    std::FILE* out = std::tmpfile();
    plane_read_report report;
    {
      auto done =
          convert_planes_into(out, *geometry_of(4, 2), path(), directory, u, v,
                              classic_conversion(false), reading);
      ASSERT_TRUE(done.ok());
      report = *done;
    }
    EXPECT_EQ(report.y.read_error, EISDIR) << reading_name(reading);
    EXPECT_EQ(report.y.bytes_missing, 8u);
    EXPECT_EQ(report.y.bytes_needed, 8u);
    EXPECT_EQ(contents_of(out).size(), 4u * 2 * 3);
    for (std::FILE* f : {directory, u, v, out}) {
      std::fclose(f);
    }
  }
}

// A pipe gives its bytes in small pieces, as its writer makes them; the
// reads still fill whole rows, and the image is the same.
TEST_P(ConvertPlanes, PlanesFromPipesArriveWhole) {
  const plane_set planes = make_plane_set(700, 250);
  for (const plane_reading reading : readings) {
    std::FILE* streams[3];
    pid_t writers[3];
    const std::vector<std::uint8_t>* contents[3] = {&planes.y, &planes.u,
                                                    &planes.v};
    for (int p = 0; p < 3; ++p) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      writers[p] = fork();
      ASSERT_GE(writers[p], 0);
      if (writers[p] == 0) {
        close(ends[0]);
        const std::vector<std::uint8_t>& bytes = *contents[p];
        for (std::size_t at = 0; at < bytes.size(); at += 999) {
          const std::size_t n = std::min<std::size_t>(999, bytes.size() - at);
          if (write(ends[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) {
            _exit(1);
          }
        }
        _exit(0);
      }
      close(ends[1]);
      streams[p] = fdopen(ends[0], "rb");
      std::setvbuf(streams[p], nullptr, _IONBF, 0);
    }
    std::FILE* out = std::tmpfile();
    plane_read_report report;
    {
      auto done = convert_planes_into(
          out, *geometry_of(planes.width, planes.height), path(), streams[0],
          streams[1], streams[2], classic_conversion(false), reading);
      ASSERT_TRUE(done.ok());
      report = *done;
    }
    const std::string image = contents_of(out);
    std::fclose(out);
    for (int p = 0; p < 3; ++p) {
      std::fclose(streams[p]);
      int status = 0;
      waitpid(writers[p], &status, 0);
    }
    EXPECT_TRUE(image == expected_pixels(planes, false))
        << reading_name(reading);
    EXPECT_EQ(report.y.bytes_missing + report.u.bytes_missing +
                  report.v.bytes_missing,
              0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         ConvertPlanes,
                         testing::ValuesIn(path_names(false)),
                         path_test_name);

}  // namespace
