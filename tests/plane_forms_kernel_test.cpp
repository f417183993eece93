// Each vector kernel against the records path on the forms beyond 8-bit
// 4:2:0: 4:2:2 and 4:4:4 chroma for every 8-bit conversion, and the deep
// conversions (samples of 9 to 16 bits, components of 8 to 16, both the
// 32-bit form and the 16-bit-lane one of 8-bit images) in every chroma
// layout. The 4:2:0 8-bit arithmetic is held over every input in
// row_pair_kernels_test.cpp; here random rows, a quarter of their samples
// at the depth's extremes, at every width that meets every tail length.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/sinks/pack_pixels.hpp"
#include "lib/stages/row_pair.hpp"
#include "tests/path_param.hpp"

using namespace planejoin;

namespace {

// The rows of one row pair of a form, each exactly as long as it needs be,
// so a kernel that reads past one trips the sanitizers. Samples of `bits`
// bits take `bytes` bytes: deep conversions take two, 8-bit samples
// included.
struct form_rows {
  form_rows(chroma_layout layout,
            std::size_t bytes,
            int bits,
            std::int32_t columns)
      : layout(layout), bytes(bytes), bits(bits) {
    const auto width = static_cast<std::size_t>(columns);
    const std::size_t chroma =
        layout == chroma_layout::yuv444 ? width : (width + 1) / 2;
    for (auto* row : {&luma_top, &luma_bottom}) {
      row->resize(bytes * width);
    }
    for (auto* row : {&u_top, &v_top, &u_bottom, &v_bottom}) {
      row->resize(bytes * chroma);
    }
  }

