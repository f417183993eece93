#ifndef PLANEJOIN_LIB_PIPELINE_CONVERT_PLANES_HPP
#define PLANEJOIN_LIB_PIPELINE_CONVERT_PLANES_HPP

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/band_workers.hpp"
#include "lib/pipeline/stage.hpp"
#include "lib/pipeline/stage_table.hpp"
#include "lib/sinks/ppm_sink.hpp"
#include "lib/source/plane_reader.hpp"
#include "lib/source/read_ahead.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/conversion_path.hpp"
#include "lib/stages/row_pair.hpp"
#include "planejoin/error.hpp"

namespace planejoin {

// What each plane file failed to deliver during a run.
struct plane_read_report {
  plane_shortfall y;
  plane_shortfall u;
  plane_shortfall v;
};

// What the plane readers saw, for the rules that name mix-ups of form and
// size: the first bytes of each plane as its file gave them
// (plane_reader::first_bytes; where the chroma is interleaved, `u` holds
// them and `v` is empty), and the luma's last row pair as it was converted.
struct planes_seen {
  std::span<const std::uint8_t> y;
  std::span<const std::uint8_t> u;
  std::span<const std::uint8_t> v;
  std::span<const std::uint8_t> y_end;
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
// before any of the image is written, so a conversion that cannot have it
// writes nothing: the three plane readers, the output sink, and the rows
// its pipeline keeps between stages. It is made for one path, which the
// pipeline's stages then run on.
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

  // The image's one way out, for its header before the rows. (Into a
  // caller's memory instead, where output().into_memory() says so before
  // reserve().)
  ppm_sink& output() { return sink_; }

  // What the readers saw, once convert_planes has read the planes; valid
  // while the workspace lasts.
  planes_seen samples_seen() const {
    return {y_.first_bytes(), u_.first_bytes(), v_.first_bytes(),
            y_.last_unit()};
  }

 private:
  struct release {
    void operator()(void* storage) const;
  };
  using owned = std::unique_ptr<std::uint8_t, release>;

  friend result<plane_read_report> convert_planes(conversion_workspace&,
                                                  std::FILE*,
                                                  std::FILE*,
                                                  std::FILE*,
                                                  const conversion&);

  // A pipeline that begins with a row-pair stage, and one that begins by
  // keeping chroma rows in a ring.
  result<plane_read_report> run_pairs(std::FILE* y_plane,
                                      std::FILE* u_plane,
                                      std::FILE* v_plane,
                                      const stage_context& context);
  result<plane_read_report> run_rows(std::FILE* y_plane,
                                     std::FILE* u_plane,
                                     std::FILE* v_plane,
                                     const stage_context& context);

  // Bands of rows shared among threads (an SDR picture of HDR planes,
  // whose stages cost most): each of a band's row pairs (nearest chroma)
  // or image rows (interpolated) converted by whichever side takes it,
  // into rows of its own and its place in the sink's room for the band.
  result<plane_read_report> run_pair_bands(std::FILE* y_plane,
                                           std::FILE* u_plane,
                                           std::FILE* v_plane,
                                           const stage_context& context);
  result<plane_read_report> run_row_bands(std::FILE* y_plane,
                                          std::FILE* u_plane,
                                          std::FILE* v_plane,
                                          const stage_context& context);
  // What both take turns with: band `which` (0 or 1) filled, its `items`
  // posted to the threads, and meanwhile the band before it, converted by
  // then, put into the sink; false where the sink has failed (the threads
  // done). After the last band, finish_bands waits for it and puts it in.
  struct held_band {
    int which = 0;
    std::size_t bytes = 0;  // none before the first band
  };
  bool hand_on_band(void (*convert)(void* job, int side, int item),
                    void* job,
                    int items,
                    int which,
                    std::size_t bytes,
                    held_band& held);
  result<plane_read_report> finish_bands(const held_band& held);

