# The comparison of two inputs (--compare): the library's part in
# lib/compare, the Highway module of its sums in lib/kernels (the references
# alone where the build has no vector kernels), and the program's part.
target_sources(planejoin_library PRIVATE
  lib/compare/sum_references.cpp
  lib/compare/plane_sums.cpp
  lib/compare/frame_scores.cpp
  lib/compare/lockstep.cpp
  lib/compare/difference_picture.cpp
  lib/compare/comparison.cpp
  lib/compare/reports.cpp
  lib/compare/scores_plot.cpp)
if(PLANEJOIN_KERNELS)
  add_library(compare_kernels OBJECT lib/kernels/compare_sums.cpp)
  target_link_libraries(compare_kernels PRIVATE platform)
  target_include_directories(compare_kernels PRIVATE ${HWY_INCLUDE_DIR})
  target_sources(planejoin_library PRIVATE
    $<TARGET_OBJECTS:compare_kernels>)
else()
  target_sources(planejoin_library PRIVATE lib/compare/no_compare_kernels.cpp)
endif()
target_sources(planejoin_app PRIVATE app/compare_run.cpp)
