// Finding a frame in regular files: raw frames by their size, Y4M frames
// by hopping over their FRAME lines, and split plane files that each hold
// many frames back to back.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/source/input_parts.hpp"
#include "lib/source/y4m_header.hpp"
#include "lib/support/message_text.hpp"

namespace planejoin {

namespace {

std::string frames_text(std::uint64_t frames) {
  if (frames == 0) {
    return "no whole frame";
  }
  const std::string count = std::to_string(frames);
  return count + (frames == 1 ? " whole frame" : " whole frames");
}

std::string past_the_end_text(const std::string& files,
                              bool plural,
                              std::uint64_t frame,
                              std::uint64_t whole,
                              const conversion_request& d,
                              const image_geometry& image) {
  std::string range;
  if (whole == 1) {
    range = " (frame 0)";
  } else if (whole > 1) {
    range = " (0 to " + std::to_string(whole - 1) + ")";
  }
  return "frame " + std::to_string(frame) + " is past the end of " + files +
         (plural ? ", which hold " : ", which holds ") + frames_text(whole) +
         " of " + size_text(image.columns, image.rows) + " " + d.format->name +
         range;
}

std::string plane_label(const run_input& in,
                        std::uint64_t frame,
                        const char* plane) {
  return in.file_name + " (frame " + std::to_string(frame) + ", " + plane + ")";
}

// A regular Y4M file's frame `k` begins at `at` with something other than
// its FRAME line.
error no_frame_line(const run_input& in,
                    std::uint64_t k,
                    std::uint64_t at,
                    const conversion_request& d,
                    const image_geometry& image) {
  return refused(in.file_name + ": frame " + std::to_string(k) +
                 " does not begin with a FRAME line (at byte " +
                 std::to_string(at) + "); the file is no Y4M file of " +
                 size_text(image.columns, image.rows) + " " + d.format->name +
                 " frames");
}

// The length of frame `k`'s FRAME line at `at` in a regular Y4M file, or
// nothing where the file ends inside it; another line is refused.
result<std::optional<std::size_t>> frame_line_at(const run_input& in,
                                                 std::uint64_t k,
                                                 std::uint64_t at,
                                                 const conversion_request& d,
                                                 const image_geometry& image) {
  result<std::optional<std::string>> line =
      read_line_at(fileno(in.y.stream), at, in.file_name);
  if (!line) {
    return line.take_failure();
  }
  if (!*line) {
    return std::optional<std::size_t>();
  }
  if (!is_y4m_frame_line(**line)) {
    return no_frame_line(in, k, at, d, image);
  }
  return std::optional<std::size_t>((*line)->size());
}

// Where the frame after one whose samples begin at `samples` begins: the
// file's length where they reach it, so no sum of sizes wraps.
std::uint64_t after_samples(std::uint64_t samples,
                            std::uint64_t frame_bytes,
                            std::uint64_t length) {
  return samples >= length || frame_bytes >= length - samples
             ? length
             : samples + frame_bytes;
}

// A regular one file: where frame `frame`'s samples begin, after hopping
// over the FRAME lines of a Y4M file.
result<std::uint64_t> frame_start_in_file(const run_input& in,
                                          const conversion_request& d,
                                          const image_geometry& image,
                                          std::uint64_t frame_bytes,
                                          std::uint64_t frame) {
  const std::uint64_t length = in.reading.length;
  if (!in.y4m) {
    if (frame_bytes > 0 &&
        (frame > length / frame_bytes || frame * frame_bytes >= length)) {
      return past_the_end(in.file_name, false, frame, length / frame_bytes, d,
                          image);
    }
    return frame * frame_bytes;
  }
  std::uint64_t at = in.reading.header_end;
  std::uint64_t k = 0;
  if (in.reading.known_line && in.reading.known_line->frame <= frame) {
    k = in.reading.known_line->frame;
    at = in.reading.known_line->at;
  }
  for (;; ++k) {
    if (at >= length) {
      return past_the_end(in.file_name, false, frame, k, d, image);
    }
    result<std::optional<std::size_t>> line =
        frame_line_at(in, k, at, d, image);
    if (!line) {
      return line.take_failure();
    }
    if (!*line) {
      if (k > 0) {
        // The last frame ends inside its FRAME line: not a frame at all.
        return past_the_end(in.file_name, false, frame, k, d, image);
      }
      return no_frame_line(in, k, at, d, image);
    }
    const std::uint64_t samples = at + **line + 1;
    if (k == frame) {
      return samples;
    }
    if (length - std::min(length, samples) < frame_bytes) {
      return past_the_end(in.file_name, false, frame, k, d, image);
    }
    at = samples + frame_bytes;
  }
}

// "clip.y4m: a frame of 1920x1080 yuv420p takes N bytes, more than ...".
error frame_beyond_files(const run_input& in,
                         const conversion_request& d,
                         const image_geometry& image,
                         const std::string& bytes,
                         const char* files) {
  return refused(in.file_name + ": a frame of " +
                 size_text(image.columns, image.rows) + " " + d.format->name +
                 " takes " + bytes + ", more than " + files + " can hold");
}

// The bytes of a frame of a regular one file, which no file holds beyond
// the largest offset a file can have.
result<std::uint64_t> bytes_of_frame_in_file(const run_input& in,
                                             const conversion_request& d,
                                             const image_geometry& image) {
  const std::optional<std::uint64_t> bytes = frame_bytes_of(image);
  if (!bytes) {
    return frame_beyond_files(in, d, image, "more than 2^64 bytes", "any file");
  }
  if (*bytes > static_cast<std::uint64_t>(INT64_MAX)) {
    return frame_beyond_files(in, d, image, std::to_string(*bytes) + " bytes",
                              "any file");
  }
  return *bytes;
}

}  // namespace

error past_the_end(const std::string& files,
                   bool plural,
                   std::uint64_t frame,
                   std::uint64_t whole,
                   const conversion_request& d,
                   const image_geometry& image) {
  return refused(past_the_end_text(files, plural, frame, whole, d, image));
}

result<std::uint64_t> bytes_of_frame(const conversion_request& d,
                                     const image_geometry& image) {
  const std::optional<std::uint64_t> bytes = frame_bytes_of(image);
  if (!bytes) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "out of memory (a frame of %dx%d %s takes more than 2^64 "
                  "bytes)",
                  image.columns, image.rows, d.format->name);
    return error(failure_kind::memory, text);
  }
  return *bytes;
}

