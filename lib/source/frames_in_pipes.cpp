// Frames of one file that comes through a pipe: read in turn, the frames
// before the one asked for read through, that one read whole into memory
// for its planes to be read side by side.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/source/input_parts.hpp"
#include "lib/source/y4m_header.hpp"
#include "lib/support/message_text.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

error no_frame_line_in_pipe(const run_input& in,
                            std::uint64_t k,
                            const conversion_request& d,
                            const image_geometry& image) {
  return refused(in.file_name + ": frame " + std::to_string(k) +
                 " does not begin with a FRAME line; the stream is no Y4M "
                 "stream of " +
                 size_text(image.columns, image.rows) + " " + d.format->name +
                 " frames");
}

}  // namespace

status find_frame_in_pipe(run_input& in,
                          const conversion_request& d,
                          const image_geometry& image,
                          std::uint64_t frame_bytes) {
  const std::uint64_t frame = d.frame.value_or(0);
  const plane_offsets planes = offsets_in_frame(image);
  plane_file* files[3] = {&in.y, &in.u, &in.v};
  if (in.reading.pipe == nullptr) {
    in.reading.pipe = in.y.stream;
  }
  std::FILE* pipe = in.reading.pipe;
  for (std::uint64_t k = in.reading.frames_read;; ++k) {
    if (in.y4m && in.reading.frame_line_read) {
      in.reading.frame_line_read = false;
    } else if (in.y4m) {
      result<std::optional<std::string>> line = read_line(pipe, in.file_name);
      if (!line) {
        return line.take_failure();
      }
      if (!*line) {
        return past_the_end(in.file_name, false, frame, k, d, image);
      }
      if (!is_y4m_frame_line(**line)) {
        return no_frame_line_in_pipe(in, k, d, image);
      }
    }
    if (k == frame) {
      break;
    }
    const result<std::uint64_t> skipped =
        skip_through(in, pipe, in.file_name, frame_bytes);
    if (!skipped) {
      return skipped.failure();
    }
    if (*skipped < frame_bytes) {
      return past_the_end(in.file_name, false, frame, k, d, image);
    }
  }
  if (frame_bytes > SIZE_MAX) {
    return error(
        failure_kind::memory,
        "out of memory (a frame of " + std::to_string(frame_bytes) + " bytes)");
  }
  // One buffer for every frame of the pipe: frames of one size, read in
  // turn, in the same memory.
  if (in.frame_memory == nullptr) {
    PLANEJOIN_TRY(pm_check_available(frame_bytes));
    PLANEJOIN_TRY(allocate_into(in.frame_memory,
                                static_cast<std::size_t>(frame_bytes), 1));
  }
  std::uint8_t* const samples = in.frame_memory;
  const result<std::size_t> read = read_through(
      in, pipe, in.file_name, samples, static_cast<std::size_t>(frame_bytes));
  if (!read) {
    return read.failure();
  }
  const std::size_t got = *read;
  if (got == 0 && frame_bytes > 0 && !in.y4m) {
    return past_the_end(in.file_name, false, frame, frame, d, image);
  }
  // The pipe stays open (close_input closes it) for a later frame.
  in.reading.frames_read = frame + 1;
  in.y.stream = nullptr;
  for (int p = 0; p < planes.count; ++p) {
    const std::uint64_t end =
        p + 1 < planes.count ? planes.at[p + 1] : frame_bytes;
    const std::uint64_t from = std::min<std::uint64_t>(planes.at[p], got);
    const std::uint64_t to = std::min<std::uint64_t>(end, got);
    // A plane the pipe gave nothing of reads from a stream of one byte
    // that is read here: at its end at once.
    files[p]->stream =
        fmemopen(samples + from, to > from ? to - from : 1, "rb");
    if (files[p]->stream == nullptr) {
      return refused(std::string("error reading the frame from memory: ") +
                     std::strerror(errno != 0 ? errno : EIO));
    }
    if (to == from) {
      std::fgetc(files[p]->stream);
    }
  }
  return {};
}

result<bool> pipe_at_end(run_input& input) {
  std::FILE* pipe =
      input.reading.pipe != nullptr ? input.reading.pipe : input.y.stream;
  if (!input.reading.pending.empty()) {
    return false;
  }
  errno = 0;
  const int c = std::fgetc(pipe);
  if (c == EOF) {
    PLANEJOIN_TRY(check_read(pipe, input.file_name, errno));
    return true;
  }
  std::ungetc(c, pipe);
  return false;
}

result<std::optional<std::string>> tail_without_frame_in_pipe(
    run_input& input,
    const conversion_request& d,
    const image_geometry& image,
    std::uint64_t frame) {
  if (!input.y4m || frame == 0 || input.reading.frame_line_read) {
    return std::optional<std::string>();
  }
  const result<std::uint64_t> bytes = bytes_of_frame(d, image);
  if (!bytes) {
    return bytes.failure();
  }
  if (input.reading.pipe == nullptr) {
    input.reading.pipe = input.y.stream;
  }
  std::FILE* pipe = input.reading.pipe;
  // The next line, as read_line reads it, with the bytes it took.
  std::string line;
  std::uint64_t taken = 0;
  bool whole = false;
  errno = 0;
  for (int c; line.size() < y4m_longest_line && (c = std::getc(pipe)) != EOF;) {
    ++taken;
    if (c == '\n') {
      whole = true;
      break;
    }
    line += static_cast<char>(c);
  }
  if (!whole) {
    PLANEJOIN_TRY(check_read(pipe, input.file_name, errno));
  }
  if (whole && is_y4m_frame_line(line)) {
    input.reading.frame_line_read = true;
    return std::optional<std::string>();
  }
  // Bytes enough for a frame are no mere tail: refused, as find_frame
  // refuses them.
  const std::uint64_t a_frame = *bytes + y4m_shortest_frame_line;
  if (taken < a_frame) {
    const result<std::uint64_t> skipped =
        skip_through(input, pipe, input.file_name, a_frame - taken);
    if (!skipped) {
      return skipped.failure();
    }
    taken += *skipped;
  }
  if (taken >= a_frame) {
    return no_frame_line_in_pipe(input, frame, d, image);
  }
  return std::optional<std::string>(
      input.file_name + ": after frame " + std::to_string(frame - 1) +
      ", what follows is no frame (no whole FRAME line)");
}

}  // namespace planejoin
