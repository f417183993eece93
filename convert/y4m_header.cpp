/*
 * Turns the opening line of a Y4M stream into a y4m_stream, or into a reason for refusing it, and
 * tells whether a line is a FRAME line. read_y4m_header checks the signature, then splits the rest
 * at spaces: a token's first letter selects the field and the text after it is the value. The
 * first bad value ends the reading with a message that quotes it. Both entry points expect the
 * line without its newline, which would otherwise count as part of the last token.
 */
#include "convert/y4m_header.hpp"

#include <string_view>

namespace {

// The C parameter's values this program reads and the forms they name.
// The 4:2:0 variants differ only in where the chroma was sampled, which
// the conversion does not model.
struct colourspace_name {
  std::string_view tag;
  std::string_view format;
};
constexpr colourspace_name colourspaces[] = {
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

// The result points into plane_formats itself, hence the loop by reference, or is null for a name
// the table lacks.
const plane_format* format_named(std::string_view name) {
  for (const plane_format& format : plane_formats) {
    if (name == format.name) {
      return &format;
    }
  }
  return nullptr;
}

// A width or height: decimal digits only, 1 to 2^31 - 1.
std::optional<std::int32_t> dimension(std::string_view digits) {
  // The longest input let through, 9999999999, fits the 64-bit sum, so the loop cannot overflow.
  // Leading zeros count towards the ten digits.
  if (digits.empty() || digits.size() > 10) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Printable text of a header for a message: other bytes as \xNN, and at
// most 80 characters of it.
std::string quoted(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 80)) {
    // Plain char may be negative, and the shift below must give an index into hex: a newline,
    // 0x0a, comes out as \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  if (text.size() > 80) {
    out += "...";
  }
  return "'" + out + "'";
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
    // At the last token this is npos: substr then takes all that is left, and rest becomes empty,
    // which ends the loop.
    const std::size_t space = rest.find(' ');
    const std::string_view token = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view()
                                           : rest.substr(space + 1);
    // Two spaces in a row give an empty token, which has no first letter to switch on.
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
        // Cleared first, so that an unknown tag is refused even after a known one; among several
        // good C tokens the last counts.
        stream.format = nullptr;
        for (const colourspace_name& c : colourspaces) {
          if (value == c.tag) {
            stream.format = format_named(c.format);
          }
        }
        if (stream.format == nullptr) {
          return refused(
              "the Y4M header's " + quoted(token) +
              " is a form planejoin does not read; it reads C420jpeg, "
              "C420paldv, C420mpeg2, C420, C422 and C444, and their p9, p10, "
              "p12, p14 and p16 forms (C420p10...)");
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
      default:
        // Frame rate, aspect ratio, other extensions and tags to come
        // change nothing in the picture.
        break;
    }
  }
  if (!have_width || !have_height) {
    return refused("the Y4M header " + quoted(line) + " gives no " +
                   (have_width ? "height (H)" : "width (W)"));
  }
  // An unknown C token has already returned, so a null format here means that none was given.
  if (stream.format == nullptr) {
    stream.format = format_named("yuv420p");  // what a header without C means
  }
  return {stream, ""};
}

// Accepts FRAME alone or followed by a space, as in "FRAME Ip", but not "FRAMES". Past the size
// test the line is longer than the word, so the index is in range.
bool is_y4m_frame_line(std::string_view line) {
  constexpr std::string_view frame = "FRAME";
  return line.substr(0, frame.size()) == frame &&
         (line.size() == frame.size() || line[frame.size()] == ' ');
}
