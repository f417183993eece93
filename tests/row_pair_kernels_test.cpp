#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/sinks/pack_pixels.hpp"
#include "lib/stages/row_pair.hpp"
#include "tests/path_param.hpp"

using namespace planejoin;

namespace {

struct row_pair_storage {
  explicit row_pair_storage(std::size_t width)
      : luma_top(width), luma_bottom(width), chroma_u(width), chroma_v(width) {}
  row_pair_buffers rows() const {
    return {luma_top.data(), luma_bottom.data(), chroma_u.data(),
            chroma_v.data()};
  }
  std::vector<std::uint8_t> luma_top, luma_bottom, chroma_u, chroma_v;
};

// The bytes of the records path (convert_block per block), followed by
// `spare` marker bytes.
void expected_bytes(const row_pair_storage& planes,
                    std::int32_t columns,
                    const conversion& how,
                    std::size_t spare,
                    std::vector<std::uint8_t>& top,
                    std::vector<std::uint8_t>& bottom) {
  std::vector<pixel> pixels_top(static_cast<std::size_t>(columns));
  std::vector<pixel> pixels_bottom(static_cast<std::size_t>(columns));
  convert_row_pair_records(planes.rows(), columns, how, pixels_top.data(),
                           pixels_bottom.data());
  top.assign(3 * pixels_top.size() + spare, 0xA5);
  bottom.assign(3 * pixels_bottom.size() + spare, 0xA5);
  pack_pixels(pixels_top.data(), pixels_top.size(), top.data());
  pack_pixels(pixels_bottom.data(), pixels_bottom.size(), bottom.data());
}

using PackedKernel = OnEachPath;

// Every conversion: the classic one and each standard matrix, in full and
// studio range.
std::vector<const conversion*> every_conversion() {
  std::vector<const conversion*> all;
  for (const auto& matrix : conversion_table.of) {
    for (const conversion& how : matrix) {
      all.push_back(&how);
    }
  }
  return all;
}

std::string name_of(const conversion& how) {
  std::string name = "classic";
  for (const matrix_standard& m : matrix_standards) {
    if (m.matrix == how.matrix) {
      name = m.name;
    }
  }
  return name + (how.studio_range ? " studio range" : " full range");
}

// For every conversion, every (luma, U, V) with the luma at each of the
// four positions of a block, and every V in every lane as U changes,
// against the records path.
TEST_P(PackedKernel, MatchesTheRecordsPathOverEveryInput) {
  constexpr int blocks = 256;
  constexpr int width = 2 * blocks;
  row_pair_storage planes(width);
  std::vector<std::uint8_t> expected_top, expected_bottom;
  std::vector<std::uint8_t> top(3 * width), bottom(3 * width);
  long mismatches = 0;
  for (const conversion* conversion_tested : every_conversion()) {
    const conversion& how = *conversion_tested;
    for (int u = 0; u < 256; ++u) {
      for (int j = 0; j < blocks; ++j) {
        planes.chroma_u[j] = static_cast<std::uint8_t>(u);
        planes.chroma_v[j] = static_cast<std::uint8_t>(j + u);
      }
      for (int shift = 0; shift < 256; ++shift) {
        for (int j = 0; j < blocks; ++j) {
          planes.luma_top[2 * j] = static_cast<std::uint8_t>(shift + j);
          planes.luma_top[2 * j + 1] =
              static_cast<std::uint8_t>(shift + j + 64);
          planes.luma_bottom[2 * j] =
              static_cast<std::uint8_t>(shift + j + 128);
          planes.luma_bottom[2 * j + 1] =
              static_cast<std::uint8_t>(shift + j + 192);
        }
        expected_bytes(planes, width, how, 0, expected_top, expected_bottom);
        path().kernel(planes.rows(), width, how, top.data(), bottom.data());
        if ((top != expected_top || bottom != expected_bottom) &&
            ++mismatches <= 5) {
          ADD_FAILURE() << name_of(how) << ": U " << u << " luma shift "
                        << shift;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Random rows of every width, odd ones included (as the planes of odd sizes
// kept whole have them: the last column takes the chroma of the block it
// begins), so every tail length is met. The rows are exactly as long as
// they need be, so a kernel that reads past them trips the sanitizers and
// valgrind; bytes past 3 * columns of the output keep their marker.
TEST_P(PackedKernel, EveryWidthAndTail) {
  std::mt19937 random(20261215);
  constexpr std::size_t spare = 200;
  for (std::int32_t columns = 1; columns <= 300; ++columns) {
    row_pair_storage planes(static_cast<std::size_t>(columns));
    planes.chroma_u.resize(static_cast<std::size_t>(columns + 1) / 2);
    planes.chroma_v.resize(static_cast<std::size_t>(columns + 1) / 2);
    for (auto* row : {&planes.luma_top, &planes.luma_bottom, &planes.chroma_u,
                      &planes.chroma_v}) {
      for (auto& sample : *row) {
        sample = static_cast<std::uint8_t>(random());
      }
    }
    for (const conversion* conversion_tested : every_conversion()) {
      const conversion& how = *conversion_tested;
      std::vector<std::uint8_t> expected_top, expected_bottom;
      expected_bytes(planes, columns, how, spare, expected_top,
                     expected_bottom);
      std::vector<std::uint8_t> top(expected_top.size(), 0xA5);
      std::vector<std::uint8_t> bottom(expected_bottom.size(), 0xA5);
      path().kernel(planes.rows(), columns, how, top.data(), bottom.data());
      EXPECT_EQ(top, expected_top)
          << "width " << columns << " " << name_of(how);
      EXPECT_EQ(bottom, expected_bottom)
          << "width " << columns << " " << name_of(how);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels,
                         PackedKernel,
                         testing::ValuesIn(path_names(true)),
                         path_test_name);

}  // namespace
