#include "lib/sinks/png_libraries.hpp"

#include <dlfcn.h>
#include <isa-l.h>
#include <sys/mman.h>

#include <cstddef>

#include "lib/sinks/png_output.hpp"

namespace planejoin {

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

result<void*> loaded(const char* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Once more, for a mapping the system refused for the moment.
    dlerror();
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  }
  if (library == nullptr) {
    const char* why = dlerror();
    const bool no_memory = !room_for_a_library();
    return error(no_memory ? failure_kind::memory : failure_kind::refused,
                 std::string(no_memory ? "out of memory (" : "") +
                     "PNG needs " + name + ", which cannot be loaded: " +
                     (why != nullptr ? why : "unknown error") +
                     (no_memory ? ")" : ""));
  }
  return library;
}

// `call`, the function of `library` named `symbol`; false where it lacks
// it, `missing` then naming it.
template <typename Call>
bool find(void* library, const char* symbol, Call& call, const char*& missing) {
  call = reinterpret_cast<Call>(dlsym(library, symbol));
  if (call == nullptr && missing == nullptr) {
    missing = symbol;
  }
  return call != nullptr;
}

error lacking(const char* name, const char* symbol) {
  return {failure_kind::refused, std::string("PNG needs ") + symbol + " from " +
                                     name + ", which lacks it"};
}

}  // namespace

result<const libpng_calls*> libpng() {
  // Loaded once for the process, and never again after a failure, which
  // a later call is told just the same.
  static const result<libpng_calls> calls = []() -> result<libpng_calls> {
    result<void*> opened = loaded(libpng_name);
    if (!opened) {
      return opened.take_failure();
    }
    void* library = *opened;
    libpng_calls c{};
    const char* missing = nullptr;
#define PLANEJOIN_FIND(member) find(library, "png_" #member, c.member, missing)
    PLANEJOIN_FIND(create_write_struct_2);
    PLANEJOIN_FIND(create_info_struct);
    PLANEJOIN_FIND(destroy_write_struct);
    PLANEJOIN_FIND(get_io_ptr);
    PLANEJOIN_FIND(get_error_ptr);
    PLANEJOIN_FIND(get_mem_ptr);
    PLANEJOIN_FIND(set_write_fn);
    PLANEJOIN_FIND(set_IHDR);
    PLANEJOIN_FIND(set_sBIT);
    PLANEJOIN_FIND(set_compression_level);
    PLANEJOIN_FIND(set_compression_strategy);
    PLANEJOIN_FIND(set_filter);
    PLANEJOIN_FIND(write_info);
    PLANEJOIN_FIND(write_chunk);
    PLANEJOIN_FIND(write_row);
    PLANEJOIN_FIND(write_end);
#undef PLANEJOIN_FIND
    if (missing != nullptr) {
      return lacking(libpng_name, missing);
    }
    return c;
  }();
  if (!calls) {
    return calls.failure();
  }
  return &*calls;
}

result<const isal_calls*> isal() {
  static const result<isal_calls> calls = []() -> result<isal_calls> {
    result<void*> opened = loaded(isal_name);
    if (!opened) {
      return opened.take_failure();
    }
    void* library = *opened;
    isal_calls c{};
    const char* missing = nullptr;
    find(library, "isal_deflate_init", c.deflate_init, missing);
    find(library, "isal_deflate", c.deflate, missing);
    find(library, "crc32_gzip_refl", c.crc, missing);
    if (missing != nullptr) {
      return lacking(isal_name, missing);
    }
    return c;
  }();
  if (!calls) {
    return calls.failure();
  }
  return &*calls;
}

status load_png_library(png_effort effort) {
  if (effort == png_effort::fast) {
    result<const isal_calls*> calls = isal();
    if (!calls) {
      return calls.take_failure();
    }
  } else {
    result<const libpng_calls*> calls = libpng();
    if (!calls) {
      return calls.take_failure();
    }
  }
  return {};
}

}  // namespace planejoin