plane_offsets offsets_in_frame(const image_geometry& image) {
  if (image.form.order != chroma_order::planar) {
    return {{0, image.luma_bytes, 0}, 2};
  }
  return {{0, image.luma_bytes, image.luma_bytes + image.chroma_bytes}, 3};
}

void name_one_file_planes(run_input& in,
                          std::uint64_t frame,
                          const image_geometry& image) {
  in.y.name = plane_label(in, frame, "Y");
  switch (image.form.order) {
    case chroma_order::planar:
      in.u.name = plane_label(in, frame, "U");
      in.v.name = plane_label(in, frame, "V");
      break;
    case chroma_order::interleaved_uv:
      in.u.name = plane_label(in, frame, "UV");
      break;
    case chroma_order::interleaved_vu:
      in.u.name = plane_label(in, frame, "VU");
      break;
  }
}

status find_frame_in_regular_file(run_input& in,
                                  const conversion_request& d,
                                  const image_geometry& image,
                                  std::uint64_t frame_bytes) {
  const std::uint64_t frame = d.frame.value_or(0);
  const plane_offsets planes = offsets_in_frame(image);
  plane_file* files[3] = {&in.y, &in.u, &in.v};
  const result<std::uint64_t> start =
      frame_start_in_file(in, d, image, frame_bytes, frame);
  if (!start) {
    return start.failure();
  }
  struct stat first;
  if (fstat(fileno(in.y.stream), &first) != 0) {
    return refused(in.file_name + ": " + std::strerror(errno));
  }
  for (int p = 0; p < planes.count; ++p) {
    if (p > 0) {
      // Each plane through a stream of its own, the file opened again.
      int open_error = 0;
      files[p]->stream = open_reading(in.open_name, open_error);
      struct stat again;
      if (files[p]->stream != nullptr &&
          fstat(fileno(files[p]->stream), &again) != 0) {
        open_error = errno;
      }
      if (open_error != 0) {
        return refused(in.file_name + ": " + std::strerror(open_error));
      }
      if (again.st_ino != first.st_ino || again.st_dev != first.st_dev) {
        return refused(in.file_name + " was replaced while it was read");
      }
      std::setvbuf(files[p]->stream, nullptr, _IONBF, 0);
    }
    // A plane past the file's end may lie past the largest offset of any
    // file, or of any on the file's file system, which refuses the seek.
    const std::uint64_t plane = *start + planes.at[p];
    const bool beyond_any = plane > static_cast<std::uint64_t>(INT64_MAX);
    if (beyond_any ||
        fseeko(files[p]->stream, static_cast<off_t>(plane), SEEK_SET) != 0) {
      if (beyond_any || (errno == EINVAL && plane > in.reading.length)) {
        return frame_beyond_files(
            in, d, image, std::to_string(frame_bytes) + " bytes",
            beyond_any ? "any file" : "any file on its file system");
      }
      return refused(in.file_name + ": " + std::strerror(errno));
    }
  }
  return {};
}

