// The library from a program of its own: one frame converted twice in one
// process, and two inputs read at once on two threads, each image held to
// the one converted alone.
//
// Usage: two_at_once <base name of 352x288 plane files> [<output.ppm>]

#include <planejoin/planejoin.hpp>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Says what the library says, after the program's name.
class printed final : public planejoin::observer {
 public:
  void say(std::string_view line) override {
    std::fprintf(stderr, "two_at_once: %.*s\n", static_cast<int>(line.size()),
                 line.data());
  }
};

void print_failure(const planejoin::error& failure) {
  for (const planejoin::message_line& line : failure.lines()) {
    std::fprintf(stderr, "%s%s\n",
                 line.bare ? "" : "two_at_once: ", line.text.c_str());
  }
}

// Frame 0 of `options` as rows in memory, or nothing where it failed.
std::vector<unsigned char> rows_of(const planejoin::frame_options& options) {
  printed watch;
  planejoin::result<planejoin::reader> input =
      planejoin::reader::open(options, watch);
  if (!input) {
    print_failure(input.failure());
    return {};
  }
  std::vector<unsigned char> rows(input->image_bytes());
  planejoin::image_target target;
  target.kind = planejoin::image_target::format::rows;
  target.memory = rows.data();
  target.memory_bytes = rows.size();
  const planejoin::result<bool> done = input->convert(0, target, watch);
  if (!done) {
    print_failure(done.failure());
    return {};
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: two_at_once <base name> [<output.ppm>]\n");
    return 1;
  }
  planejoin::frame_options plain;
  plain.input = argv[1];
  plain.width = 352;
  plain.height = 288;
  planejoin::frame_options video = plain;
  video.matrix = "bt709";
  video.studio_range = true;
  video.bilinear = true;

  // One frame twice in one process: the same rows each time.
  const std::vector<unsigned char> first = rows_of(plain);
  const std::vector<unsigned char> again = rows_of(plain);
  if (first.empty() || first != again) {
    std::fprintf(stderr, "two_at_once: the frame converted twice differs\n");
    return 1;
  }

  // Two inputs at once, on two threads: each as it is alone.
  const std::vector<unsigned char> video_alone = rows_of(video);
  std::vector<unsigned char> plain_together;
  std::vector<unsigned char> video_together;
  std::thread one([&] { plain_together = rows_of(plain); });
  std::thread two([&] { video_together = rows_of(video); });
  one.join();
  two.join();
  if (plain_together != first || video_together != video_alone ||
      video_alone == first) {
    std::fprintf(stderr, "two_at_once: the inputs read at once differ\n");
    return 1;
  }

  // And the frame as a PPM file, whole or not at all.
  if (argc > 2) {
    printed watch;
    planejoin::result<planejoin::reader> input =
        planejoin::reader::open(plain, watch);
    if (!input) {
      print_failure(input.failure());
      return 1;
    }
    planejoin::image_target file;
    file.file = argv[2];
    const planejoin::result<bool> done = input->convert(0, file, watch);
    if (!done) {
      print_failure(done.failure());
      return 1;
    }
  }
  std::printf("%dx%d frame converted twice alike, two inputs at once alike\n",
              352, 288);
  return 0;
}
