/*
 * Finds a table entry by exact, case-sensitive name, or returns null.
 */
#include "convert/plane_format.hpp"

const plane_format* find_plane_format(std::string_view name) {
  for (const plane_format& format : plane_formats) {
    if (name == format.name) {
      return &format;
    }
  }
  return nullptr;
}
