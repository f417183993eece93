#include "lib/sinks/png_libraries.hpp"

#include <dlfcn.h>
#include <isa-l.h>
#include <sys/mman.h>

#include <cstddef>

#include "app/run_end.hpp"
#include "lib/sinks/png_output.hpp"

namespace {

#define PLANEJOIN_TEXT(x) #x
#define PLANEJOIN_NUMBER(x) PLANEJOIN_TEXT(x)

// The names the libraries were built to be found by (their sonames).
constexpr const char* libpng_name = "libpng" PLANEJOIN_NUMBER(
    PNG_LIBPNG_VER_DLLNUM) ".so." PLANEJOIN_NUMBER(PNG_LIBPNG_VER_SONUM);
constexpr const char* isal_name =
    "libisal.so." PLANEJOIN_NUMBER(ISAL_MAJOR_VERSION);

// Whether the process has room for a library's mappings: the loader's
// message for a segment it could not map does not say that memory ran out
// (a limit on the address space, say), so the room is tried.
bool room_for_a_library() {
  constexpr std::size_t room = std::size_t{4} << 20;  // well over each one's
  void* tried =
      mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (tried == MAP_FAILED) {
    return false;
  }
  munmap(tried, room);
  return true;
}

void* loaded(const char* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Once more, for a mapping the system refused for the moment.
    dlerror();
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  }
  if (library == nullptr) {
    const char* why = dlerror();
    const bool no_memory = !room_for_a_library();
    pm_fatal("%sPNG needs %s, which cannot be loaded: %s%s",
             no_memory ? "out of memory (" : "", name,
             why != nullptr ? why : "unknown error", no_memory ? ")" : "");
  }
  return library;
}

// `call`, the function of `library` named `symbol`, or the end of the run.
template <typename Call>
void find(void* library, const char* name, const char* symbol, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, symbol));
  if (call == nullptr) {
    pm_fatal("PNG needs %s from %s, which lacks it", symbol, name);
  }
}

}  // namespace

const libpng_calls& libpng() {
  static const libpng_calls calls = [] {
    void* library = loaded(libpng_name);
    libpng_calls c{};
#define PLANEJOIN_FIND(member) \
  find(library, libpng_name, "png_" #member, c.member)
    PLANEJOIN_FIND(create_write_struct_2);
    PLANEJOIN_FIND(create_info_struct);
    PLANEJOIN_FIND(destroy_write_struct);
    PLANEJOIN_FIND(get_io_ptr);
    PLANEJOIN_FIND(set_write_fn);
    PLANEJOIN_FIND(set_IHDR);
    PLANEJOIN_FIND(set_sBIT);
    PLANEJOIN_FIND(set_compression_level);
    PLANEJOIN_FIND(set_compression_strategy);
    PLANEJOIN_FIND(set_filter);
    PLANEJOIN_FIND(write_info);
    PLANEJOIN_FIND(write_row);
    PLANEJOIN_FIND(write_end);
#undef PLANEJOIN_FIND
    return c;
  }();
  return calls;
}

const isal_calls& isal() {
  static const isal_calls calls = [] {
    void* library = loaded(isal_name);
    isal_calls c{};
    find(library, isal_name, "isal_deflate_init", c.deflate_init);
    find(library, isal_name, "isal_deflate", c.deflate);
    find(library, isal_name, "crc32_gzip_refl", c.crc);
    return c;
  }();
  return calls;
}

void load_png_library(png_effort effort) {
  if (effort == png_effort::fast) {
    isal();
  } else {
    libpng();
  }
}
