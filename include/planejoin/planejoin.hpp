#ifndef PLANEJOIN_PLANEJOIN_HPP
#define PLANEJOIN_PLANEJOIN_HPP

// planejoin as a library: raw Y'CbCr planes (three plane files, one file
// of frames, a Y4M file or stream) read frame by frame and converted to
// RGB images: PPM or PNG files and streams, or rows in the caller's
// memory. Every failure comes back as a value (planejoin/error.hpp) with
// the words the program says it in; warnings go to an observer
// (planejoin/observer.hpp) as they arise. Nothing here ends the process or
// keeps state that two readers, in one thread or in two, would share.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// What to read and how to convert it: the program's options by their
// meaning, names as the program takes them (ffprobe's).
struct frame_options {
  // The base name of three plane files (pic for pic.Y, pic.U and pic.V),
  // or one file of planes: a name ending in .yuv or .y4m, a Y4M stream's,
  // or "-" for standard input.
  std::string input;
  bool one_file = false;  // the input is one file whatever its name
  // The frames' size; a Y4M header, or the input's name where the files'
  // lengths agree, gives it where these are left out (and the name the
  // form where pix_fmt is).
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::string pix_fmt;           // "" for yuv420p (or the header's)
  std::optional<bool> keep_odd;  // odd sizes kept whole or cropped
  std::string matrix;            // "" for the classic conversion
  std::optional<bool> studio_range;
  // Chroma interpolated, as players show it, or each block's own.
  std::optional<bool> bilinear;
  std::string chroma_loc;      // "" for left (or the header's)
  std::int32_t out_depth = 0;  // bits a component; 0 follows the samples
  // Read as players show video, as a Y4M input always is: where the
  // options above are left out, studio range (unless a Y4M header says
  // full), BT.709 for frames of 720 rows or more and BT.601 below, and
  // bilinear chroma.
  bool video = false;
  // HDR planes, which nothing but `transfer` says they are: "pq" or "hlg"
  // (or ffprobe's smpte2084, arib-std-b67) makes an SDR picture of them,
  // with the BT.2020 matrix and studio range where the options above say
  // neither; "" (or bt709) converts no transfer. Their primaries (bt2020,
  // p3 or bt709; "" for bt2020), the tone map (bt2390, clip, or none for
  // the HDR still: R'G'B' as it stands, 16 bits, as PNG or rows), the
  // source's peak and the picture's white in cd/m² (1 to 10000), and
  // what the source says of its light: "MAXCLL[,MAXFALL]" and
  // "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" as encoders take them.
  std::string transfer;
  std::string primaries;
  std::string tone_map;
  std::optional<double> peak;
  std::optional<double> sdr_white;
  std::string content_light;
  std::string mastering_display;
};

// Where a converted frame goes.
struct image_target {
  enum class format { ppm, png, rows };
  // ppm and png: into `file` whole or not at all (the name taken as the
  // shell's > takes it: a link followed, a device or FIFO written into, a
  // file without a write bit refused), or into `stream` (closed once the
  // image is in it). rows: the packed rows alone (R, G, B, a byte each, or
  // two most significant first above 8 bits) into `memory`, which holds
  // the reader's image_bytes().
  format kind = format::ppm;
  std::string file;
  std::FILE* stream = nullptr;
  void* memory = nullptr;
  std::size_t memory_bytes = 0;
  // PNG's compression: 0 fast, 1 small, 2 smallest.
  int png_compression = 0;
};

// An input opened for reading, frame by frame: regular files in any
// order, a pipe in its own.
class reader {
 public:
  // Opens the input; what its files' lengths and names say of it (planes
  // of an odd size read whole, a size or form taken from a name such as
  // clip_1280x720_nv12.yuv where the options give none) is told to
  // `watch`.
  static result<reader> open(const frame_options& options, observer& watch);
  static result<reader> open(const frame_options& options);
  reader(reader&& other) noexcept;
  reader& operator=(reader&& other) noexcept;
  ~reader();

  // The image each frame gives: its size, its bits a component, the bytes
  // of its packed rows; and the planes' form by ffprobe's name.
  std::int32_t width() const;
  std::int32_t height() const;
  std::int32_t bits() const;
  std::size_t image_bytes() const;
  const char* pix_fmt() const;
  // Whether the frames come through a pipe, to be read in order.
  bool from_pipe() const;
  // How many frames the files hold (a last one they hold part of
  // counted); for regular files.
  result<std::uint64_t> frames();

  // Frame `frame`, counted from 0, converted into `target`. True where it
  // is whole, false where a plane came short or held samples of another
  // form than given: the image is written, and `watch` was told why. A
  // pipe's frames come in turn: one before the last converted is gone.
  result<bool> convert(std::uint64_t frame,
                       const image_target& target,
                       observer& watch);

 private:
  struct state;
  explicit reader(std::unique_ptr<state> state);
  std::unique_ptr<state> state_;
};

}  // namespace planejoin

#endif  // PLANEJOIN_PLANEJOIN_HPP
