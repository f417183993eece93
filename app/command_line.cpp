#include "app/command_line.hpp"

#include <cstring>
#include <string_view>

#include "app/frame_names.hpp"
#include "app/options.hpp"
#include "lib/source/input.hpp"
#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

// The extensions that name the formats written.
struct image_extension {
  const char* extension;
  image_type type;
};
constexpr image_extension image_extensions[] = {{".ppm", image_type::ppm},
                                                {".pnm", image_type::ppm},
                                                {".png", image_type::png}};

// What an output file's name says of its format: none where it has no
// extension (the last component has no dot, or only a leading one), the
// format its extension names, or `unknown`.
struct extension_reading {
  bool has_extension = false;
  // Empty beside a true has_extension means an extension that names no known format, which
  // decide_run refuses.
  std::optional<image_type> type;
};
extension_reading extension_of(std::string_view name) {
  // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole name is kept.
  // Cutting the directories off first keeps a dot in one of them from counting: out.d/frame has no
  // extension.
  const std::string_view last = name.substr(name.rfind('/') + 1);
  const std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden file, so .png alone has no extension. A trailing dot, as in
  // "image.", does count as one, and it matches no format.
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  for (const image_extension& known : image_extensions) {
    if (ends_with_any_case(last, known.extension)) {
      return {true, known.type};
    }
  }
  return {true, std::nullopt};
}

// Whether `text` is a size written as one word: digits, x, digits.
bool is_size_word(std::string_view text) {
  // Only the first x splits the word. In 10x20x30 the second part is 20x30, which is not all
  // digits, so the word is refused. An empty side or a sign is refused too, but 0x10 passes as
  // width 0 and height 10 and is judged later.
  const std::size_t x = text.find_first_of("xX");
  const auto digits = [](std::string_view part) {
    return !part.empty() &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return x != std::string_view::npos && digits(text.substr(0, x)) &&
         digits(text.substr(x + 1));
}

}  // namespace

std::optional<std::int32_t> read_dimension(const char* text) {
  const char* p = text;
  // Tab to carriage return is one unbroken run of codes, which covers the white space other than
  // the blank without asking the locale.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Magnitudes are gathered in 64 bits and capped just past the int32 range,
  // so any number of digits (leading zeros included) reads safely.
  constexpr std::int64_t limit = std::int64_t{INT32_MAX} + 2;
  // The cap has to lie above 2147483648, the magnitude of the lowest int32, or -2147483648 could
  // not be told from a number too low. At 2147483649 it is out of range with either sign, and ten
  // times that plus a digit is still far inside 64 bits.
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) {
      magnitude = limit;
    }
  }
  // The sign is applied after the digits, so -0 gives plain 0 and judge_dimension calls it zero,
  // not negative.
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

dimension_reading judge_dimension(const char* text) {
  const std::optional<std::int32_t> value = read_dimension(text);
  // This test must come first, since the ones below read the value. The 0 returned with `outside`
  // is only a filler; a negative number is passed on as read.
  if (!value) {
    return {dimension_fault::outside, 0};
  }
  if (*value == 0) {
    return {dimension_fault::zero, 0};
  }
  if (*value < 0) {
    return {dimension_fault::negative, *value};
  }
  return {dimension_fault::none, *value};
}

