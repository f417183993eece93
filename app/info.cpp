/*
 * Builds the answer to an information request as an ordered list of fields, then prints the list
 * as one JSON object or as key=value lines. The fields come from the decision and the opened input
 * first; then one frame is put through the real conversion with its output thrown away, and
 * whatever that says becomes the closing list. Failures met while gathering join the same list
 * instead of ending the run, so an answer comes out even for a frame that cannot be read. The text
 * is complete before any of it reaches standard output.
 */
#include "app/info.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/reading_setting.hpp"
#include "app/run_end.hpp"
#include "lib/run/convert_frame.hpp"
#include "lib/run/frame_checks.hpp"

namespace planejoin {

namespace {

// Takes the text alone: the bare mark of a line matters only where a message gets a prefix, and
// the answer gives none.
void keep_failure(const error& failure, std::vector<std::string>& lines) {
  for (const message_line& line : failure.lines()) {
    lines.push_back(line.text);
  }
}

// One key of the answer: a text, a number, or texts; none where unknown.
struct field {
  std::string key;
  std::string text;
  // The text holds the digits already; this only tells the JSON form to leave out the quotes.
  bool number = false;
  bool known = true;
  std::vector<std::string> texts;
  // Set where `texts` is the value and `text` is unused, so that an empty list can be told from an
  // empty text.
  bool list = false;
};

field text_of(std::string key, std::string text) {
  field f;
  f.key = std::move(key);
  f.text = std::move(text);
  return f;
}
field number_of(std::string key, std::uint64_t value) {
  field f = text_of(std::move(key), std::to_string(value));
  f.number = true;
  return f;
}
field unknown(std::string key) {
  field f = text_of(std::move(key), "N/A");
  f.known = false;
  return f;
}
field list_of(std::string key, std::vector<std::string> texts) {
  field f = text_of(std::move(key), "");
  f.list = true;
  f.texts = std::move(texts);
  return f;
}

// "30000/1001": ffprobe's r_frame_rate, 0/0 where none is known.
std::string rate_text(const std::optional<frame_rate>& rate) {
  if (!rate) {
    return "0/0";
  }
  return std::to_string(rate->numerator) + "/" +
         std::to_string(rate->denominator);
}

// Looks the matrix up in the table of names; one that the table does not hold is told as
// "classic".
const char* matrix_text(colour_matrix matrix) {
  for (const matrix_name& m : matrix_names) {
    if (m.matrix == matrix) {
      return m.name;
    }
  }
  return "classic";
}

// A JSON string: quotes, backslashes and control characters escaped, and
// any byte that belongs to no UTF-8 character as U+FFFD, so that a file
// name of any bytes gives a document every reader takes.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A lead byte and its continuation bytes, the shortest form only.
      const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
      // Bytes 0x80 to 0xc1 can begin no character but get length 2 above, so they are refused
      // here. The length test must come before the loop, which reads up to text[i + length - 1].
      bool valid = c >= 0xc2 && c <= 0xf4 && i + length <= text.size();
      // Keeps the payload bits of the lead byte: for length 3 the mask is 0x0f. The bytes e2 82 ac
      // give 0x2, then 0x82, then 0x20ac.
      std::uint32_t point = c & (0x7f >> length);
      for (std::size_t k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xc0) == 0x80;
        point = (point << 6) | (next & 0x3f);
      }
      // Refuses surrogates, points past the last one of Unicode, and long forms: e0 80 80 decodes
      // to 0, below the 0x800 that three bytes must reach.
      valid = valid && point <= 0x10ffff &&
              (point < 0xd800 || point > 0xdfff) &&
              point >= (length == 2   ? 0x80u
                        : length == 3 ? 0x800u
                                      : 0x10000u);
      if (valid) {
        out.append(text, i, length);
        i += length;
      } else {
        out += "\\ufffd";
        // Steps over one byte only, so the next is judged afresh: e2 followed by "A" gives U+FFFD
        // and then "A", which is not swallowed.
        ++i;
      }
    }
  }
  return out + "\"";
}

