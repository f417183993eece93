#ifndef PLANEJOIN_LIB_SOURCE_INPUT_HPP
#define PLANEJOIN_LIB_SOURCE_INPUT_HPP

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "lib/form/image_geometry.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/source/name_hints.hpp"
#include "lib/source/plane_sizes.hpp"
#include "planejoin/error.hpp"

namespace planejoin {

// The files a conversion reads its planes from: three plane files (pic.Y,
// pic.U, pic.V), or one file that holds them all, raw or as Y4M; each with
// the frame asked for found in it.

// Whether a name says it is one file rather than the base name of three: a
// .yuv or .y4m name in any case, - or /dev/stdin.
bool names_one_file(std::string_view name);

struct plane_file {
  std::string name;  // as messages give it
  std::FILE* stream = nullptr;
  int open_error = 0;
};

// What reading one file keeps between opening it and finding its frames.
struct one_file_reading {
  bool regular = false;
  std::uint64_t length = 0;
  std::uint64_t header_end = 0;  // Y4M: the first FRAME line's offset
  // Pipes: bytes read to look for a header that turned out to be planes.
  std::string pending;
  // Pipes: the stream, and how many frames of it are read.
  std::FILE* pipe = nullptr;
  std::uint64_t frames_read = 0;
  // Y4M pipes: the next frame's FRAME line is read already (by
  // tail_without_frame_in_pipe).
  bool frame_line_read = false;
  // Regular Y4M files: where a frame's FRAME line is known to begin, so
  // the lines before it need not be hopped.
  struct frame_line {
    std::uint64_t frame;
    std::uint64_t at;
  };
  std::optional<frame_line> known_line;
};

// What an open input holds, every part moved as it stands.
struct run_input_parts {
  // Streams at the frame's Y, U and V planes; where the chroma is
  // interleaved, `u` holds it all and `v` has no stream.
  plane_file y, u, v;
  bool one_file = false;
  std::string file_name;  // the one file, as messages name it
  std::string open_name;  // the one file's path (/dev/stdin for -)
  // A lone operand taken for one file only where it is Y4M turned out
  // not to be: the caller refuses it for its operand count.
  bool not_one_file = false;
  bool y4m = false;
  // The plane files' (or the one file's) lengths, where they are regular
  // files: the one file's length is given as the luma's.
  plane_lengths lengths;
  bool lengths_known = false;
  // A frame read whole from a pipe, which the plane streams read from (the
  // same memory for each frame in turn).
  std::uint8_t* frame_memory = nullptr;
  one_file_reading reading;
  // What the files' names say (all of it), what of it the request took,
  // as a line says it ("1280x720 and nv12 from the name
  // clip_1280x720_nv12.yuv"), and what it would have taken but for the
  // files' lengths, as a line says why not; empty where nothing. Y4M
  // files' names are not read.
  name_hints hints;
  name_hints taken;
  std::string from_name;
  std::string name_not_taken;
  // What a name that says PQ or HLG tells a request without --transfer.
  std::string transfer_note;
  const plane_format* form_not_taken = nullptr;  // the form it would read
  // A Y4M header's frame rate (its F tag), where it gives one.
  std::optional<frame_rate> y4m_rate;
};

// An open input. It owns its streams and the memory of a pipe's frame,
// and gives them back when it ends.
struct run_input : run_input_parts {
  run_input() = default;
  run_input(run_input&& other) noexcept;
  run_input& operator=(run_input&& other) noexcept;
  ~run_input();
};

// The size the input's name says, for the hints of sizes that fit.
std::optional<size_in_name> size_in_name_of(const run_input& input);

// Opens the planes the request names. A Y4M file's header settles the
// request's size, form and range (refusing a header that cannot be read,
// or operands that disagree with it). Other files' names give the size
// where the request has none, and the form where it names none, each
// where the files' lengths agree (a lone operand whose name gives a size
// names plane files); what they gave is in the input's `from_name`, to be
// said. Files that cannot be opened fail with their names and reasons.
result<run_input> open_input(conversion_request& request);

// Puts each stream at the request's frame (frame 0 where none is asked
// for): a seek in regular files, reading through in pipes; a pipe's frame
// of a one-file input is then read whole into memory. A frame the files
// hold no byte of fails, saying how many whole frames they hold.
status find_frame(run_input& input,
                  const conversion_request& request,
                  const image_geometry& image);

// Closes every stream, and gives back a pipe's frame.
void close_input(run_input& input);

// For many frames of one input, in turn:

// Whether the frames come through a pipe, to be read in order (otherwise
// each can be found on its own).
bool read_from_pipe(const run_input& input);

// A pipe that is at its end, between frames (one byte is read ahead and
// put back); or its read error.
result<bool> pipe_at_end(run_input& input);

// The same of a Y4M pipe between frames: the warning where what is left
// after frame `frame` - 1 is too few bytes for a frame and begins none;
// nothing where a frame begins (its line is read and kept for find_frame)
// or `frame` is 0; the refusal find_frame gives where what is left could
// hold a frame; or a read error.
result<std::optional<std::string>> tail_without_frame_in_pipe(
    run_input& input,
    const conversion_request& request,
    const image_geometry& image,
    std::uint64_t frame);

// Closes the streams that read a frame read whole from a pipe; the pipe
// stays open, and the frame's memory kept, for the next frame.
void release_frame(run_input& input);

// How many frames regular files hold, a last one they hold part of
// counted; a frame larger than any file can be fails, named so.
result<std::uint64_t> frames_held(run_input& input,
                                  const conversion_request& request,
                                  const image_geometry& image);

// A regular Y4M file's frames in turn, each found as it is reached with
// one read: where the first frame's FRAME line begins; then, given where
// frame `frame`'s line begins, where the next frame's does (the file's
// length where this frame's samples reach it), or nothing where the file
// ends before this frame. A frame that is no frame there (its line cut
// short or no FRAME line, or a size no file can hold) fails as find_frame
// fails for frame `asked` (this one, or one after it that the frames are
// walked to), and so only the frames from it on.
std::uint64_t first_frame_line(const run_input& input);
result<std::optional<std::uint64_t>> next_frame_line(
    run_input& input,
    const conversion_request& request,
    const image_geometry& image,
    std::uint64_t frame,
    std::uint64_t line,
    std::uint64_t asked);

// Where the bytes at `line`, after frame `frame` - 1 of a regular Y4M file,
// are too few for a frame and begin none (no whole FRAME line there), the
// warning that says so: a run of the frames to the end takes the frames
// before them as the file's, as it takes a short last frame. Nothing where
// they begin a frame, could hold one, or `frame` is 0.
result<std::optional<std::string>> tail_without_frame(
    run_input& input,
    const conversion_request& request,
    const image_geometry& image,
    std::uint64_t frame,
    std::uint64_t line);

// Tells find_frame where frame `frame`'s FRAME line begins, for it to hop
// from there (a process of one frame, given it by the run of them all).
void frame_line_known(run_input& input, std::uint64_t frame, std::uint64_t at);

// "frame 300 is past the end of clip.yuv, which holds 300 whole frames of
// ...": as the conversion says when `frame` is past the `frames` held.
std::string frame_past_the_end(const run_input& input,
                               std::uint64_t frame,
                               std::uint64_t frames,
                               const conversion_request& request,
                               const image_geometry& image);

// The files' name for messages: "pic.Y, pic.U and pic.V", or "clip.yuv".
std::string files_text(const run_input& input);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_INPUT_HPP
