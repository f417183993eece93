#include "lib/source/input_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/program_name.hpp"
#include "app/run_end.hpp"
#include "lib/source/y4m_header.hpp"
#include "lib/support/message_text.hpp"
#include "lib/support/storage.hpp"

namespace {

// --- opening ---------------------------------------------------------------

[[noreturn]] void refuse(const std::string& reason) {
  pm_message("%s", reason.c_str());
  pm_exit(exit_failure);
}

std::optional<std::uint64_t> regular_length(std::FILE* stream) {
  struct stat status;
  if (stream == nullptr || fstat(fileno(stream), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

std::FILE* open_reading(const std::string& name, int& error) {
  errno = 0;
  std::FILE* stream = std::fopen(name.c_str(), "rb");
  error = stream == nullptr ? (errno != 0 ? errno : EIO) : 0;
  return stream;
}

// Whether `name` exists as a file.
bool exists(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0;
}

// The plane files that could not be opened, each by name, a hint where the
// base name looks like a file name or the files have lower-case suffixes,
// and last the summary of the failure.
[[noreturn]] void report_open_failure(const char* base,
                                      const plane_file* const planes[3]) {
  int last_error = 0;
  for (int p = 0; p < 3; ++p) {
    if (planes[p]->stream == nullptr) {
      pm_message("%s: %s", planes[p]->name.c_str(),
                 std::strerror(planes[p]->open_error));
      last_error = planes[p]->open_error;
    }
  }
  const std::string stem = base;
  const std::size_t length = stem.size();
  const bool suffixed = length >= 2 && base[length - 2] == '.';
  if (suffixed && std::strchr("yuv", base[length - 1]) != nullptr) {
    pm_message(
        "'%s': the plane files' suffixes are upper case: rename %.*s.y, "
        "%.*s.u and %.*s.v to .Y, .U and .V, and give the base name '%.*s'",
        base, static_cast<int>(length - 2), base, static_cast<int>(length - 2),
        base, static_cast<int>(length - 2), base, static_cast<int>(length - 2),
        base);
  } else if (suffixed && std::strchr("YUV", base[length - 1]) != nullptr) {
    pm_message(
        "'%s': give the base name without the .%c, as in '%.*s'; .Y, .U and "
        ".V are added to it",
        base, base[length - 1], static_cast<int>(length - 2), base);
  } else if (exists(stem + ".y") || exists(stem + ".u") ||
             exists(stem + ".v")) {
    pm_message(
        "the plane files' suffixes are upper case: rename %s.y, %s.u and "
        "%s.v to %s.Y, %s.U and %s.V",
        base, base, base, base, base, base);
  } else if (struct stat named; stat(base, &named) == 0) {
    pm_message(
        "'%s' names an existing file: give the base name that .Y, .U and .V "
        "are added to (pic for pic.Y, pic.U and pic.V)%s",
        base,
        S_ISREG(named.st_mode)
            ? ", or --one-file before it where it holds all three planes"
            : "");
  }
  errno = last_error;
  std::perror("error opening input files");
  pm_exit(exit_failure);
}

// A read that failed, not one that found the end, ends the run: what a
// frame is made of cannot be told without the bytes.
[[noreturn]] void read_failed(const std::string& name, int error) {
  refuse(name + ": read error: " + std::strerror(error != 0 ? error : EIO));
}

void check_read(std::FILE* stream, const std::string& name) {
  const int error = errno;
  if (std::ferror(stream)) {
    read_failed(name, error);
  }
}

// Reads a line of at most y4m_longest_line bytes from a stream, without
// its newline; empty when the stream ends or the line is longer.
std::optional<std::string> read_line(std::FILE* stream,
                                     const std::string& name,
                                     std::string line = {}) {
  for (;;) {
    errno = 0;
    const int c = std::getc(stream);
    if (c == EOF) {
      check_read(stream, name);
      return std::nullopt;
    }
    if (c == '\n') {
      return line;
    }
    if (line.size() == y4m_longest_line) {
      return std::nullopt;
    }
    line += static_cast<char>(c);
  }
}

// A line at `offset` of a regular file, the same way.
std::optional<std::string> read_line_at(int fd,
                                        std::uint64_t offset,
                                        const std::string& name) {
  std::string line;
  char piece[256];
  while (line.size() <= y4m_longest_line) {
    const ssize_t got = pread(fd, piece, sizeof piece,
                              static_cast<off_t>(offset + line.size()));
    if (got < 0) {
      read_failed(name, errno);
    }
    if (got == 0) {
      return std::nullopt;
    }
    const std::string_view text(piece, static_cast<std::size_t>(got));
    const std::size_t end = text.find('\n');
    line += text.substr(0, end);
    if (end != std::string_view::npos) {
      return line.size() <= y4m_longest_line ? std::optional(line)
                                             : std::nullopt;
    }
  }
  return std::nullopt;
}

// Takes a Y4M header into the decision: its size (the operands, where
// given, must agree), form (--pix-fmt, where given, too) and range (where
// the command line gives none).
void take_y4m_header(run_decision& d,
                     const std::string& name,
                     const std::string& line) {
  const y4m_reading reading = read_y4m_header(line);
  if (!reading.stream) {
    refuse(name + ": " + reading.fault);
  }
  const y4m_stream& s = *reading.stream;
  if (d.width_text != nullptr &&
      (d.width.value != s.width || d.height.value != s.height ||
       d.width.fault != dimension_fault::none ||
       d.height.fault != dimension_fault::none)) {
    refuse(quoted(std::string(d.width_text) + " " + d.height_text) + ": " +
           name + " is a Y4M file of " + size_text(s.width, s.height) +
           " frames, as its header says; give that size, or none");
  }
  if (d.format_argument != nullptr && d.format != s.format) {
    refuse(quoted(d.format_argument) + ": " + name + " is a Y4M file of " +
           s.format->name + " frames, as its header says; leave --pix-fmt out");
  }
  d.width = {dimension_fault::none, s.width};
  d.height = {dimension_fault::none, s.height};
  // Y4M keeps odd sizes whole, chroma rounded up.
  d.layout = plane_layout::keep;
  // Without XCOLORRANGE a stream is studio range, as video tools and
  // players read it.
  settle_conversion(d, *s.format, s.studio_range.value_or(true), s.siting);
}

}  // namespace

// --- the one file ----------------------------------------------------------

namespace {

// Opens the one file; false, with nothing said, where the decision takes it
// for one file only if it turns out to be Y4M and it cannot be opened or
// is not.
bool open_one_file(run_input& in, run_decision& d) {
  in.one_file = true;
  // - is standard input, which each plane's stream opens anew (regular
  // files are read from three places at once) as /dev/stdin.
  const bool standard_input = std::strcmp(d.base, "-") == 0;
  in.file_name = standard_input ? "standard input" : d.base;
  in.open_name = standard_input ? "/dev/stdin" : d.base;
  int error = 0;
  std::FILE* stream = open_reading(in.open_name, error);
  if (stream == nullptr && d.one_file_if_y4m) {
    return false;
  }
  if (stream == nullptr) {
    pm_message("%s: %s", in.file_name.c_str(), std::strerror(error));
    errno = error;
    std::perror("error opening input file");
    pm_exit(exit_failure);
  }
  in.y.stream = stream;
  const std::optional<std::uint64_t> length = regular_length(stream);
  in.reading.regular = length.has_value();
  std::optional<std::string> header;
  bool signed_y4m = false;
  if (in.reading.regular) {
    // Read with offsets from here on; the planes' streams read unbuffered.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    in.reading.length = *length;
    in.lengths.y = *length;
    in.lengths_known = true;
    char start[y4m_signature.size()];
    const ssize_t got = pread(fileno(stream), start, sizeof start, 0);
    if (got < 0) {
      read_failed(in.file_name, errno);
    }
    signed_y4m = got == static_cast<ssize_t>(sizeof start) &&
                 std::string_view(start, sizeof start) == y4m_signature;
    if (signed_y4m) {
      header = read_line_at(fileno(stream), 0, in.file_name);
    }
  } else {
    char start[y4m_signature.size()];
    errno = 0;
    const std::size_t got = std::fread(start, 1, sizeof start, stream);
    if (got < sizeof start) {
      check_read(stream, in.file_name);
    }
    in.reading.pending.assign(start, got);
    signed_y4m = in.reading.pending == y4m_signature;
    if (signed_y4m) {
      header = read_line(stream, in.file_name, in.reading.pending);
      in.reading.pending.clear();
    }
  }
  if (signed_y4m) {
    if (!header) {
      refuse(in.file_name + ": the Y4M header has no end of line in its " +
             "first " + std::to_string(y4m_longest_line) + " bytes");
    }
    in.y4m = true;
    in.reading.header_end = header->size() + 1;
    take_y4m_header(d, in.file_name, *header);
    return true;
  }
  if (d.one_file_if_y4m) {
    std::fclose(stream);
    in.y.stream = nullptr;
    return false;
  }
  if (ends_with_any_case(in.file_name, ".y4m")) {
    refuse(in.file_name +
           " does not begin with 'YUV4MPEG2 ', as a Y4M file does; for raw "
           "planes give --one-file before its name");
  }
  if (d.width_text == nullptr) {
    refuse(in.file_name +
           " holds raw planes (no YUV4MPEG2 header): give its width and "
           "height after it, as in " +
           pm_progname() + " " + in.file_name + " 1920 1080");
  }
  return true;
}

// Fills `into` with up to `bytes` from a pipe, the pending bytes first.
std::size_t read_through(run_input& in,
                         std::FILE* stream,
                         const std::string& name,
                         std::uint8_t* into,
                         std::size_t bytes) {
  const std::size_t early = std::min(in.reading.pending.size(), bytes);
  std::memcpy(into, in.reading.pending.data(), early);
  in.reading.pending.erase(0, early);
  errno = 0;
  const std::size_t got = std::fread(into + early, 1, bytes - early, stream);
  if (got < bytes - early) {
    check_read(stream, name);
  }
  return early + got;
}

// Reads and drops `bytes` of a pipe; how many there were.
std::uint64_t skip_through(run_input& in,
                           std::FILE* stream,
                           const std::string& name,
                           std::uint64_t bytes) {
  static std::uint8_t dropped[64 * 1024];
  std::uint64_t skipped = 0;
  while (skipped < bytes) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes - skipped, sizeof dropped));
    const std::size_t got = read_through(in, stream, name, dropped, want);
    skipped += got;
    if (got < want) {
      break;
    }
  }
  return skipped;
}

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
                              const run_decision& d,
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

[[noreturn]] void past_the_end(const std::string& files,
                               bool plural,
                               std::uint64_t frame,
                               std::uint64_t whole,
                               const run_decision& d,
                               const image_geometry& image) {
  refuse(past_the_end_text(files, plural, frame, whole, d, image));
}

// The frame's Y, U and V planes, or Y and the interleaved chroma, as
// offsets from the frame's first sample.
struct plane_offsets {
  std::uint64_t at[3];
  int count;
};
plane_offsets offsets_in_frame(const image_geometry& image) {
  if (image.form.order != chroma_order::planar) {
    return {{0, image.luma_bytes, 0}, 2};
  }
  return {{0, image.luma_bytes, image.luma_bytes + image.chroma_bytes}, 3};
}

std::string plane_label(const run_input& in,
                        std::uint64_t frame,
                        const char* plane) {
  return in.file_name + " (frame " + std::to_string(frame) + ", " + plane + ")";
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

// A regular Y4M file's frame `k` begins at `at` with something other than
// its FRAME line.
[[noreturn]] void no_frame_line(const run_input& in,
                                std::uint64_t k,
                                std::uint64_t at,
                                const run_decision& d,
                                const image_geometry& image) {
  refuse(in.file_name + ": frame " + std::to_string(k) +
         " does not begin with a FRAME line (at byte " + std::to_string(at) +
         "); the file is no Y4M file of " +
         size_text(image.columns, image.rows) + " " + d.format->name +
         " frames");
}

// The length of frame `k`'s FRAME line at `at` in a regular Y4M file, or
// nothing where the file ends inside it; another line is refused.
std::optional<std::size_t> frame_line_at(const run_input& in,
                                         std::uint64_t k,
                                         std::uint64_t at,
                                         const run_decision& d,
                                         const image_geometry& image) {
  const std::optional<std::string> line =
      read_line_at(fileno(in.y.stream), at, in.file_name);
  if (!line) {
    return std::nullopt;
  }
  if (!is_y4m_frame_line(*line)) {
    no_frame_line(in, k, at, d, image);
  }
  return line->size();
}

// A regular one file: where frame `frame`'s samples begin, after hopping
// over the FRAME lines of a Y4M file.
std::uint64_t frame_start_in_file(const run_input& in,
                                  const run_decision& d,
                                  const image_geometry& image,
                                  std::uint64_t frame_bytes,
                                  std::uint64_t frame) {
  const std::uint64_t length = in.reading.length;
  if (!in.y4m) {
    if (frame_bytes > 0 &&
        (frame > length / frame_bytes || frame * frame_bytes >= length)) {
      past_the_end(in.file_name, false, frame, length / frame_bytes, d, image);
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
      past_the_end(in.file_name, false, frame, k, d, image);
    }
    const std::optional<std::size_t> line = frame_line_at(in, k, at, d, image);
    if (!line) {
      if (k > 0) {
        // The last frame ends inside its FRAME line: not a frame at all.
        past_the_end(in.file_name, false, frame, k, d, image);
      }
      no_frame_line(in, k, at, d, image);
    }
    const std::uint64_t samples = at + *line + 1;
    if (k == frame) {
      return samples;
    }
    if (length - std::min(length, samples) < frame_bytes) {
      past_the_end(in.file_name, false, frame, k, d, image);
    }
    at = samples + frame_bytes;
  }
}

// Two chroma planes, or one of twice the samples. A frame too large to
// count its bytes in 64 bits is too large for any machine's memory.
std::uint64_t bytes_of_frame(const run_decision& d,
                             const image_geometry& image) {
  std::uint64_t frame_bytes = 0;
  if (image.chroma_bytes > UINT64_MAX / 2 ||
      __builtin_add_overflow(image.luma_bytes, 2 * image.chroma_bytes,
                             &frame_bytes)) {
    pm_fatal("out of memory (a frame of %dx%d %s takes more than 2^64 bytes)",
             image.columns, image.rows, d.format->name);
  }
  return frame_bytes;
}

void find_frame_in_one_file(run_input& in,
                            const run_decision& d,
                            const image_geometry& image) {
  const std::uint64_t frame = d.frame.value_or(0);
  const plane_offsets planes = offsets_in_frame(image);
  const std::uint64_t frame_bytes = bytes_of_frame(d, image);
  name_one_file_planes(in, frame, image);
  plane_file* files[3] = {&in.y, &in.u, &in.v};
  if (in.reading.regular) {
    const std::uint64_t start =
        frame_start_in_file(in, d, image, frame_bytes, frame);
    struct stat first;
    if (fstat(fileno(in.y.stream), &first) != 0) {
      refuse(in.file_name + ": " + std::strerror(errno));
    }
    for (int p = 0; p < planes.count; ++p) {
      if (p > 0) {
        // Each plane through a stream of its own, the file opened again.
        int error = 0;
        files[p]->stream = open_reading(in.open_name, error);
        struct stat again;
        if (files[p]->stream != nullptr &&
            fstat(fileno(files[p]->stream), &again) != 0) {
          error = errno;
        }
        if (error != 0) {
          refuse(in.file_name + ": " + std::strerror(error));
        }
        if (again.st_ino != first.st_ino || again.st_dev != first.st_dev) {
          refuse(in.file_name + " was replaced while it was read");
        }
        std::setvbuf(files[p]->stream, nullptr, _IONBF, 0);
      }
      if (fseeko(files[p]->stream, static_cast<off_t>(start + planes.at[p]),
                 SEEK_SET) != 0) {
        refuse(in.file_name + ": " + std::strerror(errno));
      }
    }
    return;
  }
  // A pipe: read through the frames before, then this frame whole, for its
  // planes to be read side by side from memory.
  if (in.reading.pipe == nullptr) {
    in.reading.pipe = in.y.stream;
  }
  std::FILE* pipe = in.reading.pipe;
  for (std::uint64_t k = in.reading.frames_read;; ++k) {
    if (in.y4m) {
      const std::optional<std::string> line = read_line(pipe, in.file_name);
      if (!line) {
        past_the_end(in.file_name, false, frame, k, d, image);
      }
      if (!is_y4m_frame_line(*line)) {
        refuse(in.file_name + ": frame " + std::to_string(k) +
               " does not begin with a FRAME line; the stream is no Y4M "
               "stream of " +
               size_text(image.columns, image.rows) + " " + d.format->name +
               " frames");
      }
    }
    if (k == frame) {
      break;
    }
    if (skip_through(in, pipe, in.file_name, frame_bytes) < frame_bytes) {
      past_the_end(in.file_name, false, frame, k, d, image);
    }
  }
  if (frame_bytes > SIZE_MAX) {
    pm_fatal("out of memory (a frame of %llu bytes)",
             static_cast<unsigned long long>(frame_bytes));
  }
  // One buffer for every frame of the pipe: frames of one size, read in
  // turn, in the same memory.
  if (in.frame_memory == nullptr) {
    pm_check_available(frame_bytes);
    in.frame_memory = static_cast<std::uint8_t*>(
        pm_allocate(static_cast<std::size_t>(frame_bytes), 1));
  }
  std::uint8_t* const samples = in.frame_memory;
  const std::size_t got = read_through(in, pipe, in.file_name, samples,
                                       static_cast<std::size_t>(frame_bytes));
  if (got == 0 && frame_bytes > 0 && !in.y4m) {
    past_the_end(in.file_name, false, frame, frame, d, image);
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
      pm_fatal_errno("error reading the frame from memory", errno);
    }
    if (to == from) {
      std::fgetc(files[p]->stream);
    }
  }
}

}  // namespace

