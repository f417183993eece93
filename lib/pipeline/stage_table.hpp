#ifndef PLANEJOIN_LIB_PIPELINE_STAGE_TABLE_HPP
#define PLANEJOIN_LIB_PIPELINE_STAGE_TABLE_HPP

#include <span>

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/stage.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// Every stage a pipeline can be made of.
std::span<const stage> every_stage();

// The stage called `name`, or null.
const stage* find_stage(const char* name);

// The stages of one conversion, in order: from the planes' rows to the
// sink's. A new stage is a row of the table and a place in the choice
// that plan_for makes.
struct pipeline_plan {
  static constexpr int most_steps = 4;
  const stage* steps[most_steps] = {};
  int count = 0;

  const stage& first() const { return *steps[0]; }
  const stage& last() const { return *steps[count - 1]; }
};

// The pipeline of a conversion of `image`'s form on `path`.
pipeline_plan plan_for(const image_geometry& image,
                       const conversion_path& path);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_STAGE_TABLE_HPP