status find_frame_in_plane_files(run_input& in,
                                 const conversion_request& d,
                                 const image_geometry& image) {
  const std::uint64_t frame = *d.frame;
  plane_file* files[3] = {&in.y, &in.u, &in.v};
  const std::optional<std::uint64_t>* lengths[3] = {
      &in.lengths.y, &in.lengths.u, &in.lengths.v};
  const std::uint64_t plane_bytes[3] = {image.luma_bytes, image.chroma_bytes,
                                        image.chroma_bytes};
  // Whole frames in the files, the fewest of any.
  std::uint64_t whole = UINT64_MAX;
  bool luma_past = false;
  for (int p = 0; p < 3; ++p) {
    const std::uint64_t bytes = plane_bytes[p];
    std::uint64_t before = 0;  // bytes before the frame's plane
    bool fits = bytes == 0 || frame <= UINT64_MAX / bytes;
    if (fits) {
      before = frame * bytes;
    }
    std::uint64_t held = 0;  // bytes the file holds, as far as known
    if (*lengths[p]) {
      held = **lengths[p];
      // Past the end, reads find the end at once: the stream is put there,
      // as a file system may refuse an offset that far.
      const bool placed =
          fits && before <= held
              ? fseeko(files[p]->stream, static_cast<off_t>(before),
                       SEEK_SET) == 0
              : fseeko(files[p]->stream, 0, SEEK_END) == 0;
      if (!placed) {
        return refused(files[p]->name + ": " + std::strerror(errno));
      }
    } else {
      if (fits) {
        const result<std::uint64_t> skipped =
            skip_through(in, files[p]->stream, files[p]->name, before);
        if (!skipped) {
          return skipped.failure();
        }
        held = *skipped;
      }
      if (held == before) {
        // Whether the frame itself has a byte: one read ahead, put back.
        errno = 0;
        const int c = std::fgetc(files[p]->stream);
        if (c == EOF) {
          PLANEJOIN_TRY(check_read(files[p]->stream, files[p]->name, errno));
        } else {
          std::ungetc(c, files[p]->stream);
          ++held;
        }
      }
    }
    if (bytes > 0) {
      whole = std::min(whole, held / bytes);
      if (p == 0) {
        luma_past = !fits || held <= before;
      }
    }
  }
  if (luma_past) {
    return past_the_end(in.y.name + ", " + in.u.name + " and " + in.v.name,
                        true, frame, whole == UINT64_MAX ? 0 : whole, d, image);
  }
  return {};
}

status find_frame(run_input& input,
                  const conversion_request& d,
                  const image_geometry& image) {
  if (input.one_file) {
    const result<std::uint64_t> frame_bytes =
        input.reading.regular ? bytes_of_frame_in_file(input, d, image)
                              : bytes_of_frame(d, image);
    if (!frame_bytes) {
      return frame_bytes.failure();
    }
    name_one_file_planes(input, d.frame.value_or(0), image);
    if (input.reading.regular) {
      return find_frame_in_regular_file(input, d, image, *frame_bytes);
    }
    return find_frame_in_pipe(input, d, image, *frame_bytes);
  }
  if (d.frame) {
    return find_frame_in_plane_files(input, d, image);
  }
  return {};
}