// --- plane files -----------------------------------------------------------

namespace {

// Whether `name` is a regular file that begins with the Y4M signature.
bool regular_y4m_file(const char* name) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) {
    return false;
  }
  struct stat status;
  char start[y4m_signature.size()];
  const bool y4m =
      fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
      std::string_view(start, sizeof start) == y4m_signature;
  close(fd);
  return y4m;
}

bool open_one_file(run_input& in, run_decision& d);

void open_plane_files(run_input& in, run_decision& d) {
  const std::string base = d.base;
  in.y.name = base + ".Y";
  in.u.name = base + ".U";
  in.v.name = base + ".V";
  // All three opens are tried before any is judged.
  for (plane_file* plane : {&in.u, &in.v, &in.y}) {
    plane->stream = open_reading(plane->name, plane->open_error);
    if (plane->stream != nullptr) {
      // The conversion reads in large blocks of its own, straight from the
      // file: a stream buffer would only add a copy.
      std::setvbuf(plane->stream, nullptr, _IONBF, 0);
    }
  }
  if (in.u.stream == nullptr || in.v.stream == nullptr ||
      in.y.stream == nullptr) {
    // No plane files, but a Y4M file of that name: it says what it is.
    if (regular_y4m_file(d.base)) {
      for (plane_file* plane : {&in.u, &in.v, &in.y}) {
        if (plane->stream != nullptr) {
          std::fclose(plane->stream);
        }
        *plane = plane_file{};
      }
      d.one_file = true;
      open_one_file(in, d);
      return;
    }
    const plane_file* const in_open_order[3] = {&in.u, &in.v, &in.y};
    report_open_failure(d.base, in_open_order);
  }
  in.lengths = {regular_length(in.y.stream), regular_length(in.u.stream),
                regular_length(in.v.stream)};
  in.lengths_known = in.lengths.y && in.lengths.u && in.lengths.v;
}

