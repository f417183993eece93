// Opening an input: three plane files, or one file of raw planes or Y4M,
// a regular file or a pipe.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <string_view>

#include "lib/source/input_parts.hpp"
#include "lib/source/y4m_header.hpp"
#include "lib/support/message_text.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

// Whether `name` exists as a file.
bool exists(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0;
}

// The plane files that could not be opened, each by name, a hint where the
// base name looks like a file name or the files have lower-case suffixes,
// and last the summary of the failure in the system's own form.
error open_failure(const char* base, const plane_file* const planes[3]) {
  std::optional<error> failure;
  const auto say = [&failure](std::string line) {
    if (failure) {
      failure->then(std::move(line));
    } else {
      failure.emplace(failure_kind::refused, std::move(line));
    }
  };
  int last_error = 0;
  for (int p = 0; p < 3; ++p) {
    if (planes[p]->stream == nullptr) {
      say(planes[p]->name + ": " + std::strerror(planes[p]->open_error));
      last_error = planes[p]->open_error;
    }
  }
  if (base == nullptr) {
    failure->then(
        std::string("error opening input files: ") + std::strerror(last_error),
        true);
    return *failure;
  }
  const std::string stem = base;
  const std::size_t length = stem.size();
  const bool suffixed = length >= 2 && base[length - 2] == '.';
  const std::string bare = stem.substr(0, suffixed ? length - 2 : length);
  if (suffixed && std::strchr("yuv", base[length - 1]) != nullptr) {
    say("'" + stem + "': the plane files' suffixes are upper case: rename " +
        bare + ".y, " + bare + ".u and " + bare + ".v to .Y, .U and .V, " +
        "and give the base name '" + bare + "'");
  } else if (suffixed && std::strchr("YUV", base[length - 1]) != nullptr) {
    say("'" + stem + "': give the base name without the ." + base[length - 1] +
        ", as in '" + bare + "'; .Y, .U and .V are added " + "to it");
  } else if (exists(stem + ".y") || exists(stem + ".u") ||
             exists(stem + ".v")) {
    say("the plane files' suffixes are upper case: rename " + stem + ".y, " +
        stem + ".u and " + stem + ".v to " + stem + ".Y, " + stem + ".U and " +
        stem + ".V");
  } else if (struct stat named; stat(base, &named) == 0) {
    say("'" + stem +
        "' names an existing file: give the base name that .Y, .U and .V "
        "are added to (pic for pic.Y, pic.U and pic.V)" +
        (S_ISREG(named.st_mode)
             ? ", or --one-file before it where it holds all three planes"
             : ""));
  }
  failure->then(
      std::string("error opening input files: ") + std::strerror(last_error),
      true);
  return *failure;
}

// Takes a Y4M header into the request: its size (the operands, where
// given, must agree), form (--pix-fmt, where given, too), range and
// siting (where the command line gives none), and that it is video.
status take_y4m_header(run_input& in,
                       conversion_request& d,
                       const std::string& name,
                       const std::string& line) {
  const y4m_reading reading = read_y4m_header(line);
  if (!reading.stream) {
    return refused(name + ": " + reading.fault);
  }
  const y4m_stream& s = *reading.stream;
  if (d.width_text != nullptr &&
      (d.width.value != s.width || d.height.value != s.height ||
       d.width.fault != dimension_fault::none ||
       d.height.fault != dimension_fault::none)) {
    return refused(quoted(std::string(d.width_text) + " " + d.height_text) +
                   ": " + name + " is a Y4M file of " +
                   size_text(s.width, s.height) +
                   " frames, as its header says; give that size, or none");
  }
  if (d.format_argument != nullptr && d.format != s.format) {
    return refused(quoted(d.format_argument) + ": " + name +
                   " is a Y4M file of " + s.format->name +
                   " frames, as its header says; leave --pix-fmt out");
  }
  d.width = {dimension_fault::none, s.width};
  d.height = {dimension_fault::none, s.height};
  if (s.rate_denominator != 0) {
    const std::int64_t common = std::gcd(s.rate_numerator, s.rate_denominator);
    in.y4m_rate =
        frame_rate{s.rate_numerator / common, s.rate_denominator / common};
  }
  // Y4M keeps odd sizes whole, chroma rounded up.
  d.layout = plane_layout::keep;
  // Y4M is video: without XCOLORRANGE a stream is studio range, and the
  // matrix and chroma are a player's, where the command line does not say.
  d.video = true;
  settle_conversion(d, *s.format, s.studio_range, s.siting);
  return {};
}

