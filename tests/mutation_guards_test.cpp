// Decisions a wrong table entry or a bound off by one would change without
// any other test noticing: where each Y4M tag says the chroma was sampled,
// and the frame numbers' widths a file name may ask for.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/frame_names.hpp"
#include "lib/source/y4m_header.hpp"

using namespace planejoin;

namespace {

std::string name_of(std::optional<chroma_siting> s) {
  if (!s) {
    return "none";
  }
  switch (*s) {
    case chroma_siting::left:
      return "left";
    case chroma_siting::center:
      return "center";
    case chroma_siting::topleft:
      return "topleft";
    case chroma_siting::top:
      return "top";
    case chroma_siting::bottomleft:
      return "bottomleft";
    case chroma_siting::bottom:
      return "bottom";
  }
  return "siting " + std::to_string(static_cast<int>(*s));
}

// The tags that say where the chroma was sampled, and those that do not
// (which leave it to --chroma-loc and its default).
TEST(Y4mHeader, EachTagGivesWhereItsChromaWasSampled) {
  const struct {
    const char* tag;
    std::optional<chroma_siting> siting;
  } tags[] = {
      {"420jpeg", chroma_siting::center},
      {"420paldv", chroma_siting::topleft},
      {"420mpeg2", chroma_siting::left},
      {"420", chroma_siting::center},
      {"422", std::nullopt},
      {"444", std::nullopt},
      {"420p10", std::nullopt},
      {"422p12", std::nullopt},
  };
  for (const auto& t : tags) {
    const y4m_reading r =
        read_y4m_header(std::string("YUV4MPEG2 W6 H4 C") + t.tag);
    ASSERT_TRUE(r.stream.has_value()) << t.tag << ": " << r.fault;
    EXPECT_EQ(name_of(r.stream->siting), name_of(t.siting)) << t.tag;
  }
  const y4m_reading untagged = read_y4m_header("YUV4MPEG2 W6 H4");
  ASSERT_TRUE(untagged.stream.has_value());
  EXPECT_EQ(name_of(untagged.stream->siting), "none");
}

// %0Nd takes N from 1 to 20 digits (a 64-bit frame number has at most 20);
// the names here are written out by hand.
TEST(FrameNames, ZeroPaddedWidthsUpToTwentyDigits) {
  const struct {
    const char* pattern;
    std::uint64_t frame;
    const char* name;  // null: no numbered name
  } cases[] = {
      {"f%d.png", 7, "f7.png"},
      {"f%04d.png", 7, "f0007.png"},
      {"f%04d.png", 123456, "f123456.png"},
      {"f%09d.ppm", 42, "f000000042.ppm"},
      {"f%010d.ppm", 42, "f0000000042.ppm"},
      {"%012d", 7, "000000000007"},
      {"a/%015d.b", 1234567890123456, "a/1234567890123456.b"},
      {"%020d", 1, "00000000000000000001"},
      {"%020d", UINT64_MAX, "18446744073709551615"},
      {"%%%012d%%", 0, "%000000000000%"},
      {"%021d", 1, nullptr},
      {"%0123d", 1, nullptr},
      {"%0d", 1, nullptr},
      {"%12d", 1, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_name(c.pattern), c.name != nullptr) << c.pattern;
    if (c.name != nullptr) {
      EXPECT_EQ(numbered_file(c.pattern, c.frame), c.name) << c.pattern;
    }
  }
}

}  // namespace
