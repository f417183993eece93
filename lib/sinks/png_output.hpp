#ifndef PLANEJOIN_LIB_SINKS_PNG_OUTPUT_HPP
#define PLANEJOIN_LIB_SINKS_PNG_OUTPUT_HPP

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "lib/sinks/png_rows.hpp"

struct png_struct_def;
struct png_info_def;

namespace planejoin {

// How hard the PNG encoder works for a smaller file: `fast` (the default)
// costs a few times the conversion, `small` and `smallest` more each.
enum class png_effort { fast, small, smallest };

// Loads now the library that writes PNG at `effort` (ISA-L for `fast`,
// libpng otherwise), which the writer would load as it starts: processes
// started after this share it.
status load_png_library(png_effort effort);

struct libpng_calls;

// Writes the image as PNG into a stream as its rows arrive, in the memory
// of a few rows: RGB, 8 bits a sample, or 16 where the maxval is above 255,
// a sample of fewer bits widened to 16 by repeating its top bits, with an
// sBIT chunk that gives its own bits, and the colour tags asked for. It takes
// the rows as png_rows gathers them. A failed write fails as a PPM write does.
class png_encoder final : public png_rows {
 public:
  png_encoder(std::FILE* file,
              int cols,
              int rows,
              int maxval,
              png_effort effort,
              const png_tags& tags = {});
  ~png_encoder();
  png_encoder(const png_encoder&) = delete;
  png_encoder& operator=(const png_encoder&) = delete;

  // The encoder and its library, before any of the image is written.
  status start();

 private:
  status encode_row(const std::uint8_t* row, bool last) override;
  static void write_bytes(png_struct_def* png,
                          std::uint8_t* bytes,
                          std::size_t length);
  // libpng's own failures come back here, through `failed_` (libpng's
  // error function never returns to it); the failure of the encoder's
  // memory or writes, where one came first, is the one kept.
  [[noreturn]] static void encoder_failed(png_struct_def* png,
                                          const char* message);
  static void* allocate(png_struct_def* png, std::size_t bytes);
  void keep(error failure);
  error failure_or(const char* message);
  error failure_or_memory();

  std::FILE* file_;
  int maxval_;
  png_effort effort_;
  png_tags tags_;
  const libpng_calls* calls_ = nullptr;
  std::jmp_buf failed_;
  std::optional<error> failure_;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  bool holding_ = true;  // the header, until the first row is encoded
  std::string held_;
  std::uint8_t* memory_ = nullptr;   // a row split between pieces, then:
  std::uint8_t* widened_ = nullptr;  // a row of fewer than 16 bits, widened
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PNG_OUTPUT_HPP