  // The image-row stages from `first` on, for the image row `phase` of a
  // pair (its luma at `luma`), the first of them taking the ring's slots
  // `around` or the row `in`; the last puts the row into the sink, or into
  // `to` where given. A side of a band keeps its rows between stages at
  // `rows` (between(), otherwise).
  void run_image_row(int first,
                     const std::uint8_t* luma,
                     int phase,
                     const void* const around[3],
                     const void* in,
                     const stage_context& context,
                     std::uint8_t* rows = nullptr,
                     std::uint8_t* to = nullptr);
  // A row of the sink's form into it.
  void put_row(const void* row);

  // The next unit of chroma rows, U and V apart.
  void next_chroma(std::FILE* u_plane,
                   std::FILE* v_plane,
                   const std::uint8_t*& u,
                   const std::uint8_t*& v);
  // The row pair as the conversion takes it: 8-bit samples of a deep
  // conversion widened to two bytes first.
  row_pair_buffers rows_for_conversion(const row_pair_buffers& rows,
                                       int row_count);

  // The readers' blocks read by `ahead`'s thread, where the workspace was
  // made to and the thread starts.
  void start_reading_ahead(read_ahead& ahead,
                           std::FILE* y_plane,
                           std::FILE* u_plane,
                           std::FILE* v_plane);

  // The ring's slot `slot`, and the row kept after image-row stage `step`
  // (or the pair stage's row `phase`).
  std::uint8_t* slot(int slot);
  std::uint8_t* between(int step, int phase = 0);
  // What bands take: two bands' samples (row pairs, or luma rows) and
  // image rows; and the samples and image rows of band `which` (0 or 1).
  std::size_t band_samples_bytes() const;
  std::size_t band_input_bytes() const;
  std::size_t band_output_bytes() const;
  std::uint8_t* band_input(int which);
  std::uint8_t* band_output(int which);

  int reader_blocks_;  // each plane reader's ring
  image_geometry image_;
  const conversion_path& path_;
  pipeline_plan plan_;
  // Where the image goes in bands: its items (row pairs, or image rows) a
  // band and the sides that share them; no items where it goes row by row.
  struct band_setting {
    int items = 0;
    int sides = 1;
  };
  band_setting band_;
  static band_setting band_setting_of(const image_geometry& image,
                                      const pipeline_plan& plan);
  // A band's work, an item a row pair (nearest chroma) or an image row;
  // two bands, the one converted and the one filled meanwhile, kept from
  // the start, as nothing is asked for once the image has begun.
  struct band_item {
    row_pair_buffers samples;  // a row pair's, or the luma row alone
    int row_count = 2;         // of a pair
    int phase = 0;             // of an image row
    const void* around[3] = {};
    std::uint8_t* out = nullptr;  // in the band's image rows
  };
  static constexpr int most_band_items = 16;
  struct band_job {
    conversion_workspace* workspace = nullptr;
    const stage_context* context = nullptr;
    band_item items[most_band_items];
  };
  band_job band_jobs_[2];
  plane_reader y_;
  plane_reader u_;
  plane_reader v_;
  ppm_sink sink_;
  std::size_t slot_bytes_ = 0;  // of the chroma ring
  std::size_t between_offsets_[pipeline_plan::most_steps][2] = {};
  owned ring_;
  owned between_;
  owned scratch_;
  owned widened_;
  owned split_;  // interleaved chroma, U and V apart
  // A band's samples (row pairs, or luma rows and the chroma ring's terms)
  // and each side's rows between stages.
  std::size_t between_bytes_ = 0;  // one side's
  std::size_t band_slots_ = 0;     // of the chroma ring, banded
  owned band_samples_;
  std::unique_ptr<band_workers> workers_;
};

// Reads the planes two image rows at a time (where the chroma is interleaved,
// `u_plane` holds it all and `v_plane` is not read), converts them as `how`
// says through the workspace's pipeline on its path, and writes every row
// of the image to the workspace's sink (the header is already there). Short or
// unreadable planes do not shorten the image: their last samples repeat (black
// before the first), and the report says what was missing. What is converted
// may still be in the sink when it returns; pm_close hands it on. A write that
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

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_CONVERT_PLANES_HPP
