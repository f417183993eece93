// Every conversion's pipeline joins its stages by their rows' forms: the
// first takes what the planes give, each later one what the one before
// gave (a chroma-row stage's ring feeding the first image-row stage), and
// the last gives what the sink takes.

#include <gtest/gtest.h>

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/stage_table.hpp"
#include "lib/stages/conversion_path.hpp"

using namespace planejoin;

namespace {

TEST(PipelinePlan, EveryConversionJoinsItsStages) {
  for (const conversion_path& path : conversion_paths()) {
    for (const plane_format& format : plane_formats) {
      for (const std::int32_t out : {8, 10, 16}) {
        for (const chroma_filter filter :
             {chroma_filter::nearest, chroma_filter::bilinear}) {
          for (const bool picture : {false, true}) {
            image_form form;
            form.sdr_picture = picture;
            form.chroma = format.chroma;
            form.sample_bits = format.bits;
            form.output_bits = out;
            form.order = format.order;
            form.filter = filter;
            const auto image = geometry_of(7, 5, plane_layout::keep, form);
            ASSERT_TRUE(image.ok());
            const pipeline_plan plan = plan_for(*image, path);
            const std::string what = std::string(path.name) + " " +
                                     format.name + " to " +
                                     std::to_string(out) + " bits" +
                                     (picture ? ", an SDR picture of HDR" : "");
            ASSERT_GE(plan.count, 1) << what;
            const stage& first = plan.first();
            EXPECT_TRUE(first.takes == row_format::plane_rows ||
                        first.takes == row_format::chroma_samples)
                << what;
            for (int i = 0; i < plan.count; ++i) {
              const stage& s = *plan.steps[i];
              ASSERT_NE(plan.steps[i], nullptr) << what;
              const bool callable =
                  (s.rate == stage_rate::row_pair && s.run_pair != nullptr) ||
                  (s.rate == stage_rate::chroma_row &&
                   s.run_chroma != nullptr) ||
                  (s.rate == stage_rate::image_row && s.run_row != nullptr);
              EXPECT_TRUE(callable) << what << ": " << s.name;
              if (i > 0) {
                EXPECT_EQ(s.takes, plan.steps[i - 1]->gives)
                    << what << ": " << s.name;
                // Only the first stage runs once a row pair or a chroma row.
                EXPECT_EQ(s.rate, stage_rate::image_row)
                    << what << ": " << s.name;
              }
            }
            const row_format end = plan.last().gives;
            EXPECT_TRUE(end == row_format::packed ||
                        end == row_format::pixel_records)
                << what;
            // Pixel records come from the records path's nearest chroma
            // alone; the fused kernels run wherever a path has them.
            if (filter == chroma_filter::nearest && path.kernel != nullptr &&
                !picture) {
              EXPECT_STREQ(first.name, "fused_row_pair") << what;
            }
            if (filter == chroma_filter::bilinear) {
              EXPECT_EQ(first.rate, stage_rate::chroma_row) << what;
            }
            // An SDR picture of HDR planes: their signal, its light through
            // the tone map, the picture's bytes.
            if (picture) {
              ASSERT_GE(plan.count, 3) << what;
              EXPECT_EQ(plan.steps[plan.count - 3]->gives,
                        row_format::hdr_signal)
                  << what;
              EXPECT_STREQ(plan.steps[plan.count - 2]->name, "hdr_tone_map")
                  << what;
              EXPECT_STREQ(plan.last().name, "hdr_encode") << what;
            }
          }
        }
      }
    }
  }
}

}  // namespace
