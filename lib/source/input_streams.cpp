// Reading the input's streams and files: lines, bytes, and their errors.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "lib/source/input_parts.hpp"
#include "lib/source/y4m_header.hpp"

namespace planejoin {

error refused(std::string reason) {
  return {failure_kind::refused, std::move(reason)};
}

error read_failed(const std::string& name, int errnum) {
  // An errnum of 0 is worded as EIO, so the message of a failure never reads as no error at all.
  return refused(name +
                 ": read error: " + std::strerror(errnum != 0 ? errnum : EIO));
}

status check_read(std::FILE* stream, const std::string& name, int errnum) {
  if (std::ferror(stream)) {
    return read_failed(name, errnum);
  }
  return {};
}

result<std::optional<std::string>> read_line(std::FILE* stream,
                                             const std::string& name,
                                             std::string line) {
  for (;;) {
    // Cleared so that the errno handed to check_read is not one an earlier call left behind.
    errno = 0;
    const int c = std::getc(stream);
    if (c == EOF) {
      PLANEJOIN_TRY(check_read(stream, name, errno));
      return std::optional<std::string>();
    }
    if (c == '\n') {
      return std::optional<std::string>(std::move(line));
    }
    // Tested after the newline and before the byte is added: a line of exactly y4m_longest_line
    // bytes passes where its newline comes next. The byte that makes a line too long is already
    // taken from the stream.
    if (line.size() == y4m_longest_line) {
      return std::optional<std::string>();
    }
    line += static_cast<char>(c);
  }
}

result<std::optional<std::string>> read_line_at(int fd,
                                                std::uint64_t offset,
                                                const std::string& name) {
  std::string line;
  char piece[256];
  while (line.size() <= y4m_longest_line) {
    // No newline was met so far, so line.size() is also the count of bytes read, and the next
    // piece starts right after them. pread leaves the descriptor's own position alone.
    const ssize_t got = pread(fd, piece, sizeof piece,
                              static_cast<off_t>(offset + line.size()));
    if (got < 0) {
      return read_failed(name, errno);
    }
    if (got == 0) {
      return std::optional<std::string>();
    }
    const std::string_view text(piece, static_cast<std::size_t>(got));
    const std::size_t end = text.find('\n');
    line += text.substr(0, end);
    if (end != std::string_view::npos) {
      // The last piece can carry the line past the limit before its newline, so the length is
      // judged once more.
      return line.size() <= y4m_longest_line ? std::optional(line)
                                             : std::nullopt;
    }
  }
  return std::optional<std::string>();
}

result<std::size_t> read_through(run_input& in,
                                 std::FILE* stream,
                                 const std::string& name,
                                 std::uint8_t* into,
                                 std::size_t bytes) {
  // With 10 bytes pending and 4 asked for, 4 are copied, 6 stay for the next call and fread is
  // asked for none.
  const std::size_t early = std::min(in.reading.pending.size(), bytes);
  std::memcpy(into, in.reading.pending.data(), early);
  in.reading.pending.erase(0, early);
  errno = 0;
  const std::size_t got = std::fread(into + early, 1, bytes - early, stream);
  // fread stops short only at the end or on an error. The end is no failure here: the caller sees
  // it as a smaller count.
  if (got < bytes - early) {
    PLANEJOIN_TRY(check_read(stream, name, errno));
  }
  return early + got;
}

result<std::uint64_t> skip_through(run_input& in,
                                   std::FILE* stream,
                                   const std::string& name,
                                   std::uint64_t bytes) {
  std::uint8_t dropped[64 * 1024];  // on the stack: no state between calls
  std::uint64_t skipped = 0;
  while (skipped < bytes) {
    // The smaller is taken in 64 bits before the cast, so a count too large for size_t is not cut.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes - skipped, sizeof dropped));
    const result<std::size_t> got =
        read_through(in, stream, name, dropped, want);
    if (!got) {
      return got.failure();
    }
    skipped += *got;
    if (*got < want) {
      break;
    }
  }
  return skipped;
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

}  // namespace planejoin