// Opens the one file; false, with nothing said, where the request takes it
// for one file only if it turns out to be Y4M and it cannot be opened or
// is not.
result<bool> open_one_file(run_input& in, conversion_request& d) {
  in.one_file = true;
  // - is standard input, which each plane's stream opens anew (regular
  // files are read from three places at once) as /dev/stdin.
  const bool standard_input = std::strcmp(d.base, "-") == 0;
  in.file_name = standard_input ? "standard input" : d.base;
  in.open_name = standard_input ? "/dev/stdin" : d.base;
  int open_error = 0;
  std::FILE* stream = open_reading(in.open_name, open_error);
  if (stream == nullptr && d.one_file_if_y4m) {
    return false;
  }
  if (stream == nullptr) {
    return refused(in.file_name + ": " + std::strerror(open_error))
        .then(std::string("error opening input file: ") +
                  std::strerror(open_error),
              true);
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
      return read_failed(in.file_name, errno);
    }
    signed_y4m = got == static_cast<ssize_t>(sizeof start) &&
                 std::string_view(start, sizeof start) == y4m_signature;
    if (signed_y4m) {
      result<std::optional<std::string>> line =
          read_line_at(fileno(stream), 0, in.file_name);
      if (!line) {
        return line.take_failure();
      }
      header = *line;
    }
  } else {
    char start[y4m_signature.size()];
    errno = 0;
    const std::size_t got = std::fread(start, 1, sizeof start, stream);
    if (got < sizeof start) {
      PLANEJOIN_TRY(check_read(stream, in.file_name, errno));
    }
    in.reading.pending.assign(start, got);
    signed_y4m = in.reading.pending == y4m_signature;
    if (signed_y4m) {
      result<std::optional<std::string>> line =
          read_line(stream, in.file_name, in.reading.pending);
      if (!line) {
        return line.take_failure();
      }
      header = *line;
      in.reading.pending.clear();
    }
  }
  if (signed_y4m) {
    if (!header) {
      return refused(in.file_name +
                     ": the Y4M header has no end of line in its first " +
                     std::to_string(y4m_longest_line) + " bytes");
    }
    in.y4m = true;
    in.reading.header_end = header->size() + 1;
    PLANEJOIN_TRY(take_y4m_header(in, d, in.file_name, *header));
    return true;
  }
  if (d.one_file_if_y4m) {
    std::fclose(stream);
    in.y.stream = nullptr;
    return false;
  }
  if (ends_with_any_case(in.file_name, ".y4m")) {
    return refused(in.file_name +
                   " does not begin with 'YUV4MPEG2 ', as a Y4M file does; "
                   "for raw planes give --one-file before its name");
  }
  take_name_hints(in, d);
  if (d.width_text == nullptr && in.from_name.empty()) {
    return refuse_without_size(in, d);
  }
  return true;
}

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

status open_plane_files(run_input& in, conversion_request& d) {
  const bool named = d.plane_names[0] != nullptr;
  const std::string base = d.base;
  in.y.name = named ? d.plane_names[0] : base + ".Y";
  in.u.name = named ? d.plane_names[1] : base + ".U";
  in.v.name = named ? d.plane_names[2] : base + ".V";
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
    const plane_file* const in_open_order[3] = {&in.u, &in.v, &in.y};
    if (named) {
      // Names of their own: no base name to hint at.
      return open_failure(nullptr, in_open_order);
    }
    // No plane files, but a Y4M file of that name: it says what it is.
    if (regular_y4m_file(d.base)) {
      for (plane_file* plane : {&in.u, &in.v, &in.y}) {
        if (plane->stream != nullptr) {
          std::fclose(plane->stream);
        }
        *plane = plane_file{};
      }
      d.one_file = true;
      result<bool> opened = open_one_file(in, d);
      if (!opened) {
        return opened.take_failure();
      }
      return {};
    }
    return open_failure(d.base, in_open_order);
  }
  in.lengths = {regular_length(in.y.stream), regular_length(in.u.stream),
                regular_length(in.v.stream)};
  in.lengths_known = in.lengths.y && in.lengths.u && in.lengths.v;
  take_name_hints(in, d);
  return {};
}

}  // namespace

run_input::run_input(run_input&& other) noexcept {
  *this = std::move(other);
}

run_input& run_input::operator=(run_input&& other) noexcept {
  if (this != &other) {
    close_input(*this);
    static_cast<run_input_parts&>(*this) = std::move(other);
    // The other gives up what it owned.
    other.y.stream = other.u.stream = other.v.stream = nullptr;
    other.frame_memory = nullptr;
    other.reading.pipe = nullptr;
  }
  return *this;
}

run_input::~run_input() {
  close_input(*this);
}

result<run_input> open_input(conversion_request& request) {
  run_input in;
  if (request.one_file) {
    result<bool> opened = open_one_file(in, request);
    if (!opened) {
      return opened.take_failure();
    }
    in.not_one_file = !*opened;
    // A lone operand that is no Y4M file, whose name says the size: the
    // base name of plane files (clips/pic_1280x720 for pic_1280x720.Y).
    if (in.not_one_file && read_name_hints(request.base).size) {
      in = run_input{};
      request.one_file = false;
      request.one_file_if_y4m = false;
      PLANEJOIN_TRY(open_plane_files(in, request));
      if (!in.one_file && in.from_name.empty()) {
        return refuse_without_size(in, request);
      }
    }
  } else {
    PLANEJOIN_TRY(open_plane_files(in, request));
  }
  return in;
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

std::string files_text(const run_input& input) {
  if (input.one_file) {
    return input.file_name;
  }
  return input.y.name + ", " + input.u.name + " and " + input.v.name;
}

}  // namespace planejoin