// The frames of --frame=A-B or all as the answer names them.
std::string frames_text(const run_decision& d) {
  const std::string first = std::to_string(d.frame.value_or(0));
  if (!d.frames_many) {
    return first;
  }
  return d.frame_last ? first + "-" + std::to_string(*d.frame_last) : "all";
}

}  // namespace

// The order in which fields are added is the order of the answer in both forms. `notes` starts
// with what was said before and grows in the order things happen; it is added last, once the frame
// has been tried. `d.format` must not be null.
std::string info_answer(const run_decision& d,
                        run_input& input,
                        const image_geometry& image,
                        const conversion_path& path,
                        const std::vector<std::string>& said_before) {
  std::vector<field> fields;
  fields.push_back(text_of("filename", files_text(input)));
  fields.push_back(text_of("format_name", input.y4m        ? "yuv4mpegpipe"
                                          : input.one_file ? "rawvideo"
                                                           : "planes"));
  fields.push_back(
      number_of("width", static_cast<std::uint64_t>(d.width.value)));
  fields.push_back(
      number_of("height", static_cast<std::uint64_t>(d.height.value)));
  fields.push_back(text_of("pix_fmt", d.format->name));
  fields.push_back(text_of("color_range", d.how.studio_range ? "tv" : "pc"));
  // The place of chroma samples means something only where they are fewer than the luma samples in
  // at least one direction.
  const bool subsampled =
      halves_columns(d.form.chroma) || halves_rows(d.form.chroma);
  fields.push_back(
      text_of("chroma_location",
              subsampled ? siting_of(d.form.siting).name : "unspecified"));
  // The transfer --transfer gives, with the primaries and the tone map;
  // else the name's, which the conversion does not change.
  if (d.hdr.asked()) {
    const bool pq = d.hdr.transfer == transfer_function::pq;
    const colour_primaries primaries = primaries_of(d.hdr);
    fields.push_back(
        text_of("color_transfer", pq ? "smpte2084" : "arib-std-b67"));
    fields.push_back(text_of("color_primaries",
                             primaries == colour_primaries::bt2020 ? "bt2020"
                             : primaries == colour_primaries::p3   ? "smpte432"
                                                                   : "bt709"));
    fields.push_back(text_of(
        "tone_map", tone_mapping_names[static_cast<int>(d.hdr.tone)].name));
  } else if (input.hints.transfer && !input.y4m) {
    fields.push_back(text_of("color_transfer",
                             input.hints.transfer->value == transfer_hint::pq
                                 ? "smpte2084"
                                 : "arib-std-b67"));
  }
  fields.push_back(text_of("matrix", matrix_text(d.how.matrix)));
  fields.push_back(text_of("chroma", d.form.filter == chroma_filter::bilinear
                                         ? "bilinear"
                                         : "nearest"));

  std::vector<std::string> notes = said_before;
  // Stays empty for a pipe, whose frames cannot be counted without using them up, and where
  // counting fails; nb_frames and frames_held are then both unknown.
  std::optional<std::uint64_t> held;
  if (!read_from_pipe(input)) {
    result<std::uint64_t> frames = frames_held(input, d, image);
    if (frames) {
      held = *frames;
    } else {
      keep_failure(frames.failure(), notes);
    }
  }
  fields.push_back(held ? number_of("nb_frames", *held) : unknown("nb_frames"));
  // A Y4M header's rate, else the name's.
  std::optional<frame_rate> rate = input.y4m_rate;
  // A copy, so that the rate and the transfer can be added for from_name without changing what the
  // input records as taken. For Y4M neither is added, as the name's values are not used there.
  name_hints said = input.taken;
  if (!input.y4m && input.hints.rate) {
    rate = input.hints.rate->value;
    said.rate = input.hints.rate;
  }
  if (!input.y4m) {
    said.transfer = input.hints.transfer;
  }
  fields.push_back(text_of("r_frame_rate", rate_text(rate)));
  const std::optional<std::uint64_t> frame_bytes = frame_bytes_of(image);
  fields.push_back(frame_bytes ? number_of("bytes_per_frame", *frame_bytes)
                               : unknown("bytes_per_frame"));
  if (const std::string text = hints_text(said); !text.empty()) {
    fields.push_back(text_of("from_name", text));
  }
  if (!input.name_not_taken.empty()) {
    fields.push_back(text_of("name_not_taken", input.name_not_taken));
  }
  const std::uint64_t first = d.frame.value_or(0);
  if (d.frames_many) {
    fields.push_back(text_of("frames", frames_text(d)));
    if (held) {
      // A range without a last frame gets the largest number, which is never below `held`, so
      // `last + 1` cannot overflow. With 10 frames held, 8-20 ends at 10 and counts 2; 12-20 also
      // ends at 10, before its first frame, and counts 0.
      const std::uint64_t last = d.frame_last.value_or(UINT64_MAX);
      const std::uint64_t end = last < *held ? last + 1 : *held;
      fields.push_back(number_of("frames_held", end > first ? end - first : 0));
    } else {
      fields.push_back(unknown("frames_held"));
    }
  }
  fields.push_back(number_of("frame", first));

  // The frame read as the run reads it, into nothing: what its reading
  // says is what its samples and the files' lengths suggest.
  run_decision probe = d;
  // From here on the frame is set even where none was asked for; `d` itself stays as it was for
  // the fields.
  probe.frame = first;
  status found = find_frame(input, probe, image);
  if (found) {
    // Tried only once the frame is found. A failure of either step goes to the notes and the
    // conversion is skipped.
    found = refuse_empty_planes(input, probe, image);
  }
  if (!found) {
    keep_failure(found.failure(), notes);
  } else if (std::FILE* nowhere = std::fopen("/dev/null", "w")) {
    kept_lines watch;
    output_request output;
    // An HDR still is written as PNG only.
    output.image = d.hdr.asked() && !d.form.sdr_picture ? image_type::png
                                                        : image_type::ppm;
    const result<frame_outcome> outcome =
        convert_frame(probe, output, input, image, path,
                      plane_reading_setting(), false, watch, nowhere);
    // Added before the outcome is looked at, so that what was said ahead of a failure is kept and
    // stands before it.
    notes.insert(notes.end(), watch.lines.begin(), watch.lines.end());
    if (!outcome) {
      keep_failure(outcome.failure(), notes);
    }
  } else {
    notes.push_back(std::string("the frame was not read: /dev/null: ") +
                    std::strerror(errno));
  }
  fields.push_back(list_of("samples", notes));

  std::string answer;
  if (d.info_json) {
    answer = "{";
    bool first_field = true;
    for (const field& f : fields) {
      // An unknown value is left out of the JSON, so a key that holds a number never holds the
      // text "N/A"; the key=value form prints it.
      if (!f.known) {
        continue;
      }
      // The flag is cleared only when a field is written, so a skipped one leaves no stray comma.
      answer += first_field ? "\n  " : ",\n  ";
      first_field = false;
      answer += json_string(f.key) + ": ";
      if (f.list) {
        answer += "[";
        for (std::size_t i = 0; i < f.texts.size(); ++i) {
          answer += (i > 0 ? ", " : "") + json_string(f.texts[i]);
        }
        answer += "]";
      } else {
        answer += f.number ? f.text : json_string(f.text);
      }
    }
    answer += "\n}\n";
  } else {
    for (const field& f : fields) {
      if (!f.list) {
        answer += f.key + "=" + f.text + "\n";
      }
      // A list gives one line for each text under the same key, and no line at all when it is
      // empty.
      for (const std::string& text : f.texts) {
        answer += f.key + "=" + text + "\n";
      }
    }
  }
  return answer;
}

void answer_info(const run_decision& d,
                 run_input& input,
                 const image_geometry& image,
                 const conversion_path& path,
                 const std::vector<std::string>& said_before) {
  const std::string answer = info_answer(d, input, image, path, said_before);
  // Cleared so that the error reported belongs to this write and not to some earlier call. The
  // flush is part of the test because standard output may be buffered, and a full disk may show
  // only then.
  errno = 0;
  if (std::fputs(answer.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    pm_fatal_errno("error writing to standard output", errno);
  }
  // The input is closed only now, since building the answer reads frames from it.
  close_input(input);
  pm_exit(exit_image_written);
}

}  // namespace planejoin
