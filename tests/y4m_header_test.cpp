/*
 * Feeds literal header lines to read_y4m_header and compares the returned y4m_reading with tables
 * of expected values. A reading holds either a stream, with its size, format, range, interlacing
 * and rate, or a fault text, so each loop settles whether stream has a value before it looks
 * inside. Tables for whole headers, C tags and F tags are separate, and the last test checks
 * is_y4m_frame_line on its own. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/source/y4m_header.hpp"

using namespace planejoin;

namespace {

// Header lines as writers make them, and the faults a reader meets.
TEST(Y4mHeader, ReadsWhatWritersWriteAndRefusesTheRest) {
  const struct {
    std::string line;
    std::int32_t width, height;
    const char* format;  // null: refused
    std::optional<bool> studio;
    char interlacing;
    const char* fault_part;  // a part of the reason, when refused
  } cases[] = {
      {"YUV4MPEG2 W1920 H1080 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG "
       "XCOLORRANGE=LIMITED",
       1920, 1080, "yuv420p", true, 'p', nullptr},
      {"YUV4MPEG2 W720 H576 F25:1 Ib A59:54 C420paldv", 720, 576, "yuv420p",
       std::nullopt, 'b', nullptr},
      {"YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C420mpeg2 XYSCSS=420MPEG2",
       720, 480, "yuv420p", std::nullopt, 't', nullptr},
      {"YUV4MPEG2 C444 H3 W5", 5, 3, "yuv444p", std::nullopt, 'p', nullptr},
      {"YUV4MPEG2 W6 H4 C422", 6, 4, "yuv422p", std::nullopt, 'p', nullptr},
      {"YUV4MPEG2 W6 H4 C420p10 XYSCSS=420P10 XCOLORRANGE=FULL", 6, 4,
       "yuv420p10le", false, 'p', nullptr},
      {"YUV4MPEG2 W6 H4 C422p12", 6, 4, "yuv422p12le", std::nullopt, 'p',
       nullptr},
      {"YUV4MPEG2 W6 H4 C444p16 Im", 6, 4, "yuv444p16le", std::nullopt, 'm',
       nullptr},
      {"YUV4MPEG2 W6 H4 C420p9", 6, 4, "yuv420p9le", std::nullopt, 'p',
       nullptr},
      // No C: 4:2:0; spaces doubled and tags unknown are passed over.
      {"YUV4MPEG2 W6  H4 Zfuture XOTHER=1", 6, 4, "yuv420p", std::nullopt, 'p',
       nullptr},
      {"YUV4MPEG2 W2147483647 H1", INT32_MAX, 1, "yuv420p", std::nullopt, 'p',
       nullptr},
      {"YUV4MPEG2 H4 C420", 0, 0, nullptr, std::nullopt, 0, "gives no width"},
      {"YUV4MPEG2 W6", 0, 0, nullptr, std::nullopt, 0, "gives no height"},
      {"YUV4MPEG2 W0 H4", 0, 0, nullptr, std::nullopt, 0,
       "'W0' gives no width"},
      {"YUV4MPEG2 W2147483648 H4", 0, 0, nullptr, std::nullopt, 0,
       "gives no width"},
      {"YUV4MPEG2 W-6 H4", 0, 0, nullptr, std::nullopt, 0, "gives no width"},
      {"YUV4MPEG2 W6x H4", 0, 0, nullptr, std::nullopt, 0, "gives no width"},
      {"YUV4MPEG2 W6 H4 C411", 0, 0, nullptr, std::nullopt, 0,
       "'C411' is a form planejoin does not read"},
      {"YUV4MPEG2 W6 H4 Cmono", 0, 0, nullptr, std::nullopt, 0, "'Cmono'"},
      {"YUV4MPEG2 W6 H4 C444alpha", 0, 0, nullptr, std::nullopt, 0,
       "'C444alpha'"},
      {"YUV4MPEG2 W6 H4 Ix", 0, 0, nullptr, std::nullopt, 0,
       "'Ix' is no interlacing"},
      {"YUV4MPEG2 W6 H4 XCOLORRANGE=TV", 0, 0, nullptr, std::nullopt, 0,
       "'XCOLORRANGE=TV' is no range"},
      {"YUV4MPEG W6 H4", 0, 0, nullptr, std::nullopt, 0,
       "does not begin with 'YUV4MPEG2 '"},
      {std::string("YUV4MPEG2 W6 H4 C\x01", 18), 0, 0, nullptr, std::nullopt, 0,
       "'C\\x01'"},
  };
  for (const auto& c : cases) {
    const y4m_reading r = read_y4m_header(c.line);
    // A null format marks a refused row. Such a row must set fault_part, since find() cannot take
    // a null pointer; its zero sizes are placeholders that the continue keeps from being compared.
    if (c.format == nullptr) {
      EXPECT_FALSE(r.stream.has_value()) << c.line;
      EXPECT_NE(r.fault.find(c.fault_part), std::string::npos)
          << c.line << ": " << r.fault;
      continue;
    }
    // ASSERT, not EXPECT: reading through an empty optional is undefined, so a failure here must
    // leave the test. The rows after it are then not run.
    ASSERT_TRUE(r.stream.has_value()) << c.line << ": " << r.fault;
    EXPECT_EQ(r.stream->width, c.width) << c.line;
    EXPECT_EQ(r.stream->height, c.height) << c.line;
    // Compares the characters of the names; EXPECT_EQ on two C strings would compare addresses.
    EXPECT_STREQ(r.stream->format->name, c.format) << c.line;
    EXPECT_EQ(r.stream->studio_range, c.studio) << c.line;
    EXPECT_EQ(r.stream->interlacing, c.interlacing) << c.line;
  }
}

// Each C tag the reader takes, and the form it must give, written out here
// one by one: a tag read as another layout or depth is a wrong picture.
TEST(Y4mHeader, EveryColourspaceTagGivesItsForm) {
  const struct {
    const char* tag;
    const char* format;
  } tags[] = {
      {"420jpeg", "yuv420p"},    {"420paldv", "yuv420p"},
      {"420mpeg2", "yuv420p"},   {"420", "yuv420p"},
      {"422", "yuv422p"},        {"444", "yuv444p"},
      {"420p9", "yuv420p9le"},   {"422p9", "yuv422p9le"},
      {"444p9", "yuv444p9le"},   {"420p10", "yuv420p10le"},
      {"422p10", "yuv422p10le"}, {"444p10", "yuv444p10le"},
      {"420p12", "yuv420p12le"}, {"422p12", "yuv422p12le"},
      {"444p12", "yuv444p12le"}, {"420p14", "yuv420p14le"},
      {"422p14", "yuv422p14le"}, {"444p14", "yuv444p14le"},
      {"420p16", "yuv420p16le"}, {"422p16", "yuv422p16le"},
      {"444p16", "yuv444p16le"},
  };
  for (const auto& t : tags) {
    const y4m_reading r =
        read_y4m_header(std::string("YUV4MPEG2 W6 H4 C") + t.tag);
    ASSERT_TRUE(r.stream.has_value()) << t.tag << ": " << r.fault;
    EXPECT_STREQ(r.stream->format->name, t.format) << t.tag;
  }
  // Near misses: depths not in the table (p8, p11), a depth after a named variant (420jpegp10),
  // half a tag (420p, p10), a capital P, and 444p160, which would pass if the reader matched just
  // the start of the tag.
  for (const char* refused :
       {"420p8", "422p11", "420jpegp10", "420p", "p10", "420P10", "444p160"}) {
    const y4m_reading r =
        read_y4m_header(std::string("YUV4MPEG2 W6 H4 C") + refused);
    EXPECT_FALSE(r.stream.has_value()) << refused;
    // The list of accepted tags is matched word for word, so a change to the tags or to the
    // message needs a change here too.
    EXPECT_NE(r.fault.find("it reads C420jpeg, C420paldv, C420mpeg2, C420, "
                           "C422 and C444, and their p9, p10, p12, p14 and "
                           "p16 forms (C420p10...)"),
              std::string::npos)
        << r.fault;
  }
}

// The F tag gives the rate as written, and one that does not read is no
// rate and no fault: it changes nothing in the picture.
TEST(Y4mHeader, FrameRateAsTheTagWritesIt) {
  // The pair is kept unreduced: F50:2 gives 50 and 2, not 25 and 1. A zero on either side, a sign,
  // a missing half or a number above INT32_MAX gives 0 and 0, although the fields compared are 64
  // bits wide.
  const struct {
    const char* tag;
    std::int64_t numerator, denominator;  // 0, 0: none
  } rates[] = {
      {" F25:1", 25, 1},        {" F30000:1001", 30000, 1001},
      {" F50:2", 50, 2},        {"", 0, 0},
      {" F25", 0, 0},           {" F25:", 0, 0},
      {" F:1", 0, 0},           {" F0:1", 0, 0},
      {" F25:0", 0, 0},         {" F-25:1", 0, 0},
      {" F2147483648:1", 0, 0}, {" Fx", 0, 0},
  };
  for (const auto& r : rates) {
    // Each tag brings its own leading space, so the empty one leaves a well-formed line with no F
    // tag. C420 follows to have the reader go on past a bad rate.
    const y4m_reading read =
        read_y4m_header(std::string("YUV4MPEG2 W6 H4") + r.tag + " C420");
    ASSERT_TRUE(read.stream.has_value()) << r.tag << ": " << read.fault;
    EXPECT_EQ(read.stream->rate_numerator, r.numerator) << r.tag;
    EXPECT_EQ(read.stream->rate_denominator, r.denominator) << r.tag;
  }
}

// FRAME must be a whole word at the very start: parameters may follow after a space, but FRAMES
// and a line with a leading space are refused.
TEST(Y4mHeader, FrameLines) {
  EXPECT_TRUE(is_y4m_frame_line("FRAME"));
  EXPECT_TRUE(is_y4m_frame_line("FRAME Ib XFOO=1"));
  EXPECT_FALSE(is_y4m_frame_line("FRAMES"));
  EXPECT_FALSE(is_y4m_frame_line("FRAM"));
  EXPECT_FALSE(is_y4m_frame_line(""));
  EXPECT_FALSE(is_y4m_frame_line(" FRAME"));
}

}  // namespace
