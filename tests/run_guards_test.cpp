// End-to-end runs of what a run's ending and its frames hang on: a run
// stopped by a signal, the frames' processes --jobs lets run at once, the
// frames at the end of the input, and interpolated chroma at every siting
// against the tests' own statement of where the chroma samples lie.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/stages/conversion_path.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_exec.hpp"
#include "tests/standard_model.hpp"
#include "tests/test_files.hpp"

using namespace planejoin;

namespace {

using clock_type = std::chrono::steady_clock;

// How a started run ended: its exit status, or the signal that ended it.
struct run_end {
  bool exited = false;
  bool signalled = false;
  int value = -1;  // the exit status or the signal
};

run_end end_of(int wait_status) {
  run_end e;
  e.exited = WIFEXITED(wait_status);
  e.signalled = WIFSIGNALED(wait_status);
  e.value = e.exited      ? WEXITSTATUS(wait_status)
            : e.signalled ? WTERMSIG(wait_status)
                          : -1;
  return e;
}

// The end of `pid` within `seconds` (ended_within).
std::optional<run_end> wait_within(pid_t pid, int seconds) {
  const std::optional<int> state = ended_within(pid, seconds);
  if (!state) {
    return std::nullopt;
  }
  return end_of(*state);
}

std::vector<std::uint8_t> sample_bytes(const std::vector<std::uint32_t>& plane,
                                       int bits) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t s : plane) {
    out.push_back(static_cast<std::uint8_t>(s));
    if (bits > 8) {
      out.push_back(static_cast<std::uint8_t>(s >> 8));
    }
  }
  return out;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The lines of `text`, sorted: messages of frames run at once come in the