// Split plane files that hold many frames: each put at the frame's plane.
void find_frame_in_plane_files(run_input& in,
                               const run_decision& d,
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
      // Past the end, reads find the end at once.
      const bool placed =
          fits ? fseeko(files[p]->stream, static_cast<off_t>(before),
                        SEEK_SET) == 0
               : fseeko(files[p]->stream, 0, SEEK_END) == 0;
      if (!placed) {
        refuse(files[p]->name + ": " + std::strerror(errno));
      }
    } else {
      held =
          fits ? skip_through(in, files[p]->stream, files[p]->name, before) : 0;
      if (held == before) {
        // Whether the frame itself has a byte: one read ahead, put back.
        errno = 0;
        const int c = std::fgetc(files[p]->stream);
        if (c == EOF) {
          check_read(files[p]->stream, files[p]->name);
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
    past_the_end(in.y.name + ", " + in.u.name + " and " + in.v.name, true,
                 frame, whole == UINT64_MAX ? 0 : whole, d, image);
  }
}

}  // namespace

run_input open_input(run_decision& decision) {
  run_input in;
  if (decision.one_file) {
    in.not_one_file = !open_one_file(in, decision);
  } else {
    open_plane_files(in, decision);
  }
  return in;
}

void find_frame(run_input& input,
                const run_decision& decision,
                const image_geometry& image) {
  if (input.one_file) {
    find_frame_in_one_file(input, decision, image);
  } else if (decision.frame) {
    find_frame_in_plane_files(input, decision, image);
  }
}