run_decision decide_run(int argc, const char* const* argv) {
  run_decision d;
  auto made_words = std::make_shared<std::deque<std::string>>();
  d.made_words = made_words;
  const auto made = [&](std::string word) {
    made_words->push_back(std::move(word));
    return made_words->back().c_str();
  };
  const char*(&operands)[4] = d.operands;
  int count = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_end) {
      if (std::strcmp(argument, "--") == 0) {
        options_end = true;
        continue;
      }
      if (std::strcmp(argument, "--help") == 0 ||
          std::strcmp(argument, "-h") == 0) {
        d.request = run_request::help;
        return d;
      }
      // --matrix bt709: a long option that takes a value, given as the
      // next word, is taken as --matrix=bt709.
      const std::string_view text(argument);
      if (text.size() > 2 && text.substr(0, 2) == "--" &&
          text.find('=') == std::string_view::npos && i + 1 < argc) {
        const long_option* option = find_long_option(text.substr(2));
        if (option != nullptr && !option->is_switch) {
          argument = made(std::string(text) + "=" + argv[++i]);
        }
      }
      if (std::strcmp(argument, "--version") == 0) {
        d.request = run_request::version;
        return d;
      }
      const long_option_outcome outcome = take_long_option(argument, d);
      if (outcome == long_option_outcome::refused) {
        return d;
      }
      if (outcome == long_option_outcome::taken) {
        continue;
      }
    }
    if (count < 4) {
      operands[count] = argument;
    }
    ++count;
  }
  // 1920x1080 after the first operand stands for the width and the height
  // (where the size is not given as two words already).
  if ((count == 2 || (count == 3 && std::strncmp(operands[2], "-c", 2) == 0)) &&
      is_size_word(operands[1])) {
    const std::string_view size(operands[1]);
    const std::size_t x = size.find_first_of("xX");
    operands[3] = operands[2];
    operands[1] = made(std::string(size.substr(0, x)));
    operands[2] = made(std::string(size.substr(x + 1)));
    ++count;
  }
  d.operand_count = count;
  const std::string_view first = count > 0 ? operands[0] : "";
  d.one_file = d.one_file || names_one_file(first);
  // A lone name, or a name and -c, is one file where its stream turns out
  // to begin with the Y4M signature.
  if (!d.one_file &&
      (count == 1 || (count == 2 && std::strncmp(operands[1], "-c", 2) == 0))) {
    d.one_file = true;
    d.one_file_if_y4m = true;
  }
  const bool counted =
      count == 3 || count == 4 || (d.one_file && (count == 1 || count == 2));
  if (!counted) {
    d.refusal = operand_refusal::count;
    return d;
  }
  // Width and height are given, or (one file) neither is.
  const bool sized = count >= 3;
  const int last = sized ? 3 : 1;
  // Only the first two characters count, so "-c" and "-ccir601" agree.
  if (count == last + 1) {
    if (std::strncmp(operands[last], "-c", 2) != 0) {
      d.refusal = !sized ? operand_refusal::half_size : operand_refusal::option;
      d.refused_operand = operands[last];
      return d;
    }
    d.studio_operand = operands[last];
  }
  if (d.studio_operand != nullptr && d.range_studio == false) {
    d.refusal = operand_refusal::range_conflict;
    d.refused_operand = d.studio_operand;
    return d;
  }
  if (studio_range_of(d) && d.format->full_range_only) {
    d.refusal = operand_refusal::full_range_form;
    d.refused_operand =
        d.studio_operand != nullptr ? d.studio_operand : d.range_argument;
    return d;
  }
  if (!d.one_file && d.format->order != chroma_order::planar) {
    d.refusal = operand_refusal::one_file_form;
    d.refused_operand = d.format_argument;
    return d;
  }
  if (d.output != nullptr) {
    const extension_reading named = extension_of(d.output);
    if (named.has_extension && !named.type) {
      d.refusal = operand_refusal::output_format;
      d.refused_operand = d.output;
      return d;
    }
    if (named.type && d.image_argument != nullptr && *named.type != d.image) {
      d.refusal = operand_refusal::format_conflict;
      d.refused_operand = d.output;
      return d;
    }
    if (named.type) {
      d.image = *named.type;
    }
  }
  // Only --transfer says that planes are HDR; only PNG carries an HDR
  // still's tag.
  if (!d.hdr.asked() && d.hdr.anything_beside()) {
    d.refusal = operand_refusal::hdr_alone;
    d.refused_operand =
        d.hdr_argument != nullptr ? d.hdr_argument : d.tone_map_argument;
    return d;
  }
  if (d.hdr.asked() && d.hdr.tone == tone_mapping::none &&
      d.image == image_type::ppm && !d.info && d.compare.other == nullptr) {
    d.refusal = operand_refusal::hdr_still_ppm;
    d.refused_operand = d.tone_map_argument;
    return d;
  }
  // Standard output takes many frames as PPM images one after another;
  // PNG images go each to a file of its own. --info writes no image, of
  // any number of frames, nor a comparison unless asked to.
  if (d.frames_many && !d.info &&
      (d.compare.other == nullptr || d.output != nullptr)) {
    const bool to_file = d.output != nullptr && std::strcmp(d.output, "-");
    if (!to_file && d.image == image_type::png) {
      d.refusal = operand_refusal::frames_output;
      d.refused_operand = d.frame_argument;
      return d;
    }
    if (to_file && !numbered_name(d.output)) {
      d.refusal = operand_refusal::frame_number;
      d.refused_operand = d.output;
      return d;
    }
  }
  d.request = run_request::convert;
  d.base = operands[0];
  if (sized) {
    d.width_text = operands[1];
    d.height_text = operands[2];
    d.width = judge_dimension(operands[1]);
    d.height = judge_dimension(operands[2]);
  }
  settle_conversion(d, *d.format);
  return d;
}

}  // namespace planejoin
