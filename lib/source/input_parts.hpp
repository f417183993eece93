#ifndef PLANEJOIN_LIB_SOURCE_INPUT_PARTS_HPP
#define PLANEJOIN_LIB_SOURCE_INPUT_PARTS_HPP

// What the input's files share: reading lines and bytes of streams and
// files, and the words of the failures they meet. For the input's own
// sources only.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "lib/source/input.hpp"

namespace planejoin {

// A failure that refuses the input.
error refused(std::string reason);

// "<name>: read error: <reason>": a read that failed, not one that found
// the end: what a frame is made of cannot be told without the bytes.
error read_failed(const std::string& name, int errnum);

// The read error of `stream`, where it has one (`errnum` the errno the
// read left).
status check_read(std::FILE* stream, const std::string& name, int errnum);

// A line of at most y4m_longest_line bytes from a stream, without its
// newline, `line` the bytes of it read already; nothing when the stream
// ends or the line is longer.
result<std::optional<std::string>> read_line(std::FILE* stream,
                                             const std::string& name,
                                             std::string line = {});

// A line at `offset` of a regular file, the same way.
result<std::optional<std::string>> read_line_at(int fd,
                                                std::uint64_t offset,
                                                const std::string& name);

// Fills `into` with up to `bytes` from a pipe, the input's pending bytes
// first; how many it gave.
result<std::size_t> read_through(run_input& in,
                                 std::FILE* stream,
                                 const std::string& name,
                                 std::uint8_t* into,
                                 std::size_t bytes);

// Reads and drops `bytes` of a pipe; how many there were.
result<std::uint64_t> skip_through(run_input& in,
                                   std::FILE* stream,
                                   const std::string& name,
                                   std::uint64_t bytes);

// The failure of a frame past the end of `files`, which hold `whole`
// frames.
error past_the_end(const std::string& files,
                   bool plural,
                   std::uint64_t frame,
                   std::uint64_t whole,
                   const conversion_request& request,
                   const image_geometry& image);

// Two chroma planes, or one of twice the samples: the bytes of a frame, or
// the failure of one too large to count them in 64 bits, which is too
// large for any machine's memory.
result<std::uint64_t> bytes_of_frame(const conversion_request& request,
                                     const image_geometry& image);

// The length of a regular file's stream; nothing for pipes and devices.
std::optional<std::uint64_t> regular_length(std::FILE* stream);

// The file opened for reading, or null with `error` set.
std::FILE* open_reading(const std::string& name, int& error);

// What the input's names give the request where it does not say (the
// size, the form), where the files' lengths agree; what was taken, or
// would have been but for the lengths, said in the input. Nothing of a
// Y4M file's.
void take_name_hints(run_input& in, conversion_request& request);

// The refusal of raw planes of no size: give it, as in an example of the
// size the name says or one the files fit, where the name's would not.
error refuse_without_size(const run_input& in,
                          const conversion_request& request);

// A regular one file and split plane files: each stream put at frame
// `frame` (of the request) in them.
status find_frame_in_regular_file(run_input& in,
                                  const conversion_request& request,
                                  const image_geometry& image,
                                  std::uint64_t frame_bytes);
status find_frame_in_plane_files(run_input& in,
                                 const conversion_request& request,
                                 const image_geometry& image);

// A pipe: the frames before read through, then this frame whole, for its
// planes to be read side by side from memory.
status find_frame_in_pipe(run_input& in,
                          const conversion_request& request,
                          const image_geometry& image,
                          std::uint64_t frame_bytes);

// The frame's Y, U and V planes, or Y and the interleaved chroma, as
// offsets from the frame's first sample.
struct plane_offsets {
  std::uint64_t at[3];
  int count;
};
plane_offsets offsets_in_frame(const image_geometry& image);

// Names the planes of frame `frame` of the one file for messages.
void name_one_file_planes(run_input& in,
                          std::uint64_t frame,
                          const image_geometry& image);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_INPUT_PARTS_HPP
