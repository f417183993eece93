# HDR planes into an SDR picture (--transfer): the request's part, the
# curves and the stages' references, and the Highway module of the stages
# (the references alone where the build has no vector kernels).
target_sources(planejoin_library PRIVATE
  lib/request/hdr_request.cpp
  lib/stages/hdr_curves.cpp
  lib/stages/hdr_stages_records.cpp)
if(PLANEJOIN_KERNELS)
  add_library(hdr_kernels OBJECT lib/kernels/hdr_stages.cpp)
  target_link_libraries(hdr_kernels PRIVATE platform)
  target_include_directories(hdr_kernels PRIVATE ${HWY_INCLUDE_DIR})
  target_sources(planejoin_library PRIVATE $<TARGET_OBJECTS:hdr_kernels>)
else()
  target_sources(planejoin_library PRIVATE lib/stages/no_hdr_kernels.cpp)
endif()
