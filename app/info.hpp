#ifndef PLANEJOIN_APP_INFO_HPP
#define PLANEJOIN_APP_INFO_HPP

#include <string>
#include <string_view>
#include <vector>

#include "app/run_decision.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// What the input's reading says, kept for the answer instead of said.
class kept_lines final : public observer {
 public:
  void say(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// --info: what the run would read and how it would convert it, by
// ffprobe's names where it has them, on standard output as key=value
// lines or (--info=json) one JSON object; no image is written. The frame
// asked for (the first of a range, else frame 0) is read as the run would
// read it, and what its reading would say is told with the rest. Ends
// the process: status 0, or 1 where standard output fails. `said_before`
// is what opening the input said (planes of an odd size read whole).
// info_answer is the answer's text alone, for a caller that prints it
// itself or reads its JSON.
std::string info_answer(const run_decision& decision,
                        run_input& input,
                        const image_geometry& image,
                        const conversion_path& path,
                        const std::vector<std::string>& said_before);
[[noreturn]] void answer_info(const run_decision& decision,
                              run_input& input,
                              const image_geometry& image,
                              const conversion_path& path,
                              const std::vector<std::string>& said_before);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_INFO_HPP
