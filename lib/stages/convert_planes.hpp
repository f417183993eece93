#ifndef PLANEJOIN_LIB_STAGES_CONVERT_PLANES_HPP
#define PLANEJOIN_LIB_STAGES_CONVERT_PLANES_HPP

#include <cstdint>
#include <cstdio>
#include <memory>

#include "lib/form/image_geometry.hpp"
#include "lib/sinks/pixel.hpp"
#include "lib/sinks/ppm_sink.hpp"
#include "lib/source/plane_reader.hpp"
#include "lib/source/read_ahead.hpp"
#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/conversion_path.hpp"
#include "lib/stages/row_pair.hpp"

// What each plane file failed to deliver during a run.
struct plane_read_report {
  plane_shortfall y;
  plane_shortfall u;
  plane_shortfall v;
};

// Planes are read in blocks of about 64 KiB of luma and a quarter of that
// of each chroma plane (the same row pairs): few system calls, blocks that
// stay in the cache beside the output's, and a tall image's memory close to
// a short one's. bench/whole_process.py measures the effect of a change.
inline constexpr std::size_t luma_read_block = std::size_t{64} * 1024;
inline constexpr std::size_t chroma_read_block = luma_read_block / 4;

// How the planes' blocks are read: on a thread of their own, ahead of the
// conversion, where the processors and the image make that pay (more than
// one processor, a luma plane of read_ahead_least_luma bytes or more) or
// wherever a thread starts, or in turn. Every way gives the same image and
// report.
enum class plane_reading { ahead_where_it_pays, ahead, in_turn };
inline constexpr std::uint64_t read_ahead_least_luma =
    std::uint64_t{3840} * 2160;

// Everything one conversion holds in memory, obtained at once by reserve()
// before any of the image is written, so a run that cannot have it writes
// nothing: the
// three plane readers, the output sink, and on the records path the two
// rows of pixel records. It is made for one path, which the row-pair loop
// then runs.
class conversion_workspace {
 public:
  conversion_workspace(
      const image_geometry& image,
      const conversion_path& path,
      std::FILE* out,
      plane_reading reading = plane_reading::ahead_where_it_pays);
  conversion_workspace(const conversion_workspace&) = delete;
  conversion_workspace& operator=(const conversion_workspace&) = delete;

  // The storage, checked against the memory the system has.
  status reserve();

  // The image's one way out, for its header before the rows.
  ppm_sink& output() { return sink_; }

 private:
  struct row_release {
    void operator()(void* row) const;
  };
  friend result<plane_read_report> convert_planes(conversion_workspace&,
                                                  std::FILE*,
                                                  std::FILE*,
                                                  std::FILE*,
                                                  const conversion&);
  // Writes the converted pair: both rows, or the upper alone where the
  // image's last pair has one row.
  using pair_writer = void (*)(conversion_workspace& w,
                               const row_pair_buffers& rows,
                               int row_count,
                               const conversion& how);
  static void write_records(conversion_workspace& w,
                            const row_pair_buffers& rows,
                            int row_count,
                            const conversion& how);
  static void write_packed(conversion_workspace& w,
                           const row_pair_buffers& rows,
                           int row_count,
                           const conversion& how);

  // The readers' blocks read by `ahead`'s thread, where the workspace was
  // made to and the thread starts.
  void start_reading_ahead(read_ahead& ahead,
                           std::FILE* y_plane,
                           std::FILE* u_plane,
                           std::FILE* v_plane);

  // One row pair's chroma pairs apart, into the split rows, U and V.
  void split_chroma(const std::uint8_t* pairs,
                    const std::uint8_t*& u,
                    const std::uint8_t*& v);

  // The interpolation's row loop, whichever stages run it: chroma rows
  // kept in slots as they are read, image rows made from the slots around
  // them.
  template <class Keep, class Convert>
  result<plane_read_report> interpolate_rows(std::FILE* y_plane,
                                             std::FILE* u_plane,
                                             std::FILE* v_plane,
                                             Keep&& keep,
                                             Convert&& convert);

  // Interpolated chroma: the rows of terms of the chroma rows an image row
  // may take from (three in a ring where the chroma is halved down, the
  // pair's two otherwise), and room for a chroma row's own terms.
  friend result<plane_read_report> convert_interpolated(conversion_workspace&,
                                                        std::FILE*,
                                                        std::FILE*,
                                                        std::FILE*,
                                                        const deep_numbers&);
  term_row term_slot(int slot);
  std::size_t term_row_length() const;

  // Interpolated 8-bit samples: a ring of copies of the chroma rows an
  // image row may take from (U, plane 0, and V), and the mixed-down rows.
  friend result<plane_read_report> convert_interpolated_bytes(
      conversion_workspace&,
      std::FILE*,
      std::FILE*,
      std::FILE*,
      const deep_byte_numbers&);
  std::uint8_t* sample_slot(int slot, int plane);

  // The row pair as the conversion takes it: 8-bit samples of a deep
  // conversion widened to two bytes first.
  row_pair_buffers rows_for_conversion(const row_pair_buffers& rows,
                                       int row_count);

  int reader_blocks_;  // each plane reader's ring
  image_geometry image_;
  const conversion_path& path_;
  pair_writer write_pair_;
  plane_reader y_;
  plane_reader u_;
  plane_reader v_;
  ppm_sink sink_;
  std::unique_ptr<pixel, row_release> pixels_top_;
  std::unique_ptr<pixel, row_release> pixels_bottom_;
  std::unique_ptr<std::uint8_t, row_release> widened_;
  std::unique_ptr<std::uint8_t, row_release> split_;  // interleaved chroma
  std::unique_ptr<std::int32_t, row_release> terms_;
  std::unique_ptr<std::int32_t, row_release> term_scratch_;
  std::unique_ptr<std::uint8_t, row_release> sample_ring_;
  std::unique_ptr<std::int16_t, row_release> mixed_;
};

// Reads the planes two image rows at a time (where the chroma is interleaved,
// `u_plane` holds it all and `v_plane` is not read), converts them as `how`
// says on the workspace's path, and writes every row of the image to the
// workspace's sink (the header is already there). Short or unreadable
// planes do not shorten the image: their last samples repeat (black before
// the first), and the report says what was missing. What is converted may
// still be in the sink when it returns; pm_close hands it on. A write that
// fails stops the conversion with its failure.
result<plane_read_report> convert_planes(conversion_workspace& workspace,
                                         std::FILE* y_plane,
                                         std::FILE* u_plane,
                                         std::FILE* v_plane,
                                         const conversion& how);

// The whole of it for a caller that needs nothing between: a workspace made
// and reserved, the planes converted into `out` and what the sink holds
// handed on; `out` is left open.
result<plane_read_report> convert_planes_into(
    std::FILE* out,
    const image_geometry& image,
    const conversion_path& path,
    std::FILE* y_plane,
    std::FILE* u_plane,
    std::FILE* v_plane,
    const conversion& how,
    plane_reading reading = plane_reading::ahead_where_it_pays);

#endif  // PLANEJOIN_LIB_STAGES_CONVERT_PLANES_HPP
