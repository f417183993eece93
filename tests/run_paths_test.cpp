// The whole run, from the argument vector to the exit status, once on each
// conversion path: the same header, rows, messages and status whichever
// path converts, through the one output sink.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "tests/path_param.hpp"
#include "tests/plane_fixture.hpp"
#include "tests/standard_model.hpp"
#include "tests/test_files.hpp"

using namespace planejoin;

namespace {

// Each test case runs the program in a forked child and is judged only by what a shell would see:
// exit status, standard output and standard error, gathered here. The suite shares one folder,
// into which the test writes its plane files before the first run and where each run leaves its
// two output files. The parent waits for the child, reads those files back and compares them with
// an expected image, either exact bytes or the model's real values with a rounding margin.
struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

class RunOnPath : public OnEachPath {
 protected:
  // Runs once for the suite, so the folder serves every path; a failed assertion returns before
  // dir_ is set.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<plane_folder>();
    ASSERT_FALSE(folder_->path().empty());
    dir_ = folder_->path();
  }

  static void TearDownTestSuite() { folder_.reset(); }

  static void write_planes(const std::string& base, const plane_set& p) {
    folder_->write_planes(base, p);
  }

  // The run in a child process of its own, in the fixture folder, with
  // standard output and standard error in files.
  run_result run_with(const std::vector<std::string>& args) const {
    const std::string out_path = dir_ + "/stdout.bin";
    const std::string err_path = dir_ + "/stderr.txt";
    // A child inherits unflushed stdio buffers, and flushing them there would mix the test's own
    // output into the captured files.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // Opened before chdir, so a relative dir_ means the same place here as in the parent;
      // O_TRUNC drops the previous case's output.
      const int out_fd =
          open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd =
          open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (chdir(dir_.c_str()) != 0 || out_fd < 0 || err_fd < 0) {
        // _exit skips the exit handlers and buffers inherited from the test process; 127 matches
        // no expected status.
        _exit(127);
      }
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>("planejoin")};
      for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      // The closing null is not counted in argc: pic 70 6 gives five entries and an argc of 4.
      argv.push_back(nullptr);
      run(static_cast<int>(argv.size()) - 1, argv.data(), path());
    }
    run_result result;
    int wait_status = 0;
    // Both files are complete only once the child has ended, so this wait must precede the reads.
    waitpid(child, &wait_status, 0);
    // A child killed by a signal gives -1, which no case expects.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
  }

  static std::unique_ptr<plane_folder> folder_;
  static std::string dir_;
};

std::unique_ptr<plane_folder> RunOnPath::folder_;
std::string RunOnPath::dir_;

// The model's image of the planes' layout under a standard matrix.
model::image model_image(const plane_set& p, const model::conversion& how) {
  const auto samples = [](const std::vector<std::uint8_t>& plane) {
    return std::vector<std::uint32_t>(plane.begin(), plane.end());
  };
  // One chroma sample covers 2 x 2 pixels: pixel (5, 3) takes sample (2, 1).
  return model::image_of(
      {p.columns(), p.chroma_width(), samples(p.y), samples(p.u), samples(p.v)},
      p.columns(), p.rows(), 2, 2, how);
}

TEST_P(RunOnPath, SameImageMessagesAndStatus) {
  write_planes("pic", make_plane_set(70, 6));
  write_planes("odd", make_plane_set(133, 9));
  write_planes("kept", make_plane_set(133, 9, 0, true));
  plane_set short_v = make_plane_set(66, 4);
  // A 66 x 4 picture has 33 x 2 = 66 V bytes; keeping 40 leaves the 26 missing that the warning
  // must report.
  short_v.v.resize(40);
  write_planes("short", short_v);
  plane_set short_v_seen = make_plane_set(66, 4);
  short_v_seen = seen_when_short(short_v_seen, short_v_seen.y.size(),
                                 short_v_seen.u.size(), 40);
  const auto image = [](const plane_set& p, bool studio) {
    // Clearing the low bit drops an odd last column or row: 133 x 9 becomes 132 x 8.
    return ppm_header(p.width & ~1, p.height & ~1) + expected_pixels(p, studio);
  };
  // An image known byte for byte (the classic conversion's, from its
  // published constants): all of it to match as the header does.
  const auto exactly = [](const std::string& ppm) {
    // With the whole image as header and no components, differences() compares every byte without
    // a margin and rejects any trailing byte.
    return model::image{ppm, 8, {}};
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    model::image out;
  } cases[] = {
      {{"pic", "70", "6"}, 0, "", exactly(image(make_plane_set(70, 6), false))},
      {{"pic", "70", "6", "-ccir601"},
       0,
       "",
       exactly(image(make_plane_set(70, 6), true))},
      {{"odd", "133", "9", "-c"},
       0,
       "planejoin: Warning: odd columns count, exceed ignored\n"
       "planejoin: Warning: odd rows count, exceed ignored\n",
       exactly(image(make_plane_set(133, 9), true))},
      {{"short", "66", "4"},
       2,
       "planejoin: Warning: short.V: file ends early; 26 of 66 bytes "
       "missing\n",
       exactly(image(short_v_seen, false))},
      {{"--matrix=bt709", "pic", "70", "6"},
       0,
       "",
       model_image(make_plane_set(70, 6),
                   model::standard(model::bt709, false))},
      {{"odd", "133", "9", "-c", "--matrix=bt2020"},
       0,
       "planejoin: Warning: odd columns count, exceed ignored\n"
       "planejoin: Warning: odd rows count, exceed ignored\n",
       model_image(make_plane_set(133, 9),
                   model::standard(model::bt2020, true))},
      {{"--odd=keep", "kept", "133", "9", "-c"},
       0,
       "",
       exactly(ppm_header(make_plane_set(133, 9, 0, true)) +
               expected_pixels(make_plane_set(133, 9, 0, true), true))},
      {{"pic", "70", "1"},
       0,
       "planejoin: Warning: odd rows count, exceed ignored\n",
       exactly("P6\n70 0\n255\n")},
  };
  // Expectations rather than assertions, so one failing case does not hide the later ones.
  for (const auto& c : cases) {
    const run_result r = run_with(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(model::differences(r.out, c.out), "") << c.args[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         RunOnPath,
                         testing::ValuesIn(path_names(false)),
                         path_test_name);

}  // namespace
