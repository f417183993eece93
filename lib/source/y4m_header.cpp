#include "lib/source/y4m_header.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "lib/support/decimal_number.hpp"
#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// The C parameter's values this program reads: the 8-bit tags below, and
// for each layout its deeper forms, the layout's digits with p and the
// depth (C420p10). The 4:2:0 variants differ only in where the chroma was
// sampled, which interpolated chroma takes from them. This table also
// words the refusal of any other value.
struct chroma_tag {
  std::string_view tag;
  chroma_layout chroma;
  std::optional<chroma_siting> siting = std::nullopt;
};
constexpr chroma_tag chroma_tags[] = {
    {"420jpeg", chroma_layout::yuv420, chroma_siting::center},
    {"420paldv", chroma_layout::yuv420, chroma_siting::topleft},
    {"420mpeg2", chroma_layout::yuv420, chroma_siting::left},
    {"420", chroma_layout::yuv420, chroma_siting::center},
    {"422", chroma_layout::yuv422},
    {"444", chroma_layout::yuv444},
};
// The layouts' digits that take a depth, and the depths.
constexpr chroma_tag deep_bases[] = {{"420", chroma_layout::yuv420},
                                     {"422", chroma_layout::yuv422},
                                     {"444", chroma_layout::yuv444}};

// The form a C parameter's value names, or none; and its siting.
const plane_format* form_of_tag(std::string_view value,
                                std::optional<chroma_siting>& siting) {
  siting.reset();
  for (const chroma_tag& c : chroma_tags) {
    if (value == c.tag) {
      siting = c.siting;
      return planar_form(c.chroma, 8);
    }
  }
  for (const chroma_tag& base : deep_bases) {
    for (const std::int32_t bits : deep_sample_depths) {
      if (value == std::string(base.tag) + "p" + std::to_string(bits)) {
        return planar_form(base.chroma, bits);
      }
    }
  }
  return nullptr;
}

// "C420jpeg, ..., C422 and C444, and their p9, ..., p14 and p16 forms".
std::string tags_read() {
  std::vector<std::string> tags;
  for (const chroma_tag& c : chroma_tags) {
    tags.push_back(std::string("C").append(c.tag));
  }
  std::vector<std::string> depths;
  for (const std::int32_t bits : deep_sample_depths) {
    depths.push_back(std::string("p").append(std::to_string(bits)));
  }
  return joined_list(tags, "and") + ", and their " +
         joined_list(depths, "and") + " forms (C420p10...)";
}

// A width or height: decimal digits only, 1 to 2^31 - 1.
std::optional<std::int32_t> dimension(std::string_view digits) {
  const std::optional<std::uint64_t> value = decimal_number(digits, 10);
  if (!value || *value < 1 || *value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

// A count of frames or seconds in an F tag: decimal digits only, 1 to
// 2^31 - 1.
std::optional<std::int64_t> rate_part(std::string_view digits) {
  const std::optional<std::int32_t> value = dimension(digits);
  if (!value) {
    return std::nullopt;
  }
  return *value;
}

y4m_reading refused(std::string reason) {
  return {std::nullopt, std::move(reason)};
}

}  // namespace

y4m_reading read_y4m_header(std::string_view line) {
  if (line.substr(0, y4m_signature.size()) != y4m_signature) {
    return refused("the Y4M header " + quoted(line) +
                   " does not begin with 'YUV4MPEG2 '");
  }
  y4m_stream stream;
  bool have_width = false;
  bool have_height = false;
  std::string_view rest = line.substr(y4m_signature.size());
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view token = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view()
                                           : rest.substr(space + 1);
    if (token.empty()) {
      continue;
    }
    const std::string_view value = token.substr(1);
    switch (token[0]) {
      case 'W':
      case 'H': {
        const std::optional<std::int32_t> size = dimension(value);
        if (!size) {
          return refused("the Y4M header's " + quoted(token) + " gives no " +
                         (token[0] == 'W' ? "width" : "height") +
                         " from 1 to 2147483647");
        }
        (token[0] == 'W' ? stream.width : stream.height) = *size;
        (token[0] == 'W' ? have_width : have_height) = true;
        break;
      }
      case 'C': {
        stream.format = form_of_tag(value, stream.siting);
        if (stream.format == nullptr) {
          return refused("the Y4M header's " + quoted(token) +
                         " is a form planejoin does not read; it reads " +
                         tags_read());
        }
        break;
      }
      case 'I':
        if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) ==
                                     std::string_view::npos) {
          return refused("the Y4M header's " + quoted(token) +
                         " is no interlacing: Ip, It, Ib, Im or I?");
        }
        stream.interlacing = value[0];
        break;
      case 'X':
        if (value.substr(0, 11) == "COLORRANGE=") {
          const std::string_view range = value.substr(11);
          if (range == "LIMITED") {
            stream.studio_range = true;
          } else if (range == "FULL") {
            stream.studio_range = false;
          } else {
            return refused("the Y4M header's " + quoted(token) +
                           " is no range: XCOLORRANGE=LIMITED or FULL");
          }
        }
        break;
      case 'F': {
        // The rate changes nothing in the picture: one that does not read
        // is no rate, and no fault.
        const std::size_t colon = value.find(':');
        const std::optional<std::int64_t> frames =
            rate_part(value.substr(0, colon));
        const std::optional<std::int64_t> seconds =
            colon == std::string_view::npos
                ? std::nullopt
                : rate_part(value.substr(colon + 1));
        stream.rate_numerator = frames && seconds ? *frames : 0;
        stream.rate_denominator = frames && seconds ? *seconds : 0;
        break;
      }
      default:
        // Aspect ratio, other extensions and tags to come change nothing
        // in the picture.
        break;
    }
  }
  if (!have_width || !have_height) {
    return refused("the Y4M header " + quoted(line) + " gives no " +
                   (have_width ? "height (H)" : "width (W)"));
  }
  if (stream.format == nullptr) {
    stream.format = planar_form(chroma_layout::yuv420, 8);  // no C: 4:2:0
  }
  return {stream, ""};
}

bool is_y4m_frame_line(std::string_view line) {
  constexpr std::string_view frame = "FRAME";
  return line.substr(0, frame.size()) == frame &&
         (line.size() == frame.size() || line[frame.size()] == ' ');
}

}  // namespace planejoin
