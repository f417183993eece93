#ifndef PLANEJOIN_LIB_PIPELINE_STAGE_HPP
#define PLANEJOIN_LIB_PIPELINE_STAGE_HPP

#include <cstddef>
#include <cstdint>

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/row_format.hpp"
#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/conversion_path.hpp"
#include "lib/stages/hdr_stages.hpp"
#include "lib/stages/row_pair.hpp"

namespace planejoin {

// One step of a pipeline: the form of the rows it takes and of those it
// gives, and how often it runs:
//
// - once a row pair (`row_pair`): the planes' row pair into the pair's two
//   image rows;
// - once a chroma row (`chroma_row`): each chroma row as it is read into a
//   slot of a ring, which keeps the rows an image row may take from (the
//   one before, its own and the one after where the chroma is halved
//   down);
// - once an image row (`image_row`): the first such stage takes the luma
//   row and the ring's rows around it, each later one the row the stage
//   before gave.
//
// The last stage gives the sink's rows (packed bytes, or pixel records
// that the PPM output packs). Each stage is one function that calls the
// scalar reference on the records path and the path's vector form on the
// others.
enum class stage_rate : std::uint8_t { row_pair, chroma_row, image_row };

// What every stage of one conversion reads alike.
struct stage_context {
  const image_geometry& image;
  const conversion& how;
  const conversion_path& path;
  // The taps of interpolated chroma: across, and down by the image row's
  // place in its pair.
  across_taps across;
  chroma_taps down[2];
  // Room a stage may use for itself (terms_across's scratch).
  std::int32_t* scratch;
  // The path's forms of the HDR stages.
  const hdr_stages* hdr = &hdr_records_stages;
};

struct pair_rows {
  const row_pair_buffers& samples;
  int row_count;  // 2, or 1 for an odd image's last pair
  void* out[2];   // each image row, of the stage's `gives`
};

struct chroma_row {
  const std::uint8_t* u;
  const std::uint8_t* v;
  void* slot;  // of the ring, of the stage's `gives`
};

struct image_row {
  const std::uint8_t* luma;  // the row's own luma samples
  int phase;                 // its place in its pair: 0 or 1
  // The ring's slots of the chroma rows before, at and after the row's
  // own, for the first image-row stage.
  const void* around[3];
  const void* in;  // the row the stage before gave, for a later one
  void* out;
};

struct stage {
  const char* name;
  stage_rate rate;
  row_format takes;
  row_format gives;
  // The one of these the rate calls.
  void (*run_pair)(const stage_context& context, const pair_rows& rows);
  void (*run_chroma)(const stage_context& context, const chroma_row& row);
  void (*run_row)(const stage_context& context, const image_row& row);
  // The bytes of room of its own it needs (stage_context::scratch), where
  // it needs any.
  std::size_t (*scratch_bytes)(const image_geometry& image) = nullptr;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_STAGE_HPP
