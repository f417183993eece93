// What the file and folder names of a path say of its frames: a table of
// names people give raw files and what each must give, names that must
// give nothing, the file name against its folders, and the words the
// message names.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lib/source/name_hints.hpp"

using namespace planejoin;

namespace {

// One row of the tables below: a path and the hints it must give. A member left out keeps a
// default that means the hint must be absent, so a row also fails when the reader finds something
// the row does not mention.
struct expected {
  const char* path;
  // Width alone decides whether a size is expected. The height is compared only once a size was
  // found, so a row that sets a height without a width never has it checked.
  std::int32_t width = 0;  // 0: no size
  std::int32_t height = 0;
  // The rate is an exact fraction in lowest terms, since expect_hints compares the two halves
  // separately: 59.94 is 5994/100, written 2997/50, and 23.976 is 23976/1000, written 2997/125.
  // Whole rates leave the denominator at 1.
  std::int64_t rate_numerator = 0;  // 0: no rate
  std::int64_t rate_denominator = 1;
  std::int32_t bits = 0;  // 0: no depth
  // Optional, because no layout can be spared to stand for "none". It is the layout written as a
  // word of its own; the one a form such as nv12 implies is not expected here.
  std::optional<chroma_layout> chroma = std::nullopt;
  // The form's full listed name, which may differ from the spelling in the path: yuv422p12 in a
  // path must give yuv422p12le. Null means no form.
  const char* form = nullptr;
  std::optional<transfer_hint> transfer = std::nullopt;
};

constexpr auto c420 = chroma_layout::yuv420;
constexpr auto c422 = chroma_layout::yuv422;
constexpr auto c444 = chroma_layout::yuv444;

// Reads the path of one row and holds each property to it, first whether it is there and then its
// value. A failed ASSERT returns from this function only, so the loops that call it still go on to
// their next row.
void expect_hints(const expected& e) {
  const name_hints h = read_name_hints(e.path);
  // Every row fails at the same source lines, so the trace adds the path that tells which row it
  // was.
  SCOPED_TRACE(e.path);
  // Comparing presence with presence catches a hint that is missing as well as one that should not
  // be there. Stopping here is also what makes the optional the value checks read agree with the
  // row.
  ASSERT_EQ(h.size.has_value(), e.width != 0);
  if (h.size) {
    EXPECT_EQ(h.size->value.width, e.width);
    EXPECT_EQ(h.size->value.height, e.height);
  }
  ASSERT_EQ(h.rate.has_value(), e.rate_numerator != 0);
  if (h.rate) {
    EXPECT_EQ(h.rate->value.numerator, e.rate_numerator);
    EXPECT_EQ(h.rate->value.denominator, e.rate_denominator);
  }
  ASSERT_EQ(h.bits.has_value(), e.bits != 0);
  if (h.bits) {
    EXPECT_EQ(h.bits->value, e.bits);
  }
  ASSERT_EQ(h.chroma.has_value(), e.chroma.has_value());
  if (h.chroma) {
    EXPECT_EQ(h.chroma->value, *e.chroma);
  }
  ASSERT_EQ(h.form.has_value(), e.form != nullptr);
  if (h.form) {
    // The names are C strings, so their text is compared; EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(h.form->value->name, e.form);
  }
  ASSERT_EQ(h.transfer.has_value(), e.transfer.has_value());
  if (h.transfer) {
    EXPECT_EQ(h.transfer->value, *e.transfer);
  }
}

TEST(NameHints, NamesPeopleGiveRawFiles) {
  // Designated initializers must follow the order in which the struct declares its members, so a
  // new row names size, rate, bits, chroma, form and transfer in that order.
  const expected names[] = {
      {.path = "clip_1280x720_nv12.yuv",
       .width = 1280,
       .height = 720,
       .form = "nv12"},
      {.path = "foo_1920x1080_30_10bit_420.yuv",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 30,
       .bits = 10,
       .chroma = c420},
      {.path = "BasketballDrive_1920x1080_50.yuv",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 50},
      {.path = "RaceHorses_416x240_30.yuv",
       .width = 416,
       .height = 240,
       .rate_numerator = 30},
      {.path = "Tango2_3840x2160_60fps_10bit_420.yuv",
       .width = 3840,
       .height = 2160,
       .rate_numerator = 60,
       .bits = 10,
       .chroma = c420},
      {.path = "akiyo_cif.yuv", .width = 352, .height = 288},
      {.path = "foreman_QCIF.yuv", .width = 176, .height = 144},
      {.path = "city_4cif_60.yuv",
       .width = 704,
       .height = 576,
       .rate_numerator = 60},
      {.path = "crowd_run_1080p50.y4m",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 50},
      {.path = "ducks_take_off_1080p59.94.y4m",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 2997,
       .rate_denominator = 50},
      {.path = "park-joy-2160p.yuv", .width = 3840, .height = 2160},
      {.path = "news.720P.yuv", .width = 1280, .height = 720},
      {.path = "x_640*480.yuv", .width = 640, .height = 480},
      {.path = "x_640X480.yuv", .width = 640, .height = 480},
      {.path = "x_0640x0480.yuv", .width = 640, .height = 480},
      // Rates.
      {.path = "clip_1920x1080_29.97.yuv",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 2997,
       .rate_denominator = 100},
      {.path = "clip_23.976fps.yuv",
       .rate_numerator = 2997,
       .rate_denominator = 125},
      {.path = "clip_50Hz.yuv", .rate_numerator = 50},
      {.path = "clip_25_fps.yuv", .rate_numerator = 25},
      {.path = "clip 30 FPS.yuv", .rate_numerator = 30},
      {.path = "clip_120fps.yuv", .rate_numerator = 120},
      // Depths, and a number after a size that is one.
      {.path = "a_10b.yuv", .bits = 10},
      {.path = "a_10-bit.yuv", .bits = 10},
      {.path = "a_12bits.yuv", .bits = 12},
      {.path = "a_8bit.yuv", .bits = 8},
      {.path = "a_16_bit.yuv", .bits = 16},
      {.path = "a_1920x1080_10_bit.yuv",
       .width = 1920,
       .height = 1080,
       .bits = 10},
      // Chroma, only as a word of its own, and after a size not a rate.
      {.path = "my_420_trip.yuv", .chroma = c420},
      {.path = "a-422.yuv", .chroma = c422},
      {.path = "a_1920x1080_444.yuv",
       .width = 1920,
       .height = 1080,
       .chroma = c444},
      // The forms the program reads, by ffmpeg's names.
      {.path = "a.yuv420p10le", .form = "yuv420p10le"},
      {.path = "a_YUV444P16LE.yuv", .form = "yuv444p16le"},
      {.path = "a_yuv422p12.yuv", .form = "yuv422p12le"},
      {.path = "a_p010.yuv", .form = "p010le"},
      {.path = "a_p016le.yuv", .form = "p016le"},
      {.path = "a_yuvj420p.yuv", .form = "yuvj420p"},
      {.path = "a_nv21.yuv", .form = "nv21"},
      {.path = "a_yuv420p.yuv", .form = "yuv420p"},
      // Transfers.
      {.path = "hdr_pq_1000nits.yuv", .transfer = transfer_hint::pq},
      {.path = "HLG-demo.yuv", .transfer = transfer_hint::hlg},
      {.path = "b_1920x1080_25_10bit_422_pq_yuv422p10le.yuv",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 25,
       .bits = 10,
       .chroma = c422,
       .form = "yuv422p10le",
       .transfer = transfer_hint::pq},
  };
  for (const expected& e : names) {
    expect_hints(e);
  }
}

TEST(NameHints, NamesThatSayNothing) {
  // Mostly near misses of the spellings read above: 1080 without its p, 50 with no size before it,
  // 420 inside a longer word, a depth of 24 bits, and a height of 10800000000, which does not fit
  // 32 bits.
  const char* const names[] = {
      "",
      "/",
      "clip.yuv",
      "p",
      "../planes/p",
      "2019.yuv",
      "holiday_2019_video.yuv",
      "clip_50_.yuv",
      "clip_10.yuv",
      "clip_1080.yuv",
      "x264_test.yuv",
      "x265.yuv",
      "scale_2x.yuv",
      "my420trip.yuv",
      "clip420.yuv",
      "clip_420p.yuv",
      "v1.2.yuv",
      "clip_24bit.yuv",
      "clip_4bit.yuv",
      "hdr10bitrate.yuv",
      "clip_1000fps.yuv",
      "clip_0fps.yuv",
      "clip_0x720.yuv",
      "clip_1920x.yuv",
      "clip_x1080.yuv",
      "clip_1920x1080x3.yuv",
      "clip_1920x10800000000.yuv",
      "clip_1080i.yuv",
      "cifs.yuv",
      "clip_4k.yuv",
      "yuv420p10be.yuv",
      "yuv420.yuv",
      "p010be.yuv",
      "pqr_hlgx.yuv",
  };
  for (const char* name : names) {
    // With only the path set, every other member keeps its default, so all six properties must be
    // absent.
    expect_hints({.path = name});
  }
}

// Each property is settled by the nearest name that mentions it, apart from the others. In
// /a/444/b/420/clip.yuv the file name gives no chroma, so the folder 420 answers and 444 is not
// reached. Two spellings of one value agree: 720p and 1280x720 are the same size.
TEST(NameHints, TheFileNameOverItsFoldersAndTheNearestFolderFirst) {
  const expected paths[] = {
      {.path = "/data/1920x1080/clip.yuv", .width = 1920, .height = 1080},
      {.path = "cif/clip_1280x720.yuv", .width = 1280, .height = 720},
      {.path = "/data/10bit/clip_8bit.yuv", .bits = 8},
      {.path = "/a/444/b/420/clip.yuv", .chroma = c420},
      {.path = "./clips/1080p50/ducks.yuv",
       .width = 1920,
       .height = 1080,
       .rate_numerator = 50},
      // Each property on its own: the size from the file, the depth and the
      // transfer from the folder.
      {.path = "hdr_pq_10bit/clip_3840x2160.yuv",
       .width = 3840,
       .height = 2160,
       .bits = 10,
       .transfer = transfer_hint::pq},
      // Two things of one property say nothing of it, and the farther names
      // are not asked; the same thing twice is said once.
      {.path = "clip_420_444.yuv"},
      {.path = "422/clip_420_444.yuv"},
      {.path = "clip_1920x1080_to_1280x720.yuv"},
      {.path = "2160p/clip_1920x1080_to_1280x720.yuv"},
      {.path = "clip_10bit_10-bit.yuv", .bits = 10},
      {.path = "clip_720p_1280x720.yuv", .width = 1280, .height = 720},
  };
  for (const expected& e : paths) {
    expect_hints(e);
  }
}

// Each hint carries its source: the words as they were written, the whole name they stood in, and
// how many folders above the file that name is, 0 being the file name itself.
TEST(NameHints, EachHintNamesItsWordsAndName) {
  const name_hints h =
      read_name_hints("hdr_10-bit/ducks_1080p59.94_29.97fps.yuv");
  // The lines below dereference both optionals, so the test has to stop here if either is empty.
  ASSERT_TRUE(h.size && h.bits);
  // The words are the whole run that gave the size, with the rate joined to it, not just 1080p.
  EXPECT_EQ(h.size->source.words, "1080p59.94");
  EXPECT_EQ(h.size->source.name, "ducks_1080p59.94_29.97fps.yuv");
  EXPECT_EQ(h.size->source.folders_up, 0);
  // 59.94 and 29.97: two rates, so none.
  EXPECT_FALSE(h.rate);
  EXPECT_EQ(h.bits->source.words, "10-bit");
  EXPECT_EQ(h.bits->source.name, "hdr_10-bit");
  EXPECT_EQ(h.bits->source.folders_up, 1);

  const name_hints after = read_name_hints("B_1920x1080_50.yuv");
  ASSERT_TRUE(after.size && after.rate);
  EXPECT_EQ(after.size->source.words, "1920x1080");
  // The size before it is what lets a bare 50 count as a rate, yet the rate's words are the number
  // alone.
  EXPECT_EQ(after.rate->source.words, "50");
}

// The text groups hints by the name they came from, nearest name first, with semicolons between
// groups. Within a group the size comes before the rate, and the last two items are joined by
// "and". A rate prints as a decimal, 2997/50 as 59.94, and a rate of 1 takes the singular "frame".
TEST(NameHints, TheMessageSaysWhatEachNameGave) {
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"clips/clip_1280x720_nv12.yuv",
       "1280x720 and nv12 from the name clip_1280x720_nv12.yuv"},
      {"hdr_10bit/B_1920x1080_50.yuv",
       "1920x1080 and 50 frames a second from the name B_1920x1080_50.yuv; "
       "10 bits from the folder hdr_10bit"},
      {"x_1080p59.94_pq.yuv",
       "1920x1080, 59.94 frames a second and PQ from the name "
       "x_1080p59.94_pq.yuv"},
      {"hlg/422/c_12b.yuv",
       "12 bits from the name c_12b.yuv; 4:2:2 from the folder 422; HLG from "
       "the folder hlg"},
      // Nearest first, whatever the properties' order.
      {"../x/720p/y_444/z.yuv",
       "4:4:4 from the folder y_444; 1280x720 from the folder 720p"},
      {"a/1fps/444/clip.yuv",
       "4:4:4 from the folder 444; 1 frame a second from the folder 1fps"},
      {"clip_23.976fps_444.yuv",
       "23.976 frames a second and 4:4:4 from the name "
       "clip_23.976fps_444.yuv"},
      {"clips/clip.yuv", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hints_text(read_name_hints(c.path)), c.text) << c.path;
  }
}

// The text is built from the hints still in the struct, so a caller can reset one and the message
// no longer mentions it.
TEST(NameHints, ACallerDropsAHintItWasGivenAndKeepsTheRest) {
  name_hints h = read_name_hints("10bit/BasketballDrive_1920x1080_50.yuv");
  h.size.reset();
  // The rate stays although the size that made 50 readable as a rate is gone: the path is not read
  // again.
  EXPECT_EQ(hints_text(h),
            "50 frames a second from the name "
            "BasketballDrive_1920x1080_50.yuv; 10 bits from the folder 10bit");
  h.rate.reset();
  h.bits.reset();
  // The rate and the depth were the last hints left, so no name remains to be mentioned, neither
  // the file's nor the folder's.
  EXPECT_EQ(hints_text(h), "");
}

}  // namespace