void release_frame(run_input& input) {
  for (plane_file* plane : {&input.y, &input.u, &input.v}) {
    if (plane->stream != nullptr && plane->stream != input.reading.pipe) {
      std::fclose(plane->stream);
    }
    plane->stream = nullptr;
  }
}

void close_input(run_input& input) {
  release_frame(input);
  pm_free(input.frame_memory);
  input.frame_memory = nullptr;
  if (input.reading.pipe != nullptr) {
    std::fclose(input.reading.pipe);
    input.reading.pipe = nullptr;
  }
}

bool read_from_pipe(const run_input& input) {
  return input.one_file ? !input.reading.regular : !input.lengths_known;
}

bool pipe_at_end(run_input& input) {
  std::FILE* pipe =
      input.reading.pipe != nullptr ? input.reading.pipe : input.y.stream;
  if (!input.reading.pending.empty()) {
    return false;
  }
  errno = 0;
  const int c = std::fgetc(pipe);
  if (c == EOF) {
    check_read(pipe, input.file_name);
    return true;
  }
  std::ungetc(c, pipe);
  return false;
}

std::uint64_t frames_held(run_input& input,
                          const run_decision& d,
                          const image_geometry& image) {
  if (!input.one_file) {
    // Split plane files: as many frames as the luma file has any byte of.
    const std::uint64_t luma = image.luma_bytes;
    return luma == 0 ? 1 : (*input.lengths.y + luma - 1) / luma;
  }
  const std::uint64_t frame_bytes = bytes_of_frame(d, image);
  const std::uint64_t length = input.reading.length;
  if (!input.y4m) {
    return frame_bytes == 0 ? 1 : (length + frame_bytes - 1) / frame_bytes;
  }
  // Y4M: the FRAME lines, hopped over; a frame whose line is whole counts.
  std::uint64_t at = input.reading.header_end;
  std::uint64_t frames = 0;
  while (at < length) {
    const std::optional<std::size_t> line =
        frame_line_at(input, frames, at, d, image);
    if (!line) {
      break;
    }
    ++frames;
    at += *line + 1 + frame_bytes;
  }
  return frames;
}

std::uint64_t next_frame_line(run_input& input,
                              const run_decision& d,
                              const image_geometry& image,
                              std::optional<std::uint64_t> line) {
  if (!line) {
    return input.reading.header_end;
  }
  const std::optional<std::string> text =
      read_line_at(fileno(input.y.stream), *line, input.file_name);
  if (!text) {
    return input.reading.length;
  }
  return *line + text->size() + 1 + bytes_of_frame(d, image);
}

void frame_line_known(run_input& input, std::uint64_t frame, std::uint64_t at) {
  input.reading.known_line = one_file_reading::frame_line{frame, at};
}

std::string frame_past_the_end(const run_input& input,
                               std::uint64_t frame,
                               std::uint64_t frames,
                               const run_decision& d,
                               const image_geometry& image) {
  return past_the_end_text(files_text(input), !input.one_file, frame, frames, d,
                           image);
}

std::string files_text(const run_input& input) {
  if (input.one_file) {
    return input.file_name;
  }
  return input.y.name + ", " + input.u.name + " and " + input.v.name;
}