  void fill(std::mt19937& random) {
    const int largest = (1 << bits) - 1;
    const int step = 1 << (bits - 8);
    const int ends[] = {
        0,          largest,    1 << (bits - 1), 16 * step,
        235 * step, 240 * step, largest - 1,     (1 << (bits - 1)) - 1};
    for (auto* row :
         {&luma_top, &luma_bottom, &u_top, &v_top, &u_bottom, &v_bottom}) {
      for (std::size_t i = 0; i < row->size(); i += bytes) {
        const unsigned draw = random();
        const int sample = draw % 4 == 0
                               ? ends[draw / 4 % 8]
                               : static_cast<int>(draw >> 8) & largest;
        (*row)[i] = static_cast<std::uint8_t>(sample);
        if (bytes == 2) {
          (*row)[i + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
      }
    }
  }

  row_pair_buffers rows() const {
    const bool shared = layout == chroma_layout::yuv420;
    return {luma_top.data(),
            luma_bottom.data(),
            u_top.data(),
            v_top.data(),
            layout,
            shared ? nullptr : u_bottom.data(),
            shared ? nullptr : v_bottom.data()};
  }

  chroma_layout layout;
  std::size_t bytes;
  int bits;
  std::vector<std::uint8_t> luma_top, luma_bottom, u_top, v_top, u_bottom,
      v_bottom;
};

// The records path's bytes, then `spare` marker bytes.
std::vector<std::uint8_t> records_bytes(const form_rows& planes,
                                        std::int32_t columns,
                                        const conversion& how,
                                        bool wide,
                                        std::size_t spare,
                                        bool bottom) {
  std::vector<pixel> top_pixels(static_cast<std::size_t>(columns));
  std::vector<pixel> bottom_pixels(top_pixels.size());
  convert_row_pair_records(planes.rows(), columns, how, top_pixels.data(),
                           bottom_pixels.data());
  const std::vector<pixel>& pixels = bottom ? bottom_pixels : top_pixels;
  std::vector<std::uint8_t> bytes((wide ? 6 : 3) * pixels.size() + spare, 0xA5);
  if (wide) {
    pack_wide_pixels(pixels.data(), pixels.size(), bytes.data());
  } else {
    pack_pixels(pixels.data(), pixels.size(), bytes.data());
  }
  return bytes;
}

struct tested_conversion {
  conversion how;
  int sample_bits;
  std::string name;
};

std::vector<tested_conversion> conversions_tested() {
  std::vector<tested_conversion> all;
  for (const auto& matrix : conversion_table.of) {
    for (const conversion& how : matrix) {
      all.push_back({how, 8,
                     "8-bit matrix " +
                         std::to_string(static_cast<int>(how.matrix)) +
                         (how.studio_range ? " studio" : " full")});
    }
  }
  for (const matrix_standard& m : matrix_standards) {
    for (const bool studio : {false, true}) {
      for (const int in : {8, 9, 10, 12, 14, 16}) {
        for (const int out : {8, 9, 10, 12, 16}) {
          if (in == 8 && out == 8) {
            continue;
          }
          all.push_back({conversion_at_depth(m.matrix, studio, in, out), in,
                         std::string(m.name) +
                             (studio ? " studio " : " full ") +
                             std::to_string(in) + " to " + std::to_string(out) +
                             " bits"});
        }
      }
    }
  }
  return all;
}

const char* layout_name(chroma_layout layout) {
  switch (layout) {
    case chroma_layout::yuv420:
      return "4:2:0";
    case chroma_layout::yuv422:
      return "4:2:2";
    case chroma_layout::yuv444:
      return "4:4:4";
  }
  return "?";
}

using PlaneFormsKernel = OnEachPath;

TEST_P(PlaneFormsKernel, MatchesTheRecordsPathInEveryLayoutAndWidth) {
  std::mt19937 random(20261215);
  constexpr std::size_t spare = 64;
  long mismatches = 0;
  for (const tested_conversion& t : conversions_tested()) {
    const auto* wide_numbers = std::get_if<deep_numbers>(&t.how.numbers);
    const bool wide = wide_numbers != nullptr && wide_numbers->output_bits > 8;
    const bool deep = t.how.kind() == conversion_kind::deep ||
                      t.how.kind() == conversion_kind::deep_bytes;
    for (const chroma_layout layout :
         {chroma_layout::yuv420, chroma_layout::yuv422,
          chroma_layout::yuv444}) {
      if (!deep && layout == chroma_layout::yuv420) {
        continue;  // row_pair_kernels_test.cpp
      }
      for (std::int32_t columns = 1; columns <= 130; ++columns) {
        form_rows planes(layout, deep ? 2 : 1, t.sample_bits, columns);
        planes.fill(random);
        const std::vector<std::uint8_t> expected_top =
            records_bytes(planes, columns, t.how, wide, spare, false);
        const std::vector<std::uint8_t> expected_bottom =
            records_bytes(planes, columns, t.how, wide, spare, true);
        std::vector<std::uint8_t> top(expected_top.size(), 0xA5);
        std::vector<std::uint8_t> bottom(expected_bottom.size(), 0xA5);
        path().kernel(planes.rows(), columns, t.how, top.data(), bottom.data());
        if ((top != expected_top || bottom != expected_bottom) &&
            ++mismatches <= 5) {
          ADD_FAILURE() << t.name << ", " << layout_name(layout) << ", width "
                        << columns;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Every pair of a 10-bit luma and chroma sample, the other chroma sample
// at its extremes and centre, in every layout: the pixels of a row of
// 2^20 take each (Y, C) once (blocks of 4:2:0 and 4:2:2 a chroma sample
// each). Where a deep form folds the chroma centre into its biases,
// shifts or joins halves of its sums, a slip shows at particular values,
// which random rows can miss.
TEST_P(PlaneFormsKernel, EveryTenBitLumaAndChromaPairMatchesTheRecordsPath) {
  constexpr std::int32_t columns = 1 << 20;
  const struct {
    conversion how;
    const char* name;
  } forms[] = {
      {conversion_at_depth(colour_matrix::bt709, true, 10, 10),
       "bt709 studio to 10 bits"},
      {conversion_at_depth(colour_matrix::bt601, true, 10, 12),
       "bt601 studio to 12 bits"},
      {conversion_at_depth(colour_matrix::bt2020, false, 10, 16),
       "bt2020 full to 16 bits"},
  };
  const auto two_bytes = [](std::vector<std::uint8_t>& row, std::size_t i,
                            int sample) {
    row[2 * i] = static_cast<std::uint8_t>(sample);
    row[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  };
  std::vector<std::uint8_t> luma(2 * columns);
  std::vector<std::uint8_t> swept(2 * columns);   // a sample a pixel
  std::vector<std::uint8_t> swept_half(columns);  // a sample a block
  std::vector<std::uint8_t> fixed(2 * columns);
  for (std::size_t i = 0; i < columns; ++i) {
    two_bytes(luma, i, static_cast<int>(i % 1024));
    two_bytes(swept, i, static_cast<int>(i / 1024));
  }
  for (std::size_t j = 0; j < columns / 2; ++j) {
    two_bytes(swept_half, j, static_cast<int>(j / 512));
  }
  long mismatches = 0;
  std::vector<pixel> top_pixels(columns);
  std::vector<pixel> bottom_pixels(columns);
  for (const auto& form : forms) {
    const int out_bits = std::get<deep_numbers>(form.how.numbers).output_bits;
    const std::size_t bytes = (out_bits > 8 ? 6u : 3u) * columns;
    for (const bool sweep_u : {true, false}) {
      for (const int other : {0, 511, 1023}) {
        for (std::size_t i = 0; i < columns; ++i) {
          two_bytes(fixed, i, other);
        }
        const std::uint8_t* u = sweep_u ? swept.data() : fixed.data();
        const std::uint8_t* v = sweep_u ? fixed.data() : swept.data();
        convert_row_pair_records(
            {luma.data(), luma.data(), u, v, chroma_layout::yuv444, u, v},
            columns, form.how, top_pixels.data(), bottom_pixels.data());
        std::vector<std::uint8_t> expected(bytes);
        (out_bits > 8 ? pack_wide_pixels : pack_pixels)(
            top_pixels.data(), top_pixels.size(), expected.data());
        for (const chroma_layout layout :
             {chroma_layout::yuv420, chroma_layout::yuv422,
              chroma_layout::yuv444}) {
          const bool full = layout == chroma_layout::yuv444;
          const std::uint8_t* lu = full || !sweep_u ? u : swept_half.data();
          const std::uint8_t* lv = full || sweep_u ? v : swept_half.data();
          const bool shared = layout == chroma_layout::yuv420;
          std::vector<std::uint8_t> top(bytes, 0xA5);
          std::vector<std::uint8_t> bottom(bytes, 0xA5);
          path().kernel({luma.data(), luma.data(), lu, lv, layout,
                         shared ? nullptr : lu, shared ? nullptr : lv},
                        columns, form.how, top.data(), bottom.data());
          if ((top != expected || bottom != expected) && ++mismatches <= 5) {
            ADD_FAILURE() << form.name << ", " << layout_name(layout)
                          << (sweep_u ? ", every U with V "
                                      : ", every V with U ")
                          << other;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels,
                         PlaneFormsKernel,
                         testing::ValuesIn(path_names(true)),
                         path_test_name);

}  // namespace
