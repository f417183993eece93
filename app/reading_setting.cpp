/*
 * Turns an environment variable into the way planes are read, or ends the run on an unknown word.
 */
#include "app/reading_setting.hpp"

#include <cstdlib>
#include <cstring>

#include "app/run_end.hpp"

namespace planejoin {

plane_reading plane_reading_setting() {
  const char* setting = std::getenv(reading_variable);
  if (setting == nullptr || *setting == '\0') {
    return plane_reading::ahead_where_it_pays;
  }
  // The match is exact: "Ahead" would reach the fatal message below.
  if (std::strcmp(setting, "ahead") == 0) {
    return plane_reading::ahead;
  }
  if (std::strcmp(setting, "in-turn") == 0) {
    return plane_reading::in_turn;
  }
  pm_fatal("%s=%s names no way of reading; give ahead or in-turn",
           reading_variable, setting);
}

}  // namespace planejoin