result<std::uint64_t> frames_held(run_input& input,
                                  const conversion_request& d,
                                  const image_geometry& image) {
  // A last frame held in part counts, the division rounded up without a
  // sum that could wrap.
  const auto frames_in = [](std::uint64_t length, std::uint64_t bytes) {
    return length / bytes + (length % bytes != 0 ? 1 : 0);
  };
  if (!input.one_file) {
    // Split plane files: as many frames as the luma file has any byte of.
    const std::uint64_t luma = image.luma_bytes;
    return luma == 0 ? 1 : frames_in(*input.lengths.y, luma);
  }
  const result<std::uint64_t> bytes = bytes_of_frame_in_file(input, d, image);
  if (!bytes) {
    return bytes.failure();
  }
  const std::uint64_t frame_bytes = *bytes;
  const std::uint64_t length = input.reading.length;
  if (!input.y4m) {
    return frame_bytes == 0 ? 1 : frames_in(length, frame_bytes);
  }
  // Y4M: the FRAME lines, hopped over; a frame whose line is whole counts.
  std::uint64_t at = input.reading.header_end;
  std::uint64_t frames = 0;
  while (at < length) {
    result<std::optional<std::size_t>> line =
        frame_line_at(input, frames, at, d, image);
    if (!line) {
      return line.take_failure();
    }
    if (!*line) {
      break;
    }
    ++frames;
    at = after_samples(at + **line + 1, frame_bytes, length);
  }
  return frames;
}

std::uint64_t first_frame_line(const run_input& input) {
  return input.reading.header_end;
}

result<std::optional<std::uint64_t>> next_frame_line(
    run_input& input,
    const conversion_request& d,
    const image_geometry& image,
    std::uint64_t frame,
    std::uint64_t line,
    std::uint64_t asked) {
  const result<std::uint64_t> bytes = bytes_of_frame_in_file(input, d, image);
  if (!bytes) {
    return bytes.failure();
  }
  const std::uint64_t length = input.reading.length;
  if (line >= length) {
    return std::optional<std::uint64_t>();
  }
  result<std::optional<std::size_t>> text =
      frame_line_at(input, frame, line, d, image);
  if (!text) {
    return text.take_failure();
  }
  if (!*text) {
    // As find_frame finds it: the file ends inside the frame's line.
    if (frame > 0) {
      return past_the_end(input.file_name, false, asked, frame, d, image);
    }
    return no_frame_line(input, frame, line, d, image);
  }
  return std::optional<std::uint64_t>(
      after_samples(line + **text + 1, *bytes, length));
}

result<std::optional<std::string>> tail_without_frame(
    run_input& input,
    const conversion_request& d,
    const image_geometry& image,
    std::uint64_t frame,
    std::uint64_t line) {
  const std::uint64_t length = input.reading.length;
  const result<std::uint64_t> bytes = bytes_of_frame(d, image);
  if (!bytes) {
    return bytes.failure();
  }
  if (frame == 0 || line >= length ||
      length - line >= *bytes + y4m_shortest_frame_line) {
    return std::optional<std::string>();
  }
  const result<std::optional<std::string>> text =
      read_line_at(fileno(input.y.stream), line, input.file_name);
  if (!text) {
    return text.failure();
  }
  if (*text && is_y4m_frame_line(**text)) {
    return std::optional<std::string>();
  }
  const std::uint64_t left = length - line;
  return std::optional<std::string>(
      input.file_name + ": after frame " + std::to_string(frame - 1) +
      ", the " + std::to_string(left) +
      (left == 1 ? " byte from byte " : " bytes from byte ") +
      std::to_string(line) + (left == 1 ? " on is" : " on are") +
      " no frame (no whole FRAME line)");
}

void frame_line_known(run_input& input, std::uint64_t frame, std::uint64_t at) {
  input.reading.known_line = one_file_reading::frame_line{frame, at};
}

std::string frame_past_the_end(const run_input& input,
                               std::uint64_t frame,
                               std::uint64_t frames,
                               const conversion_request& d,
                               const image_geometry& image) {
  return past_the_end_text(files_text(input), !input.one_file, frame, frames, d,
                           image);
}

}  // namespace planejoin