// order the system runs them.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class RunGuards : public testing::Test {
 protected:
  // Once per conversion path, the program held to it by PLANEJOIN_MAX_PATH;
  // skipped, by name, on a path this processor lacks.
  void SetUp() override {
    const char* limit = std::getenv("PLANEJOIN_MAX_PATH");
    const conversion_path* path =
        limit == nullptr ? nullptr : find_conversion_path(limit);
    if (path != nullptr && path->unavailable != nullptr) {
      GTEST_SKIP() << path->name << ": " << path->unavailable;
    }
  }

  static void SetUpTestSuite() {
    folder_ = std::make_unique<plane_folder>();
    dir_ = folder_->path();
  }

  static void TearDownTestSuite() { folder_.reset(); }

  static void write(const std::string& name, const std::string& bytes) {
    write_file(dir_ + "/" + name, {bytes.begin(), bytes.end()});
  }

  // A folder of the fixture's, made empty.
  static std::string fresh_folder(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directory(path);
    return path;
  }

  // Starts the program in the fixture folder, its standard streams on the
  // descriptors given (-1: /dev/null); with `hangup_ignored`, started as
  // nohup starts it.
  static pid_t start(const std::vector<std::string>& args,
                     int in,
                     int out,
                     int err,
                     bool hangup_ignored = false) {
    const pid_t child = fork();
    if (child != 0) {
      return child;
    }
    if (chdir(dir_.c_str()) != 0) {
      _exit(127);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, STDIN_FILENO);
    dup2(out >= 0 ? out : null, STDOUT_FILENO);
    dup2(err >= 0 ? err : null, STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    for (const int s : {SIGINT, SIGTERM}) {
      signal(s, SIG_DFL);
    }
    signal(SIGHUP, hangup_ignored ? SIG_IGN : SIG_DFL);
    exec_program(PLANEJOIN_BINARY, "planejoin", args);
  }

  // A pipe `ends` that a process of its own fills with `bytes` and closes,
  // so a run that stops reading early ends the writer, not the test.
  static pid_t feed(const std::string& bytes, int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) {
      return -1;
    }
    const pid_t writer = fork();
    if (writer == 0) {
      signal(SIGPIPE, SIG_DFL);
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(ends[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
          _exit(1);
        }
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    return writer;
  }

  struct finished {
    run_end end;
    std::string out;
    std::string err;
  };

  // A whole run: standard input `in` through a pipe (a process of its own
  // writes it), or nothing; standard output and error to files.
  static finished run(const std::vector<std::string>& args,
                      const std::optional<std::string>& in = std::nullopt) {
    const std::string out_path = dir_ + "/guard-stdout";
    const std::string err_path = dir_ + "/guard-stderr";
    const int out =
        open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    const pid_t writer = in ? feed(*in, input) : -1;
    const pid_t pid = start(args, input[0], out, err);
    for (const int fd : {input[0], input[1], out, err}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    finished f;
    const std::optional<run_end> end = wait_within(pid, 120);
    if (writer > 0) {
      waitpid(writer, nullptr, 0);
    }
    if (end) {
      f.end = *end;
    }
    f.out = read_file(out_path);
    f.err = read_file(err_path);
    return f;
  }

  static std::unique_ptr<plane_folder> folder_;
  static std::string dir_;
};

std::unique_ptr<plane_folder> RunGuards::folder_;
std::string RunGuards::dir_;

// A run stopped by SIGINT, SIGTERM or SIGHUP ends by that signal, as the
// shell that started it expects (status 130, 143, 129), and takes its
// temporary file with it; started with SIGHUP ignored (nohup), the run
// goes on and writes its image. The luma comes through a FIFO the test
// holds open, so the run waits within its image, the file made.
TEST_F(RunGuards, StopSignalsEndTheRunAndTakeItsTemporaryFile) {
  const int width = 64;
  const int height = 48;
  std::mt19937 random(5);
  const auto bytes = [&](int count) {
    std::string b(static_cast<std::size_t>(count), '\0');
    for (char& c : b) {
      c = static_cast<char>(random());
    }
    return b;
  };
  const std::string luma = bytes(width * height);
  write("stop.U", bytes(width * height / 4));
  write("stop.V", bytes(width * height / 4));
  const std::string fifo = dir_ + "/stop.Y";
  const struct {
    int signal;
    bool ignored_at_start;
  } cases[] = {
      {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) +
                 (c.ignored_at_start ? ", ignored at the start" : ""));
    const std::string folder = fresh_folder("stopped");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = start({"stop", std::to_string(width),
                             std::to_string(height), "--output=stopped/x.ppm"},
                            -1, -1, -1, c.ignored_at_start);
    ASSERT_GT(pid, 0) << "cannot start the run";
    // The FIFO's writing end, once the run has opened the other.
    const auto deadline = clock_type::now() + std::chrono::seconds(60);
    int feed = -1;
    while (feed < 0 && clock_type::now() < deadline) {
      feed = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(feed, 0) << "the run did not open " << fifo;
    fcntl(feed, F_SETFL, 0);
    // Part of the luma: the run converts what it has and waits. It reads
    // all but the first byte after making its file and its handlers, so
    // once the FIFO is empty a signal finds them both.
    ASSERT_EQ(::write(feed, luma.data(), 1000), 1000);
    const auto waiting = [&] {
      int unread = -1;
      return ioctl(feed, FIONREAD, &unread) == 0 && unread == 0 &&
             !names_in(folder).empty();
    };
    while (!waiting() && clock_type::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<std::string> during = names_in(folder);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind(".planejoin-", 0), 0u) << during[0];
    ASSERT_EQ(kill(pid, c.signal), 0);
    if (c.ignored_at_start) {
      const std::size_t rest = luma.size() - 1000;
      ASSERT_EQ(::write(feed, luma.data() + 1000, rest),
                static_cast<ssize_t>(rest));
      close(feed);
      const std::optional<run_end> end = wait_within(pid, 120);
      ASSERT_TRUE(end.has_value()) << "the run did not end";
      EXPECT_TRUE(end->exited && end->value == 0)
          << "exited " << end->exited << ", " << end->value;
      EXPECT_EQ(names_in(folder), std::vector<std::string>{"x.ppm"});
      continue;
    }
    // The FIFO stays open until the run ends: a run that went on would
    // wait for more, not end as if its luma had come short.
    const std::optional<run_end> end = wait_within(pid, 120);
    close(feed);
    ASSERT_TRUE(end.has_value()) << "the run did not end on the signal";
    EXPECT_TRUE(end->signalled && end->value == c.signal)
        << (end->exited ? "exited with status " : "ended by signal ")
        << end->value;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
  }
  std::filesystem::remove(fifo);
}

// --jobs=N runs N frames' processes at once, never more. Each frame warns
// (a sample above the depth, after its image is in place) into a pipe kept
// full, so every frame's process started stays until the test reads the
// pipe; the processes are counted then.
TEST_F(RunGuards, JobsRunThatManyFramesAtOnce) {
  for (const auto& [jobs, from_pipe] :
       {std::pair{1, false}, {3, false}, {1, true}, {3, true}}) {
    SCOPED_TRACE("--jobs=" + std::to_string(jobs) +
                 (from_pipe ? ", from a pipe" : ", from a file"));
    const int frames = 3 * jobs + 1;
    std::string file;
    std::mt19937 random(static_cast<std::uint32_t>(jobs));
    for (int k = 0; k < frames; ++k) {
      std::vector<std::uint32_t> samples(24 + 6 + 6);
      for (std::uint32_t& s : samples) {
        s = random() % 1024;
      }
      samples[static_cast<std::size_t>(k % 24)] = 1024;
      file += as_text(sample_bytes(samples, 10));
    }
    write("jobs.yuv", file);
    const std::string folder = fresh_folder("jobs");
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    // Filled to the last byte, so the first message of any process waits.
    fcntl(err[1], F_SETFL, O_NONBLOCK);
    std::size_t filler = 0;
    const std::string block(4096, '.');
    for (const std::size_t piece : {block.size(), std::size_t{1}}) {
      while (::write(err[1], block.data(), piece) > 0) {
        filler += piece;
      }
    }
    fcntl(err[1], F_SETFL, 0);
    int input[2] = {-1, -1};
    const pid_t writer = from_pipe ? feed(file, input) : -1;
    const std::string name = from_pipe ? "/dev/stdin" : "jobs.yuv";
    const pid_t pid = start(
        {"--one-file", name, "6", "4", "--pix-fmt=yuv420p10le", "--frame=all",
         "--jobs=" + std::to_string(jobs), "--output=jobs/f%d.ppm"},
        input[0], -1, err[1]);
    for (const int fd : {input[0], input[1], err[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    ASSERT_GT(pid, 0) << "cannot start the run";
    // The frames' processes as they start; then a second more, in which a
    // process beyond N would have started too.
    int most = 0;
    auto until = clock_type::now() + std::chrono::seconds(60);
    for (bool settling = false; clock_type::now() < until;) {
      most = std::max(most, static_cast<int>(children_of(pid, false).size()));
      if (!settling && most >= jobs) {
        settling = true;
        until = clock_type::now() + std::chrono::seconds(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(most, jobs);
    // Everything read: the run goes on to its end.
    std::string messages;
    char piece[4096];
    for (ssize_t n; (n = read(err[0], piece, sizeof piece)) > 0;) {
      messages.append(piece, static_cast<std::size_t>(n));
    }
    close(err[0]);
    const std::optional<run_end> end = wait_within(pid, 120);
    if (writer > 0) {
      waitpid(writer, nullptr, 0);
    }
    ASSERT_TRUE(end.has_value()) << "the run did not end";
    EXPECT_TRUE(end->exited && end->value == 2)
        << "exited " << end->exited << ", " << end->value;
    ASSERT_GE(messages.size(), filler);
    std::vector<std::string> expected;
    std::vector<std::string> images;
    for (int k = 0; k < frames; ++k) {
      const std::string n = std::to_string(k);
      expected.push_back("planejoin: frame " + n + ": Warning: " + name +
                         " (frame " + n +
                         ", Y): 1 sample above 1023, the largest 10-bit "
                         "value, limited to it");
      images.push_back("f" + n + ".ppm");
    }
    std::sort(expected.begin(), expected.end());
    std::sort(images.begin(), images.end());
    EXPECT_EQ(sorted_lines(messages.substr(filler)), expected);
    EXPECT_EQ(names_in(folder), images);
  }
}

// The frames at the end of the input with --frame=all: a last frame the
// files hold any part of is converted, short, with its warning and status
// 2, from plane files, one raw file and a Y4M file alike; an input with no
// frame at all (a pipe that ends at once, a Y4M stream of its header
// alone) is past the end, status 1, and writes nothing.
TEST_F(RunGuards, FramesAtTheEndOfTheInput) {
  // Frames of 6x4 4:2:0, each plane's bytes its own.
  const auto planes = [](int frames, std::uint8_t seed) {
    std::string y, u, v;
    for (int i = 0; i < 24 * frames; ++i) {
      y += static_cast<char>(seed + 7 * i);
    }
    for (int i = 0; i < 6 * frames; ++i) {
      u += static_cast<char>(seed + 40 + 11 * i);
      v += static_cast<char>(seed + 90 + 13 * i);
    }
    return std::array<std::string, 3>{y, u, v};
  };
  const auto frame = [&](int k) {
    const auto p = planes(1, static_cast<std::uint8_t>(17 * k));
    return p[0] + p[1] + p[2];
  };
  // Plane files of 2 frames and 5 of the third's 24 luma bytes (and none
  // of its chroma); of 2 frames and the third's luma and U whole.
  const auto split = planes(3, 1);
  write("part.Y", split[0].substr(0, 53));
  write("part.U", split[1].substr(0, 12));
  write("part.V", split[2].substr(0, 12));
  write("noV.Y", split[0]);
  write("noV.U", split[1]);
  write("noV.V", split[2].substr(0, 12));
  write("part.yuv", frame(0) + frame(1) + frame(2).substr(0, 1));
  const std::string header = "YUV4MPEG2 W6 H4 C420\n";
  write("part.y4m", header + "FRAME\n" + frame(0) + "FRAME\n" + frame(1) +
                        "FRAME\n" + frame(2).substr(0, 30));
  write("bare.y4m", header);
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::optional<std::string> in;
    int status;
    std::string err;
    int images;
  } cases[] = {
      {"plane files, the last frame's luma in part",
       {"part", "6", "4"},
       std::nullopt,
       2,
       "planejoin: frame 2: Warning: part.Y: file ends early; 19 of 24 bytes "
       "missing\n"
       "planejoin: frame 2: Warning: part.U: file ends early; 6 of 6 bytes "
       "missing\n"
       "planejoin: frame 2: Warning: part.V: file ends early; 6 of 6 bytes "
       "missing\n",
       3},
      {"plane files, the last frame's V missing",
       {"noV", "6", "4"},
       std::nullopt,
       2,
       "planejoin: frame 2: Warning: noV.V: file ends early; 6 of 6 bytes "
       "missing; it fits 2 I420 frames of 6x4 in the luma file\n",
       3},
      {"one raw file, one byte of the last frame",
       {"part.yuv", "6", "4"},
       std::nullopt,
       2,
       "planejoin: frame 2: Warning: part.yuv (frame 2, Y): file ends early; "
       "23 of 24 bytes missing\n"
       "planejoin: frame 2: Warning: part.yuv (frame 2, U): file ends early; "
       "6 of 6 bytes missing\n"
       "planejoin: frame 2: Warning: part.yuv (frame 2, V): file ends early; "
       "6 of 6 bytes missing\n",
       3},
      {"a Y4M file, the last frame's line and part of its planes",
       {"part.y4m"},
       std::nullopt,
       2,
       "planejoin: frame 2: Warning: part.y4m (frame 2, V): file ends early; "
       "6 of 6 bytes missing\n",
       3},
      {"a pipe that ends at once",
       {"--one-file", "/dev/stdin", "6", "4"},
       std::string(),
       1,
       "planejoin: frame 0 is past the end of /dev/stdin, which holds no "
       "whole frame of 6x4 yuv420p\n",
       0},
      {"a Y4M stream of its header alone, from a pipe",
       {"-"},
       header,
       1,
       "planejoin: frame 0 is past the end of standard input, which holds no "
       "whole frame of 6x4 yuv420p\n",
       0},
      {"a Y4M file of its header alone",
       {"bare.y4m"},
       std::nullopt,
       1,
       "planejoin: frame 0 is past the end of bare.y4m, which holds no whole "
       "frame of 6x4 yuv420p\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = fresh_folder("ends");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--frame=all", "--output=ends/f%d.ppm"});
    const finished r = run(args, c.in);
    EXPECT_TRUE(r.end.exited && r.end.value == c.status)
        << "exited " << r.end.exited << ", " << r.end.value << ": " << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> images;
    for (int k = 0; k < c.images; ++k) {
      std::string name = "f";  // not "f" + ...: GCC 12 warns on it at -O3
      name += std::to_string(k);
      images.push_back(name + ".ppm");
    }
    EXPECT_EQ(names_in(folder), images);
  }
}

// Where a block's chroma sample lies, from the block's top-left luma
// sample, in luma samples: across, then down (4:2:2 takes only across).
struct sample_place {
  const char* name;  // as --chroma-loc takes it
  double across;
  double down;
};
constexpr sample_place places[] = {
    {"left", 0, 0.5}, {"center", 0.5, 0.5}, {"topleft", 0, 0},
    {"top", 0.5, 0},  {"bottomleft", 0, 1}, {"bottom", 0.5, 1},
};

// Random planes of any depth, `width` x `height` luma samples and chroma
// halved across and, with `halved_down`, down (odd sizes rounded up).
struct random_planes {
  int bits, width, height, chroma_width, chroma_height;
  bool halved_down;
  std::vector<std::uint32_t> y, u, v;

  random_planes(int bits,
                int width,
                int height,
                bool halved_down,
                std::uint32_t seed)
      : bits(bits),
        width(width),
        height(height),
        chroma_width((width + 1) / 2),
        chroma_height(halved_down ? (height + 1) / 2 : height),
        halved_down(halved_down) {
    std::mt19937 random(seed);
    const auto fill = [&](std::vector<std::uint32_t>& plane, int count) {
      for (int i = 0; i < count; ++i) {
        plane.push_back(random() % (1u << bits));
      }
    };
    fill(y, width * height);
    fill(u, chroma_width * chroma_height);
    fill(v, chroma_width * chroma_height);
  }

  // One direction's chroma for the pixel at `pixel`: where that direction
  // is halved, sample k lies at luma place 2k + offset, and the pixel's
  // chroma is the straight line between the two samples around its place,
  // the edge samples standing for those beyond the plane; elsewhere the
  // pixel's own sample. Each (sample, weight).
  static std::vector<std::pair<int, double>> weights(int pixel,
                                                     bool halved,
                                                     double offset,
                                                     int samples) {
    if (!halved) {
      return {{pixel, 1.0}};
    }
    const double place = (pixel - offset) / 2;
    const double below = std::floor(place);
    const double part = place - below;
    const auto at = [&](double k) {
      return std::clamp(static_cast<int>(k), 0, samples - 1);
    };
    return {{at(below), 1 - part}, {at(below + 1), part}};
  }

  double chroma(const std::vector<std::uint32_t>& plane,
                int x,
                int row,
                const sample_place& p) const {
    double value = 0;
    for (const auto& [j, down] :
         weights(row, halved_down, p.down, chroma_height)) {
      for (const auto& [i, across] : weights(x, true, p.across, chroma_width)) {
        value += down * across *
                 plane[static_cast<std::size_t>(j * chroma_width + i)];
      }
    }
    return value;
  }

  // The model's picture at siting `p`.
  model::image picture(const sample_place& p,
                       const model::conversion& how) const {
    model::image out = model::empty_image(width, height, how);
    const model::converter convert(how);
    for (int row = 0; row < height; ++row) {
      for (int x = 0; x < width; ++x) {
        const double luma = y[static_cast<std::size_t>(row * width + x)];
        for (const double c :
             convert(luma, chroma(u, x, row, p), chroma(v, x, row, p))) {
          out.components.push_back(c);
        }
      }
    }
    return out;
  }

  std::string bytes() const {
    return as_text(sample_bytes(y, bits)) + as_text(sample_bytes(u, bits)) +
           as_text(sample_bytes(v, bits));
  }
};

// Interpolated chroma at every siting, 4:2:0 and 4:2:2, one-byte and
// two-byte samples, odd sizes kept whole: every component within one level
// of the model's real-number picture, at most 1 % of them off its
// rounding; and the siting a Y4M stream's tag names, which --chroma-loc
// overrides, and left where nothing names one.
TEST_F(RunGuards, InterpolatedChromaAtEverySiting) {
  struct run_case {
    std::string what;
    std::vector<std::string> args;
    model::image want;
  };
  std::vector<run_case> runs;
  const struct {
    const char* form;
    int bits;
    bool halved_down;
  } forms[] = {
      {"yuv420p", 8, true},
      {"yuv422p", 8, false},
      {"yuv420p10le", 10, true},
      {"yuv422p10le", 10, false},
  };
  const int sizes[][2] = {{131, 9}, {5, 3}};
  std::uint32_t seed = 1;
  for (const auto& f : forms) {
    for (const auto& [width, height] : sizes) {
      for (const sample_place& p : places) {
        const random_planes planes(f.bits, width, height, f.halved_down,
                                   seed++);
        const std::string base = "sited" + std::to_string(runs.size());
        write(base + ".Y", as_text(sample_bytes(planes.y, f.bits)));
        write(base + ".U", as_text(sample_bytes(planes.u, f.bits)));
        write(base + ".V", as_text(sample_bytes(planes.v, f.bits)));
        runs.push_back(
            {base + " " + f.form + " " + p.name,
             {"--chroma=bilinear", std::string("--chroma-loc=") + p.name,
              std::string("--pix-fmt=") + f.form, "--matrix=bt709",
              "--odd=keep", base, std::to_string(width),
              std::to_string(height)},
             planes.picture(
                 p, model::standard(model::bt709, false, f.bits, f.bits))});
      }
    }
  }
  const auto place = [](const char* name) {
    return *std::find_if(
        std::begin(places), std::end(places),
        [&](const sample_place& p) { return std::string(p.name) == name; });
  };
  const struct {
    const char* tag;  // "": none
    int bits;
    bool halved_down;
    const char* option;  // --chroma-loc, or null
    const char* siting;
  } streams[] = {
      {"C420jpeg", 8, true, nullptr, "center"},
      {"C420paldv", 8, true, nullptr, "topleft"},
      {"C420mpeg2", 8, true, nullptr, "left"},
      {"C420", 8, true, nullptr, "center"},
      {"", 8, true, nullptr, "left"},
      {"C422", 8, false, nullptr, "left"},
      {"C420p10", 10, true, nullptr, "left"},
      {"C420paldv", 8, true, "bottom", "bottom"},
      {"C420jpeg", 8, true, "topleft", "topleft"},
  };
  for (const auto& s : streams) {
    const random_planes planes(s.bits, 130, 10, s.halved_down, seed++);
    const std::string name = "sited" + std::to_string(runs.size()) + ".y4m";
    std::string header = "YUV4MPEG2 W130 H10 XCOLORRANGE=FULL";
    if (*s.tag != '\0') {
      header += std::string(" ") + s.tag;
    }
    write(name, header + "\nFRAME\n" + planes.bytes());
    std::vector<std::string> args = {"--chroma=bilinear", "--matrix=bt709",
                                     name};
    if (s.option != nullptr) {
      args.push_back(std::string("--chroma-loc=") + s.option);
    }
    runs.push_back(
        {name + " " + header + (s.option ? " " : "") +
             (s.option ? s.option : ""),
         args,
         planes.picture(place(s.siting),
                        model::standard(model::bt709, false, s.bits, s.bits))});
  }
  double off = 0;
  double components = 0;
  for (const run_case& r : runs) {
    const finished result = run(r.args);
    ASSERT_TRUE(result.end.exited && result.end.value == 0)
        << r.what << ": " << result.end.value << ", " << result.err;
    EXPECT_EQ(result.err, "") << r.what;
    const model::nearness n = model::nearness_of(result.out, r.want);
    EXPECT_LE(n.worst, 1.0) << r.what;
    off += n.share_off * static_cast<double>(r.want.components.size());
    components += static_cast<double>(r.want.components.size());
  }
  EXPECT_LE(off / components, 1.0);
}

}  // namespace
