// End-to-end runs of the built program: arguments in, exit status, standard
// error and standard output bytes out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/stages/conversion_path.hpp"
#include "tests/plane_fixture.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_exec.hpp"
#include "tests/standard_model.hpp"
#include "tests/test_files.hpp"

using namespace planejoin;

namespace {

enum class sink {
  file,               // standard output captured whole
  dev_full,           // every write fails with ENOSPC
  pipe_closed_early,  // the reader takes 100 bytes and goes away
  pipe_closed_early_sigpipe_ignored,
  pipe_non_blocking,  // O_NONBLOCK set, read slowly, and whole
};

struct run_result {
  bool exited = false;
  int status = -1;  // exit status when `exited`, else the signal
  std::string out;
  std::string err;
};

// Where standard input comes from: nothing, a file of the fixture folder,
// or a pipe that a writer process fills with `stdin_bytes`.
enum class source { none, file, pipe };

struct run_options {
  sink output = sink::file;
  source input = source::none;
  std::string stdin_file;          // source::file: a name in the fixture folder
  std::string stdin_bytes;         // source::pipe
  rlim_t address_space_limit = 0;  // 0: no limit
  std::optional<rlim_t> file_size_limit;  // ulimit -f, in bytes
  std::string argv0 = "planejoin";
  std::optional<uid_t> user;  // run as this user (and group) instead
  unsigned time_limit = 0;    // seconds before SIGALRM ends the run; 0: none
  std::string program = PLANEJOIN_BINARY;  // the program file to run
};

class PlanejoinRun : public testing::Test {
 protected:
  // The suite runs once per conversion path, the program held to it by
  // PLANEJOIN_MAX_PATH; on a path this processor lacks it is skipped, by
  // name.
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
    ASSERT_FALSE(folder_->path().empty());
    dir_ = folder_->path();
    write_planes("pic", make_plane_set(6, 4));
    write_planes("-dash", make_plane_set(6, 4));
    write_planes("odd", make_plane_set(5, 7));
    write_planes("long", make_plane_set(6, 4, 9));
    write_planes("kept", make_plane_set(65, 49, 0, true));
    write_planes("kept1x1", make_plane_set(1, 1, 0, true));
    write_planes("kept5x1", make_plane_set(5, 1, 0, true));
    write_planes("big", make_plane_set(256, 256));
    // Half a million pixels: an SDR picture of HDR planes this large goes
    // in bands of rows among threads, where there is more than one
    // processor.
    write_planes("banded", make_plane_set(1024, 512));
    // An image twice as large as the widest pipe the program asks for.
    huge_height_ = 2 * (static_cast<int>(pipe_limit() / (3 * 1024)) + 2);
    write_planes("huge", make_plane_set(1024, huge_height_));
    plane_set short_v = make_plane_set(4, 4);
    short_v.v.resize(2);
    write_planes("short", short_v);
    write_planes("empty", plane_set{});
    for (const char plane : {'Y', 'U', 'V'}) {
      const std::string base = std::string("no") + plane;
      write_planes(base, make_plane_set(6, 4));
      std::remove((dir_ + "/" + base + "." + plane).c_str());
    }
    plane_set y_mid_row = make_plane_set(4, 4);
    y_mid_row.y.resize(10);
    write_planes("ymid", y_mid_row);
    write_planes("dirY", make_plane_set(6, 4));
    std::remove((dir_ + "/dirY.Y").c_str());
    mkdir((dir_ + "/dirY.Y").c_str(), 0755);
    const plane_set lower = make_plane_set(6, 4);
    write_file(dir_ + "/lower.y", lower.y);
    write_file(dir_ + "/lower.u", lower.u);
    write_file(dir_ + "/lower.v", lower.v);
    write_planes(std::string(253, 'n'), make_plane_set(6, 4));
  }

  static void TearDownTestSuite() { folder_.reset(); }

  // Whether a process under a 1 GiB address-space limit is refused 2 GiB:
  // not under qemu-user, which keeps such limits from the program it runs.
  static bool address_space_limits_hold() {
    const pid_t child = fork();
    if (child == 0) {
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
      setrlimit(RLIMIT_AS, &limit);
      void* const storage =
          mmap(nullptr, std::size_t{2} << 30, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      _exit(storage == MAP_FAILED ? 0 : 1);
    }
    int state = 0;
    return child > 0 && waitpid(child, &state, 0) == child &&
           WIFEXITED(state) && WEXITSTATUS(state) == 0;
  }

  static void write_planes(const std::string& base, const plane_set& p) {
    folder_->write_planes(base, p);
  }

  // Runs the program inside the fixture folder, so plane names in messages
  // are the relative ones given.
  static run_result run(const std::vector<std::string>& args,
                        const run_options& options = {}) {
    const std::string out_path = dir_ + "/stdout.bin";
    const std::string err_path = dir_ + "/stderr.txt";
    int pipe_ends[2] = {-1, -1};
    const bool piped =
        options.output == sink::pipe_closed_early ||
        options.output == sink::pipe_closed_early_sigpipe_ignored ||
        options.output == sink::pipe_non_blocking;
    if (piped && pipe(pipe_ends) != 0) {
      return {};
    }
    if (options.output == sink::pipe_non_blocking) {
      fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
    }
    int input_ends[2] = {-1, -1};
    pid_t writer = -1;
    if (options.input == source::pipe) {
      if (pipe(input_ends) != 0) {
        return {};
      }
      // A process of its own writes the pipe, so a program that stops
      // reading early ends the writer, not the test.
      writer = fork();
      if (writer == 0) {
        close(input_ends[0]);
        signal(SIGPIPE, SIG_DFL);
        const std::string& bytes = options.stdin_bytes;
        for (std::size_t done = 0; done < bytes.size();) {
          const ssize_t n =
              write(input_ends[1], bytes.data() + done, bytes.size() - done);
          if (n <= 0) {
            _exit(1);
          }
          done += static_cast<std::size_t>(n);
        }
        _exit(0);
      }
    }
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) {
        _exit(127);
      }
      if (options.input == source::pipe) {
        dup2(input_ends[0], STDIN_FILENO);
        close(input_ends[0]);
        close(input_ends[1]);
      } else if (options.input == source::file) {
        const int in_fd = open(options.stdin_file.c_str(), O_RDONLY);
        dup2(in_fd, STDIN_FILENO);
      }
      int out_fd = -1;
      if (options.output == sink::file) {
        out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      } else if (options.output == sink::dev_full) {
        out_fd = open("/dev/full", O_WRONLY);
      } else {
        out_fd = pipe_ends[1];
        close(pipe_ends[0]);
      }
      const int err_fd =
          open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      signal(SIGPIPE, options.output == sink::pipe_closed_early_sigpipe_ignored
                          ? SIG_IGN
                          : SIG_DFL);
      if (options.address_space_limit != 0) {
        const rlimit limit{options.address_space_limit,
                           options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
      }
      if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.user &&
          (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 ||
           setuid(*options.user) != 0)) {
        _exit(126);
      }
      if (options.time_limit != 0) {
        alarm(options.time_limit);  // outlives the exec
      }
      exec_program(options.program, options.argv0, args);
    }
    if (options.input == source::pipe) {
      close(input_ends[0]);
      close(input_ends[1]);
      waitpid(writer, nullptr, 0);
    }
    run_result result;
    if (options.output == sink::pipe_non_blocking) {
      // Late and in small pieces, so the writer finds the pipe full.
      close(pipe_ends[1]);
      usleep(50000);
      char piece[4096];
      for (ssize_t n; (n = read(pipe_ends[0], piece, sizeof piece)) > 0;) {
        result.out.append(piece, static_cast<std::size_t>(n));
      }
      close(pipe_ends[0]);
    } else if (piped) {
      close(pipe_ends[1]);
      char first[100];
      std::size_t got = 0;
      while (got < sizeof first) {
        const ssize_t n = read(pipe_ends[0], first + got, sizeof first - got);
        if (n <= 0) {
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      result.out.assign(first, got);
      close(pipe_ends[0]);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    result.exited = WIFEXITED(wait_status);
    result.status =
        result.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
    if (options.output == sink::file) {
      result.out = read_file(out_path);
    }
    result.err = read_file(err_path);
    return result;
  }

  // The pipe size the program widens its output to (1 MiB where the
  // system does not say).
  static long pipe_limit() {
    std::ifstream setting("/proc/sys/fs/pipe-max-size");
    long limit = 0;
    setting >> limit;
    return limit > 0 ? limit : 1 << 20;
  }

  static std::unique_ptr<plane_folder> folder_;
  static std::string dir_;
  static int huge_height_;
};

std::unique_ptr<plane_folder> PlanejoinRun::folder_;
std::string PlanejoinRun::dir_;
int PlanejoinRun::huge_height_ = 0;

const char usage_report[] =
    "usage: planejoin [options] <basename> <width> <height> [-ccir601]\n"
    "   or: planejoin [options] <file.yuv|file.y4m> [<width> <height>] "
    "[-ccir601]\n"
    "options: --matrix=M --odd=crop|keep --pix-fmt=F --out-depth=N "
    "--range=tv|pc\n"
    "         --chroma=nearest|bilinear --chroma-loc=L --video "
    "--transfer=T\n"
    "         --primaries=P --tone-map=bt2390|clip|none --peak=N "
    "--sdr-white=N\n"
    "         --content-light=L --mastering-display=D --frame=N|A-B|all "
    "--jobs=N\n"
    "         --one-file --output=FILE --format=ppm|png\n"
    "         --compression=fast|small|smallest --info[=json] "
    "--compare=OTHER\n"
    "         --metrics=psnr|ssim|psnr,ssim --report=FILE --plot=FILE\n"
    "         --diff-scale=N --side-by-side --fail-under=DB --help --version\n"
    "Try 'planejoin --help' for more information.\n";

// What a refused command line prints: the reason, then the usage report.
std::string refusal_report(const std::string& why) {
  return "planejoin: " + why + "\n" + usage_report;
}

std::string image(const plane_set& p, int width, int height, bool ccir601) {
  return ppm_header(width & ~1, height & ~1) + expected_pixels(p, ccir601);
}

TEST_F(PlanejoinRun, TableOfCases) {
  const std::string pic = image(make_plane_set(6, 4), 6, 4, false);
  const auto kept_image = [](const plane_set& p, bool studio) {
    return ppm_header(p) + expected_pixels(p, studio);
  };
  const std::string kept = kept_image(make_plane_set(65, 49, 0, true), false);
  const std::string kept_ccir =
      kept_image(make_plane_set(65, 49, 0, true), true);
  const std::string kept1x1 = kept_image(make_plane_set(1, 1, 0, true), false);
  const std::string kept5x1 = kept_image(make_plane_set(5, 1, 0, true), false);
  // The 6x4 planes read as 8x4: what is there, then the rows they leave
  // repeat.
  plane_set as_8x4 = make_plane_set(8, 4);
  const plane_set six_by_four = make_plane_set(6, 4);
  as_8x4.y = six_by_four.y;
  as_8x4.u = six_by_four.u;
  as_8x4.v = six_by_four.v;
  as_8x4.y.resize(32);
  as_8x4.u.resize(8);
  as_8x4.v.resize(8);
  const std::string pic_as_8x4 =
      image(seen_when_short(as_8x4, 24, 6, 6), 8, 4, false);
  const std::string pic_ccir = image(make_plane_set(6, 4), 6, 4, true);
  plane_set short_seen = make_plane_set(4, 4);
  short_seen.v = {short_seen.v[0], short_seen.v[1], short_seen.v[0],
                  short_seen.v[1]};
  // Row 2 gets bytes 8 and 9 and keeps row 0's last two samples; row 3
  // keeps row 1.
  plane_set y_mid_row_seen = make_plane_set(4, 4);
  const std::vector<std::uint8_t> y = y_mid_row_seen.y;
  y_mid_row_seen.y = {y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7],
                      y[8], y[9], y[2], y[3], y[4], y[5], y[6], y[7]};
  plane_set dir_seen = make_plane_set(6, 4);
  dir_seen.y.assign(24, 0);
  const std::string open_failure =
      "error opening input files: No such file or directory\n";
  const auto missing = [](const std::string& name) {
    return "planejoin: " + name + ": No such file or directory\n";
  };
  const auto refused = [](const std::string& why) {
    return "planejoin: " + why + "\n" + usage_report;
  };
  const std::string not_an_option =
      "': only an operand beginning with -c is an option here, and it comes "
      "last";
  const std::string range = "; give a number from 1 to 2147483647";
  const std::string long_base(253, 'n');
  const std::string too_long_base(300, 'n');
  const std::string too_long =
      "planejoin: " + too_long_base + ".U: File name too long\n" +
      "planejoin: " + too_long_base + ".V: File name too long\n" +
      "planejoin: " + too_long_base + ".Y: File name too long\n" +
      "error opening input files: File name too long\n";

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;
  } cases[] = {
      {"no operands", {}, 1, refused("3 or 4 operands expected, 0 given"), ""},
      {"one operand",
       {"pic"},
       1,
       refused("3 or 4 operands expected, 1 given"),
       ""},
      {"two operands",
       {"pic", "6"},
       1,
       refused("3 or 4 operands expected, 2 given"),
       ""},
      {"five operands",
       {"pic", "6", "4", "-c", "x"},
       1,
       refused("3 or 4 operands expected, 5 given"),
       ""},
      {"fourth operand not -c",
       {"pic", "6", "4", "-x"},
       1,
       refused("'-x" + not_an_option),
       ""},
      {"option with two dashes",
       {"pic", "6", "4", "--ccir601"},
       1,
       refused(
           "'--ccir601' is no option of planejoin; it knows --matrix, "
           "--odd, --pix-fmt, --out-depth, --range, --chroma, --chroma-loc, "
           "--video, --transfer, --primaries, --tone-map, --peak, "
           "--sdr-white, --content-light, --mastering-display, --frame, "
           "--jobs, "
           "--one-file, --output, --format, --compression, --info, "
           "--compare, --metrics, --report, --plot, --diff-scale, "
           "--side-by-side, --fail-under, --help and --version"),
       ""},
      {"option in capitals",
       {"pic", "6", "4", "-CCIR601"},
       1,
       refused("'-CCIR601" + not_an_option),
       ""},
      {"option placed first",
       {"-ccir601", "pic", "6", "4"},
       1,
       refused("'-ccir601' goes last, after the base name, width and height: "
               "planejoin pic 6 4 -ccir601"),
       ""},
      {"option placed second",
       {"pic", "-c", "6", "4"},
       1,
       refused("'-c' goes last, after the base name, width and height: "
               "planejoin pic 6 4 -c"),
       ""},
      {"plain conversion", {"pic", "6", "4"}, 0, "", pic},
      {"-ccir601", {"pic", "6", "4", "-ccir601"}, 0, "", pic_ccir},
      {"-c alone", {"pic", "6", "4", "-c"}, 0, "", pic_ccir},
      {"sizes read like atoi", {"pic", "6x", " +4"}, 0, "", pic},
      {"a base name with a dash, after --",
       {"--", "-dash", "6", "4", "-c"},
       0,
       "",
       pic_ccir},
      {"longer planes are fine", {"long", "6", "4"}, 0, "", pic},
      {"Y missing", {"noY", "6", "4"}, 1, missing("noY.Y") + open_failure, ""},
      {"U missing", {"noU", "6", "4"}, 1, missing("noU.U") + open_failure, ""},
      {"V missing", {"noV", "6", "4"}, 1, missing("noV.V") + open_failure, ""},
      {"all missing and bad width",
       {"none", "abc", "4"},
       1,
       missing("none.U") + missing("none.V") + missing("none.Y") + open_failure,
       ""},
      {"lower-case suffixes are not found, and named",
       {"lower", "6", "4"},
       1,
       missing("lower.U") + missing("lower.V") + missing("lower.Y") +
           "planejoin: the plane files' suffixes are upper case: rename "
           "lower.y, lower.u and lower.v to lower.Y, lower.U and lower.V\n" +
           open_failure,
       ""},
      {"a plane file given as the base name",
       {"pic.Y", "6", "4"},
       1,
       missing("pic.Y.U") + missing("pic.Y.V") + missing("pic.Y.Y") +
           "planejoin: 'pic.Y': give the base name without the .Y, as in "
           "'pic'; .Y, .U and .V are added to it\n" +
           open_failure,
       ""},
      {"a plane file with a lower-case suffix given as the base name",
       {"lower.u", "6", "4"},
       1,
       missing("lower.u.U") + missing("lower.u.V") + missing("lower.u.Y") +
           "planejoin: 'lower.u': the plane files' suffixes are upper case: "
           "rename lower.y, lower.u and lower.v to .Y, .U and .V, and give "
           "the base name 'lower'\n" +
           open_failure,
       ""},
      {"a folder given as the base name",
       {".", "6", "4"},
       1,
       missing("..U") + missing("..V") + missing("..Y") +
           "planejoin: '.' names an existing file: give the base name that "
           ".Y, .U and .V are added to (pic for pic.Y, pic.U and pic.V)\n" +
           open_failure,
       ""},
      {"width 0",
       {"pic", "0", "4"},
       1,
       refused("width '0' reads as 0" + range),
       ""},
      {"width with a hexadecimal prefix",
       {"pic", "0x160", "4"},
       1,
       refused("width '0x160' reads as 0" + range),
       ""},
      {"negative width",
       {"pic", "-352", "4"},
       1,
       refused("width '-352' reads as -352" + range),
       ""},
      {"negative height",
       {"pic", "6", "-4"},
       1,
       refused("height '-4' reads as -4" + range),
       ""},
      {"width without digits",
       {"pic", "abc", "4"},
       1,
       refused("width 'abc' reads as 0" + range),
       ""},
      {"width past 32 bits",
       {"pic", "2147483648", "4"},
       1,
       refused("width '2147483648' is outside 1 to 2147483647"),
       ""},
      {"both refused, each said",
       {"pic", "0", std::string(300, '9')},
       1,
       "planejoin: width '0' reads as 0" + range + "\nplanejoin: height '" +
           std::string(300, '9') + "' is outside 1 to 2147483647\n" +
           usage_report,
       ""},
      {"odd width and height",
       {"odd", "5", "7"},
       0,
       "planejoin: Warning: odd columns count, exceed ignored\n"
       "planejoin: Warning: odd rows count, exceed ignored\n",
       image(make_plane_set(5, 7), 5, 7, false)},
      {"width 1",
       {"pic", "1", "4"},
       0,
       "planejoin: Warning: odd columns count, exceed ignored\n",
       "P6\n0 4\n255\n"},
      {"height 1",
       {"pic", "6", "1"},
       0,
       "planejoin: Warning: odd rows count, exceed ignored\n",
       "P6\n6 0\n255\n"},
      {"short V plane",
       {"short", "4", "4"},
       2,
       "planejoin: Warning: short.V: file ends early; 2 of 4 bytes missing\n",
       image(short_seen, 4, 4, false)},
      // Nothing to convert: a recipe whose ffmpeg step found no frame.
      {"empty planes",
       {"empty", "4", "2", "-c"},
       1,
       "planejoin: frame 0 is past the end of empty.Y, empty.U and empty.V, "
       "which hold no whole frame of 4x2 yuv420p\n",
       ""},
      {"Y plane is a directory",
       {"dirY", "6", "4"},
       2,
       "planejoin: Warning: dirY.Y: read error: Is a directory; 24 of 24 "
       "bytes missing\n",
       image(dir_seen, 6, 4, false)},
      {"base name of 253 characters", {long_base, "6", "4"}, 0, "", pic},
      {"odd sizes kept whole", {"--odd=keep", "kept", "65", "49"}, 0, "", kept},
      {"odd sizes kept whole, the option last",
       {"kept", "65", "49", "-c", "--odd=keep"},
       0,
       "",
       kept_ccir},
      {"one pixel kept", {"kept1x1", "1", "1", "--odd=keep"}, 0, "", kept1x1},
      {"one row kept", {"kept5x1", "5", "1", "--odd=keep"}, 0, "", kept5x1},
      {"even sizes the same kept", {"pic", "6", "4", "--odd=keep"}, 0, "", pic},
      {"even sizes the same cropped",
       {"--odd=crop", "pic", "6", "4"},
       0,
       "",
       pic},
      {"a layout this program does not know",
       {"pic", "6", "4", "--odd=pad"},
       1,
       refused("'--odd=pad': --odd takes crop or keep"),
       ""},
      {"short planes that fit another size",
       {"pic", "8", "4"},
       2,
       "planejoin: Warning: pic.Y: file ends early; 8 of 32 bytes missing; it "
       "fits 6x4\n"
       "planejoin: Warning: pic.U: file ends early; 2 of 8 bytes missing; it "
       "fits 6x4\n"
       "planejoin: Warning: pic.V: file ends early; 2 of 8 bytes missing; it "
       "fits 6x4\n",
       pic_as_8x4},
      {"a matrix this program does not know",
       {"pic", "6", "4", "--matrix=bt470"},
       1,
       refused("'--matrix=bt470': --matrix takes bt601, bt709, bt2020, "
               "bt470bg, smpte170m or bt2020nc\n"
               "planejoin: did you mean --matrix=bt470bg?"),
       ""},
      {"a matrix without its value",
       {"pic", "6", "4", "--matrix"},
       1,
       refused("'--matrix' needs a value after '=': bt601, bt709, bt2020, "
               "bt470bg, smpte170m or "
               "bt2020nc"),
       ""},
      {"a matrix option after --",
       {"--", "pic", "6", "4", "--matrix=bt709"},
       1,
       refused("'--matrix=bt709" + not_an_option),
       ""},
      {"an HDR setting without --transfer",
       {"--peak=1000", "pic", "6", "4"},
       1,
       refused("'--peak=1000' is for HDR planes, which only --transfer says "
               "they are: give --transfer=pq or --transfer=hlg with it"),
       ""},
      {"an HDR still asked of the SDR transfer",
       {"--transfer=bt709", "--tone-map=none", "pic", "6", "4"},
       1,
       refused("'--tone-map=none' is for HDR planes, which only --transfer "
               "says they are: give --transfer=pq or --transfer=hlg with it"),
       ""},
      {"an HDR still into a PPM image",
       {"--transfer=pq", "--tone-map=none", "pic", "6", "4"},
       1,
       refused("'--tone-map=none' keeps the HDR signal, which only a PNG "
               "image carries with its colour tag (cICP): give --output a "
               "name ending in .png, or --format=png"),
       ""},
      {"an HDR still into a file named .ppm",
       {"--transfer=hlg", "--tone-map=none", "--output=still.ppm", "pic", "6",
        "4"},
       1,
       refused("'--tone-map=none' keeps the HDR signal, which only a PNG "
               "image carries with its colour tag (cICP): give --output a "
               "name ending in .png, or --format=png"),
       ""},
      {"a transfer this program does not know",
       {"--transfer=st2084", "pic", "6", "4"},
       1,
       refused("'--transfer=st2084': --transfer takes pq, hlg, bt709, "
               "smpte2084, arib-std-b67, smpte170m, bt2020-10 or bt2020-12"),
       ""},
      {"a peak below 1 cd/m2",
       {"--transfer=pq", "--peak=0.5", "pic", "6", "4"},
       1,
       refused("'--peak=0.5': --peak takes a luminance in cd/m2 from 1 to "
               "10000, such as 1000"),
       ""},
      {"a mastering display out of order",
       {"--transfer=pq",
        "--mastering-display=R(34000,16000)G(13250,34500)B(7500,3000)WP("
        "15635,16450)L(10000000,1)",
        "pic", "6", "4"},
       1,
       refused("'--mastering-display=R(34000,16000)G(13250,34500)B(7500,3000)"
               "WP(15635,16450)L(10000000,1)': --mastering-display takes "
               "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min) as encoders take it, x "
               "and y in 0.00002, the luminances in 0.0001 cd/m2, such as "
               "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
               "L(10000000,1)"),
       ""},
      {"base name too long for the system",
       {too_long_base, "6", "4"},
       1,
       too_long,
       ""},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_TRUE(r.out == c.out) << c.what << ": " << r.out.size()
                                << " bytes, expected " << c.out.size();
  }
}

// --matrix may stand before or after the operands, the last one given
// counts, and every matrix gives its own image.
TEST_F(PlanejoinRun, MatrixOptionAnywhereLastOneCounts) {
  const run_result before = run({"--matrix=bt709", "big", "256", "256", "-c"});
  const run_result after = run({"big", "256", "256", "-c", "--matrix=bt709"});
  const run_result last =
      run({"--matrix=bt2020", "big", "--matrix=bt709", "256", "256", "-c"});
  EXPECT_EQ(before.status, 0);
  EXPECT_EQ(before.err, "");
  EXPECT_EQ(before.out.size(), 15u + 3 * 256 * 256);
  EXPECT_TRUE(after.out == before.out);
  EXPECT_TRUE(last.out == before.out);
  std::vector<std::string> images;
  for (const char* option :
       {"", "--matrix=bt601", "--matrix=bt709", "--matrix=bt2020"}) {
    std::vector<std::string> args{"big", "256", "256", "-c"};
    if (*option != '\0') {
      args.emplace_back(option);
    }
    const run_result r = run(args);
    EXPECT_EQ(r.status, 0) << option;
    for (const std::string& other : images) {
      EXPECT_FALSE(r.out == other) << option;
    }
    images.push_back(r.out);
  }
}

// Some runtimes hand a child a pipe in non-blocking mode; the image still
// arrives whole, however far behind the reader falls.
TEST_F(PlanejoinRun, NonBlockingPipeTakesTheWholeImage) {
  const std::string height = std::to_string(huge_height_);
  run_options options;
  options.output = sink::pipe_non_blocking;
  const run_result r = run({"huge", "1024", height}, options);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == image(make_plane_set(1024, huge_height_), 1024,
                             huge_height_, false))
      << r.out.size() << " bytes";
}

TEST_F(PlanejoinRun, WarningsCarryTheInvocationName) {
  run_options options;
  options.argv0 = "conv";
  const run_result r = run({"odd", "5", "6"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "conv: Warning: odd columns count, exceed ignored\n");
}

TEST_F(PlanejoinRun, HelpAndVersionAnswerOnStandardOutput) {
  const run_result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: planejoin [options] <basename> <width> "
                           "<height> "
                           "[-ccir601]\n",
                           0),
            0u);
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  const run_result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("planejoin ") + PLANEJOIN_VERSION + "\n");
  run_options full;
  full.output = sink::dev_full;
  const run_result failed = run({"--help"}, full);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "planejoin: error writing to standard output: No space left on "
            "device\n");
}

// Rows this machine cannot hold (2^31 pixels wide: 24 GiB for the fast
// path, more for the records path) end the run with the out-of-memory
// message before anything is written, where the memory check reads the
// system's figures. Skipped where the system reports more than 20 GiB
// available, which could hold them, and in a build without the Linux parts,
// which has no figures to check against (the run would fill the memory).
TEST_F(PlanejoinRun, RowsTooWideForThisMachineEndWithOutOfMemory) {
#if !defined(PLANEJOIN_LINUX_PARTS)
  GTEST_SKIP() << "this build reads no memory figures";
#endif
  std::ifstream meminfo("/proc/meminfo");
  unsigned long long available_kib = 0;
  for (std::string label; meminfo >> label;) {
    if (label == "MemAvailable:") {
      meminfo >> available_kib;
      break;
    }
  }
  if (available_kib == 0 || available_kib > (20ull << 20)) {
    GTEST_SKIP() << "this machine reports room for rows 2^31 pixels wide";
  }
  const run_result r = run({"pic", "2147483647", "2"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("planejoin: out of memory (asked for ", 0), 0u)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// The system's own reason is the one reported, whichever write meets the
// full disk first: the image's, or the header's when it is flushed ahead of
// an odd-size warning; and once, where bands of rows are still converting.
TEST_F(PlanejoinRun, FullDiskStopsTheRunWithOneMessage) {
  run_options full;
  full.output = sink::dev_full;
  const std::string no_space =
      "planejoin: error writing the image: No space left on device\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"big", "6", "6"}, no_space},
      {{"big", "256", "256"}, no_space},
      {{"pic", "6", "1"}, no_space},
      {{"pic", "1", "4"}, no_space},
      {{"--format=png", "big", "6", "6"}, no_space},
      {{"--format=png", "big", "256", "256"}, no_space},
      // The sink fails while the threads convert the next band.
      {{"--transfer=pq", "banded", "1024", "512"}, no_space},
      {{"--transfer=pq", "--chroma=bilinear", "banded", "1024", "512"},
       no_space},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args, full);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
}

// The image is twice the pipe's size, so the program is still writing when
// the reader goes away, however wide this system lets pipes be.
TEST_F(PlanejoinRun, ClosedPipeEndsTheRunLikeCat) {
  const std::string height = std::to_string(huge_height_);
  run_options pipe;
  pipe.output = sink::pipe_closed_early;
  const run_result quiet = run({"huge", "1024", height}, pipe);
  EXPECT_FALSE(quiet.exited);
  EXPECT_EQ(quiet.status, SIGPIPE);
  EXPECT_EQ(quiet.err, "");
  const std::string header = "P6\n1024 " + height + "\n255\n";
  EXPECT_EQ(quiet.out.substr(0, header.size()), header);

  pipe.output = sink::pipe_closed_early_sigpipe_ignored;
  const run_result told = run({"huge", "1024", height}, pipe);
  EXPECT_TRUE(told.exited);
  EXPECT_EQ(told.status, 1);
  EXPECT_EQ(told.err, "planejoin: error writing the image: Broken pipe\n");
}

// Under a 1 GiB address-space limit: rows that do not fit end the run with
// the out-of-memory message before anything is written; an image of no
// rows needs no rows, however wide.
TEST_F(PlanejoinRun, MemoryIsAskedForBeforeTheHeaderAndOnlyAsNeeded) {
#if defined(PLANEJOIN_SANITIZED)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#else
  if (!address_space_limits_hold()) {
    GTEST_SKIP() << "address-space limits do not hold here (an emulator)";
  }
  run_options limited;
  limited.address_space_limit = rlim_t{1} << 30;
  const run_result refused = run({"pic", "2147483647", "2"}, limited);
  EXPECT_TRUE(refused.exited);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("planejoin: out of memory (asked for ", 0), 0u)
      << refused.err;
  EXPECT_EQ(refused.out, "");

  const run_result header_only = run({"pic", "2147483647", "1"}, limited);
  EXPECT_TRUE(header_only.exited);
  EXPECT_EQ(header_only.status, 0) << header_only.err;
  EXPECT_EQ(header_only.out, "P6\n2147483646 0\n255\n");
#endif
}

// Plane files of any form: `bits`-bit samples (two bytes, least significant
// first, above 8) of a W x H image whose chroma planes are `chroma_width`
// x `chroma_height`, written under `base`; sample i of a plane is made from
// i and the plane's own seed, so the planes differ everywhere.
struct form_planes {
  int bits;
  int width, height, chroma_width, chroma_height;
  std::vector<std::uint32_t> y, u, v;

  form_planes(int bits,
              int width,
              int height,
              int chroma_width,
              int chroma_height,
              std::uint32_t salt = 0)
      : bits(bits),
        width(width),
        height(height),
        chroma_width(chroma_width),
        chroma_height(chroma_height) {
    const std::uint32_t largest = (1u << bits) - 1;
    const auto fill = [&](std::vector<std::uint32_t>& plane, int count,
                          std::uint32_t seed) {
      for (int i = 0; i < count; ++i) {
        plane.push_back((seed + 40503u * static_cast<std::uint32_t>(i)) %
                        (largest + 1));
      }
    };
    fill(y, width * height, 7 + salt);
    fill(u, chroma_width * chroma_height, 1000 + 3 * salt);
    fill(v, chroma_width * chroma_height, 30000 + 5 * salt);
  }

  static std::vector<std::uint8_t> bytes(const std::vector<std::uint32_t>& p,
                                         int bits) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t sample : p) {
      out.push_back(static_cast<std::uint8_t>(sample));
      if (bits > 8) {
        out.push_back(static_cast<std::uint8_t>(sample >> 8));
      }
    }
    return out;
  }

  void write(const std::string& dir, const std::string& base) const {
    write_file(dir + "/" + base + ".Y", bytes(y, bits));
    write_file(dir + "/" + base + ".U", bytes(u, bits));
    write_file(dir + "/" + base + ".V", bytes(v, bits));
  }

  // The model's image of the first `columns` x `rows` pixels, chroma at
  // (x / across, y / down).
  model::image image(int columns,
                     int rows,
                     int across,
                     int down,
                     const model::conversion& how) const {
    return model::image_of({width, chroma_width, y, u, v}, columns, rows,
                           across, down, how);
  }
};

// Each form of plane files through the whole program: the header's maxval,
// the chroma extents, what --odd=crop crops in each layout, and the pixels
// as the model gives them, on every path.
TEST_F(PlanejoinRun, PlaneFormsAndDepths) {
  const form_planes deep420(10, 7, 5, 4, 3);
  deep420.write(dir_, "d420");
  const form_planes deep422(12, 7, 5, 4, 5);
  deep422.write(dir_, "d422");
  const form_planes deep444(16, 5, 3, 5, 3);
  deep444.write(dir_, "d444");
  const form_planes bytes422(8, 5, 3, 3, 3);
  bytes422.write(dir_, "b422");
  const form_planes bytes444(8, 5, 3, 5, 3);
  bytes444.write(dir_, "b444");
  const form_planes bytes420(8, 6, 4, 3, 2);
  bytes420.write(dir_, "b420");
  // --odd=crop reads 5x3 4:2:2 planes as rows of 4 luma and 2 chroma
  // samples.
  form_planes as_cropped = bytes422;
  as_cropped.width = 4;
  as_cropped.chroma_width = 2;
  const std::string odd_columns =
      "planejoin: Warning: odd columns count, exceed ignored\n";
  using model::standard;
  const struct {
    std::vector<std::string> args;
    std::string err;
    model::image out;
  } cases[] = {
      {{"--pix-fmt=yuv420p10le", "d420", "7", "5", "--odd=keep"},
       "",
       deep420.image(7, 5, 2, 2, standard(model::bt601, false, 10, 10))},
      {{"--pix-fmt=yuv420p10le", "d420", "7", "5", "--odd=keep", "-c",
        "--matrix=bt709", "--out-depth=8"},
       "",
       deep420.image(7, 5, 2, 2, standard(model::bt709, true, 10, 8))},
      {{"--pix-fmt=yuv422p12le", "d422", "7", "5", "--odd=keep",
        "--out-depth=16", "--matrix=bt2020"},
       "",
       deep422.image(7, 5, 2, 1, standard(model::bt2020, false, 12, 16))},
      {{"--pix-fmt=yuv444p16le", "d444", "5", "3", "-ccir601"},
       "",
       deep444.image(5, 3, 1, 1, standard(model::bt601, true, 16, 16))},
      {{"--pix-fmt=yuv444p16le", "d444", "5", "3", "--matrix=bt709",
        "--out-depth=12"},
       "",
       deep444.image(5, 3, 1, 1, standard(model::bt709, false, 16, 12))},
      // 8-bit planes, 8-bit image, no --matrix: the classic conversion.
      // 4:4:4 is never cropped; 4:2:2 only in width.
      {{"--pix-fmt=yuv444p", "b444", "5", "3"},
       "",
       bytes444.image(5, 3, 1, 1, model::classic(false))},
      {{"--pix-fmt=yuvj444p", "b444", "5", "3", "--matrix=bt709"},
       "",
       bytes444.image(5, 3, 1, 1, standard(model::bt709, false))},
      // The files hold the 5 columns whole, which the hint line names.
      {{"--pix-fmt=yuv422p", "b422", "5", "3", "-c", "--odd=crop"},
       odd_columns +
           "planejoin: Warning: b422.Y, b422.U and b422.V are no whole "
           "number of 5x3 yuv422p frames; they fit 5x3 with --odd=keep\n",
       as_cropped.image(4, 3, 2, 1, model::classic(true))},
      // Without --odd, such files are read as they hold the planes.
      {{"--pix-fmt=yuv422p", "b422", "5", "3", "-c"},
       "planejoin: b422.Y, b422.U and b422.V hold 5x3 planes whole, as "
       "--odd=keep reads them: read so\n",
       bytes422.image(5, 3, 2, 1, model::classic(true))},
      {{"b420", "6", "4", "--out-depth=16"},
       "",
       bytes420.image(6, 4, 2, 2, standard(model::bt601, false, 8, 16))},
      {{"b420", "6", "4", "--out-depth=10", "-c", "--matrix=bt709"},
       "",
       bytes420.image(6, 4, 2, 2, standard(model::bt709, true, 8, 10))},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(model::differences(r.out, c.out), "") << what;
  }
}

// Forms refused before any file is read, each with its reason.
TEST_F(PlanejoinRun, PlaneFormsRefused) {
  const run_result big_endian = run({"--pix-fmt=yuv420p10be", "pic", "6", "4"});
  EXPECT_EQ(big_endian.status, 1);
  EXPECT_EQ(big_endian.err.rfind("planejoin: '--pix-fmt=yuv420p10be': "
                                 "--pix-fmt takes yuv420p, yuv422p, yuv444p, "
                                 "yuvj420p, ",
                                 0),
            0u)
      << big_endian.err;
  EXPECT_NE(
      big_endian.err.find(", yuv444p16le, nv12, nv21, p010le or p016le\n"),
      std::string::npos);
  EXPECT_EQ(big_endian.out, "");

  const run_result full = run({"--pix-fmt=yuvj420p", "pic", "6", "4", "-c"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "planejoin: '-c': yuvj420p planes are full range and take no "
            "studio-range expansion; leave -c off, or give the planes' own "
            "form with --pix-fmt\n" +
                std::string(usage_report));
  EXPECT_EQ(full.out, "");

  const run_result depth = run({"--out-depth=17", "pic", "6", "4"});
  EXPECT_EQ(depth.status, 1);
  EXPECT_NE(depth.err.find("--out-depth takes 8, 9, 10, 11, 12, 13, 14, 15 "
                           "or 16\n"),
            std::string::npos)
      << depth.err;
}

// Samples above the depth's largest value: limited, one warning per plane
// file that holds any, and status 2; where every sample is a multiple of
// 2^(16 - N), the warning says they look like the high-bit form.
TEST_F(PlanejoinRun, SamplesAboveTheDepthAreLimitedAndWarnedAbout) {
  form_planes over(10, 4, 2, 2, 1);
  over.y[1] = 1024;
  over.y[6] = 65535;
  over.v[0] = 2000;
  // The largest value itself, beside those above it, is no sample above.
  over.y[2] = over.v[1] = 1023;
  over.write(dir_, "over");
  form_planes limited = over;
  limited.y[1] = limited.y[6] = limited.v[0] = 1023;
  // The warnings and status whatever the image's depth.
  for (const int out : {10, 8, 16}) {
    const run_result r = run({"--pix-fmt=yuv420p10le", "over", "4", "2",
                              "--out-depth=" + std::to_string(out)});
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_EQ(r.err,
              "planejoin: Warning: over.Y: 2 samples above 1023, the largest "
              "10-bit value, limited to it\n"
              "planejoin: Warning: over.V: 1 sample above 1023, the largest "
              "10-bit value, limited to it\n")
        << out;
    EXPECT_EQ(model::differences(
                  r.out,
                  limited.image(4, 2, 2, 2,
                                model::standard(model::bt601, false, 10, out))),
              "")
        << out;
  }

  form_planes high(10, 4, 2, 2, 1);
  for (auto* plane : {&high.y, &high.u, &high.v}) {
    for (std::uint32_t& sample : *plane) {
      sample = (sample << 6) | 0x8000;
    }
  }
  high.write(dir_, "high");
  const run_result h = run({"--pix-fmt=yuv420p10le", "high", "4", "2"});
  EXPECT_EQ(h.status, 2);
  EXPECT_NE(h.err.find("planejoin: Warning: high.Y: 8 samples above 1023, the "
                       "largest 10-bit value, limited to it; every sample is "
                       "a multiple of 64, as where the value is in the high "
                       "bits (p010 and the like)\n"),
            std::string::npos)
      << h.err;
}

// The frames of one file: each its planes in turn, the chroma interleaved
// where `order` says, two-byte samples shifted into the high bits where
// `high_bits` says; after a Y4M header and FRAME lines where one is given.
std::string one_file_of(const std::vector<form_planes>& frames,
                        chroma_order order,
                        bool high_bits,
                        const std::string& y4m_header = "") {
  std::string out = y4m_header.empty() ? "" : y4m_header + "\n";
  for (const form_planes& f : frames) {
    const int shift = high_bits ? 16 - f.bits : 0;
    const auto put = [&](std::uint32_t sample) {
      const std::uint32_t stored = sample << shift;
      out += static_cast<char>(stored);
      if (f.bits > 8) {
        out += static_cast<char>(stored >> 8);
      }
    };
    if (!y4m_header.empty()) {
      out += "FRAME\n";
    }
    for (const std::uint32_t sample : f.y) {
      put(sample);
    }
    if (order == chroma_order::planar) {
      for (const std::uint32_t sample : f.u) {
        put(sample);
      }
      for (const std::uint32_t sample : f.v) {
        put(sample);
      }
    } else {
      const bool uv = order == chroma_order::interleaved_uv;
      for (std::size_t i = 0; i < f.u.size(); ++i) {
        put(uv ? f.u[i] : f.v[i]);
        put(uv ? f.v[i] : f.u[i]);
      }
    }
  }
  return out;
}

// Every form read from one file, by name, as /dev/stdin from a file and
// from a pipe, frame by frame: the image, messages and status are those of
// the same planes as plane files.
TEST_F(PlanejoinRun, OneFileGivesThePlaneFilesImage) {
  const struct {
    const char* name;
    std::vector<std::string> options;  // for the one file
    std::vector<std::string> split;    // for the plane files
    int bits, width, height, chroma_width, chroma_height;
    chroma_order order;
    bool high_bits;
    std::string y4m;  // the header, where the file is Y4M
  } cases[] = {
      {"I420",
       {"6", "4"},
       {"6", "4"},
       8,
       6,
       4,
       3,
       2,
       chroma_order::planar,
       false,
       ""},
      {"odd 4:2:2 10-bit kept whole",
       {"7", "5", "--pix-fmt=yuv422p10le", "--odd=keep", "-c"},
       {"7", "5", "--pix-fmt=yuv422p10le", "--odd=keep", "-c"},
       10,
       7,
       5,
       4,
       5,
       chroma_order::planar,
       false,
       ""},
      {"4:4:4 16-bit",
       {"5", "3", "--pix-fmt=yuv444p16le", "--matrix=bt709"},
       {"5", "3", "--pix-fmt=yuv444p16le", "--matrix=bt709"},
       16,
       5,
       3,
       5,
       3,
       chroma_order::planar,
       false,
       ""},
      {"nv12",
       {"6", "4", "--pix-fmt=nv12"},
       {"6", "4"},
       8,
       6,
       4,
       3,
       2,
       chroma_order::interleaved_uv,
       false,
       ""},
      {"nv21 odd",
       {"7", "5", "--pix-fmt=nv21", "--odd=keep"},
       {"7", "5", "--odd=keep"},
       8,
       7,
       5,
       4,
       3,
       chroma_order::interleaved_vu,
       false,
       ""},
      {"p010le",
       {"6", "4", "--pix-fmt=p010le", "--range=tv"},
       {"6", "4", "--pix-fmt=yuv420p10le", "-c"},
       10,
       6,
       4,
       3,
       2,
       chroma_order::interleaved_uv,
       true,
       ""},
      {"p016le",
       {"6", "4", "--pix-fmt=p016le", "--out-depth=8"},
       {"6", "4", "--pix-fmt=yuv420p16le", "--out-depth=8"},
       16,
       6,
       4,
       3,
       2,
       chroma_order::interleaved_uv,
       true,
       ""},
      // Y4M is video: a player's matrix and chroma where none is given.
      {"Y4M 4:2:0, odd, limited range",
       {},
       {"7", "5", "--odd=keep", "-c", "--matrix=bt601", "--chroma=bilinear",
        "--chroma-loc=center"},
       8,
       7,
       5,
       4,
       3,
       chroma_order::planar,
       false,
       "YUV4MPEG2 W7 H5 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG "
       "XCOLORRANGE=LIMITED"},
      {"Y4M 4:2:2 10-bit, size given, range overridden",
       {"6", "4", "--range=pc"},
       {"6", "4", "--pix-fmt=yuv422p10le", "--matrix=bt601",
        "--chroma=bilinear"},
       10,
       6,
       4,
       3,
       4,
       chroma_order::planar,
       false,
       "YUV4MPEG2 W6 H4 F30000:1001 It C422p10 XYSCSS=422P10 "
       "XCOLORRANGE=LIMITED"},
      // Without XCOLORRANGE a stream is studio range.
      {"Y4M 4:4:4 16-bit, tags in another order",
       {"--matrix=bt2020nc"},
       {"5", "3", "--pix-fmt=yuv444p16le", "--matrix=bt2020", "-c"},
       16,
       5,
       3,
       5,
       3,
       chroma_order::planar,
       false,
       "YUV4MPEG2 C444p16 W5 H3"},
      {"Y4M 4:2:0, full range",
       {},
       {"6", "4", "--matrix=bt601", "--chroma=bilinear"},
       8,
       6,
       4,
       3,
       2,
       chroma_order::planar,
       false,
       "YUV4MPEG2 W6 H4 C420mpeg2 XCOLORRANGE=FULL"},
      {"Y4M without C: 4:2:0, nearest chroma asked",
       {"-c", "--chroma=nearest"},
       {"4", "2", "-c", "--matrix=bt601"},
       8,
       4,
       2,
       2,
       1,
       chroma_order::planar,
       false,
       "YUV4MPEG2 W4 H2 F25:1"},
  };
  for (const auto& c : cases) {
    std::vector<form_planes> frames;
    for (std::uint32_t k = 0; k < 3; ++k) {
      frames.emplace_back(c.bits, c.width, c.height, c.chroma_width,
                          c.chroma_height, 977 * k);
    }
    const std::string file = one_file_of(frames, c.order, c.high_bits, c.y4m);
    const std::string name = c.y4m.empty() ? "one.yuv" : "one.y4m";
    write_file(dir_ + "/" + name,
               std::vector<std::uint8_t>(file.begin(), file.end()));
    for (const int k : {0, 2}) {
      frames[static_cast<std::size_t>(k)].write(dir_, "split");
      std::vector<std::string> split_args = {"split"};
      split_args.insert(split_args.end(), c.split.begin(), c.split.end());
      const run_result expected = run(split_args);
      ASSERT_EQ(expected.status, 0) << c.name << ": " << expected.err;
      const std::string frame = "--frame=" + std::to_string(k);
      const auto args = [&](const std::vector<std::string>& first) {
        std::vector<std::string> all = first;
        all.insert(all.end(), c.options.begin(), c.options.end());
        if (k > 0) {
          all.push_back(frame);
        }
        return all;
      };
      run_options from_file;
      from_file.input = source::file;
      from_file.stdin_file = name;
      run_options from_pipe;
      from_pipe.input = source::pipe;
      from_pipe.stdin_bytes = file;
      const struct {
        const char* how;
        run_result r;
      } runs[] = {
          {"by name", run(args({name}))},
          {"stdin from the file",
           run(args({"--one-file", "/dev/stdin"}), from_file)},
          {"stdin from a pipe",
           run(args({"--one-file", "/dev/stdin"}), from_pipe)},
      };
      for (const auto& one : runs) {
        const std::string what = std::string(c.name) + ", frame " +
                                 std::to_string(k) + ", " + one.how;
        EXPECT_EQ(one.r.status, 0) << what << ": " << one.r.err;
        EXPECT_EQ(one.r.err, "") << what;
        EXPECT_TRUE(one.r.out == expected.out)
            << what << ": " << one.r.out.size() << " bytes, expected "
            << expected.out.size();
      }
    }
  }
  // Split plane files of many frames, each a frame at a time.
  std::vector<std::uint8_t> y, u, v;
  std::vector<form_planes> frames;
  for (std::uint32_t k = 0; k < 3; ++k) {
    frames.emplace_back(8, 6, 4, 3, 2, 977 * k);
    const auto add = [](std::vector<std::uint8_t>& to,
                        const std::vector<std::uint32_t>& plane) {
      for (const std::uint32_t sample : plane) {
        to.push_back(static_cast<std::uint8_t>(sample));
      }
    };
    add(y, frames.back().y);
    add(u, frames.back().u);
    add(v, frames.back().v);
  }
  write_file(dir_ + "/many.Y", y);
  write_file(dir_ + "/many.U", u);
  write_file(dir_ + "/many.V", v);
  frames[1].write(dir_, "split");
  const run_result second = run({"many", "6", "4", "--frame=1"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(second.out == run({"split", "6", "4"}).out);
}

// A frame the files hold no byte of, Y4M headers and frames that cannot be
// read, and sizes that disagree: status 1, nothing on standard output, and
// a reason.
TEST_F(PlanejoinRun, OneFileAndFrameRefusals) {
  std::vector<form_planes> frames(2, form_planes(8, 6, 4, 3, 2));
  const std::string raw = one_file_of(frames, chroma_order::planar, false);
  write_file(dir_ + "/two.yuv",
             std::vector<std::uint8_t>(raw.begin(), raw.end()));
  const std::string y4m =
      one_file_of(frames, chroma_order::planar, false, "YUV4MPEG2 W6 H4 C420");
  write_file(dir_ + "/two.y4m",
             std::vector<std::uint8_t>(y4m.begin(), y4m.end()));
  const auto y4m_file = [&](const std::string& name, const std::string& text) {
    write_file(dir_ + "/" + name,
               std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  y4m_file("nowidth.y4m", "YUV4MPEG2 H4 C420\nFRAME\n" + std::string(36, 'x'));
  y4m_file("c411.y4m", "YUV4MPEG2 W6 H4 C411\nFRAME\n" + std::string(36, 'x'));
  y4m_file("badframe.y4m",
           "YUV4MPEG2 W6 H4\nFRAME\n" + std::string(36, 'x') + "FRAMX\n");
  y4m_file("raw.y4m", std::string(72, 'x'));
  y4m_file("noline.y4m", "YUV4MPEG2 W6 H4" + std::string(5000, ' '));
  std::string hold_two = "which holds 2 whole frames of 6x4 yuv420p (0 to 1)\n";
  run_options piped;
  piped.input = source::pipe;
  piped.stdin_bytes = raw;
  run_options piped_y4m = piped;
  piped_y4m.stdin_bytes = y4m;
  const struct {
    std::vector<std::string> args;
    run_options options;
    std::string err;
  } cases[] = {
      {{"two.yuv", "6", "4", "--frame=2"},
       {},
       "planejoin: frame 2 is past the end of two.yuv, " + hold_two},
      {{"two.y4m", "--frame=5"},
       {},
       "planejoin: frame 5 is past the end of two.y4m, " + hold_two},
      {{"--one-file", "/dev/stdin", "6", "4", "--frame=2"},
       piped,
       "planejoin: frame 2 is past the end of /dev/stdin, " + hold_two},
      {{"--one-file", "/dev/stdin", "--frame=3"},
       piped_y4m,
       "planejoin: frame 3 is past the end of /dev/stdin, " + hold_two},
      {{"pic", "6", "4", "--frame=1"},
       {},
       "planejoin: frame 1 is past the end of pic.Y, pic.U and pic.V, which "
       "hold 1 whole frame of 6x4 yuv420p (frame 0)\n"},
      {{"two.yuv", "6", "4", "--frame=99999999999999999"},
       {},
       "planejoin: frame 99999999999999999 is past the end of two.yuv, " +
           hold_two},
      {{"two.y4m", "8", "4"},
       {},
       "planejoin: '8 4': two.y4m is a Y4M file of 6x4 frames, as its header "
       "says; give that size, or none\n"},
      {{"two.y4m", "--pix-fmt=yuv444p"},
       {},
       "planejoin: '--pix-fmt=yuv444p': two.y4m is a Y4M file of yuv420p "
       "frames, as its header says; leave --pix-fmt out\n"},
      {{"nowidth.y4m"},
       {},
       "planejoin: nowidth.y4m: the Y4M header 'YUV4MPEG2 H4 C420' gives no "
       "width (W)\n"},
      {{"c411.y4m"},
       {},
       "planejoin: c411.y4m: the Y4M header's 'C411' is a form planejoin does "
       "not read; it reads C420jpeg, C420paldv, C420mpeg2, C420, C422 and "
       "C444, and their p9, p10, p12, p14 and p16 forms (C420p10...)\n"},
      {{"badframe.y4m", "--frame=1"},
       {},
       "planejoin: badframe.y4m: frame 1 does not begin with a FRAME line (at "
       "byte 58); the file is no Y4M file of 6x4 yuv420p frames\n"},
      {{"raw.y4m"},
       {},
       "planejoin: raw.y4m does not begin with 'YUV4MPEG2 ', as a Y4M file "
       "does; for raw planes give --one-file before its name\n"},
      {{"noline.y4m"},
       {},
       "planejoin: noline.y4m: the Y4M header has no end of line in its "
       "first 4096 bytes\n"},
      {{"two.yuv"},
       {},
       "planejoin: two.yuv holds raw planes (no YUV4MPEG2 header): give its "
       "width and height after it, as in planejoin two.yuv 1920 1080\n"},
      {{"none.yuv", "6", "4"},
       {},
       "planejoin: none.yuv: No such file or directory\n"
       "error opening input file: No such file or directory\n"},
      {{"pic", "6", "4", "--pix-fmt=nv12"},
       {},
       refusal_report(
           "'--pix-fmt=nv12': nv12 planes are read from one file (luma, "
           "then the chroma interleaved): give its name ending in .yuv, "
           "or --one-file before it")},
      {{"two.yuv", "6"},
       {},
       refusal_report("'6': give the width and the height after 'two.yuv', or "
                      "neither for a Y4M file, whose header gives them")},
      {{"--range=pc", "pic", "6", "4", "-c"},
       {},
       refusal_report(
           "'-c' asks for studio range and '--range=pc' for full range: "
           "give one of them")},
      {{"--one-file=x", "pic", "6", "4"},
       {},
       refusal_report("'--one-file=x': --one-file takes no value")},
      {{"--frame=x", "pic", "6", "4"},
       {},
       refusal_report(
           "'--frame=x': --frame takes a frame number counted from 0 "
           "(--frame=0 is the first), a range of them such as 10-19, or "
           "all")},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args, c.options);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// Files longer than the size asked for but no whole number of its frames:
// the image as before, status 0, and a line that names what fits.
TEST_F(PlanejoinRun, FilesOfNoWholeFramesNameWhatFits) {
  const form_planes kept(8, 7, 5, 4, 3);
  kept.write(dir_, "kept");
  const form_planes wide(8, 8, 4, 4, 2);
  wide.write(dir_, "wide");
  const form_planes planes422(8, 6, 4, 3, 4);
  std::vector<form_planes> frames(2, planes422);
  const std::string file = one_file_of(frames, chroma_order::planar, false);
  write_file(dir_ + "/f422.yuv",
             std::vector<std::uint8_t>(file.begin(), file.end()));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // Planes of 7x5 kept whole, read as cropped where --odd says so.
      {{"kept", "7", "5", "--odd=crop"},
       "planejoin: Warning: odd columns count, exceed ignored\n"
       "planejoin: Warning: odd rows count, exceed ignored\n"
       "planejoin: Warning: kept.Y, kept.U and kept.V are no whole number of "
       "7x5 yuv420p frames; they fit 7x5 with --odd=keep\n"},
      // 8 columns read as 6: the luma file's length gives the width.
      {{"wide", "6", "4"},
       "planejoin: Warning: wide.Y, wide.U and wide.V are no whole number of "
       "6x4 yuv420p frames; they fit 8x4\n"},
      // 4:2:2 frames read as 4:2:0.
      {{"f422.yuv", "6", "4"},
       "planejoin: Warning: f422.yuv is no whole number of 6x4 yuv420p "
       "frames; it fits 6x4 with --pix-fmt=yuv422p\n"},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // Whole frames stay silent.
  EXPECT_EQ(run({"f422.yuv", "6", "4", "--pix-fmt=yuv422p"}).err, "");
}

// --output=FILE: the image whole under the name, or, when the run fails,
// the name as it was; never a temporary file left beside it.
TEST_F(PlanejoinRun, OutputFileIsWrittenWholeOrNotAtAll) {
  const std::string image = run({"pic", "6", "4"}).out;
  const auto file = [&](const std::string& name) {
    return read_file(dir_ + "/" + name);
  };
  const auto leftovers = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      count += entry.path().filename().string().rfind(".planejoin-", 0) == 0;
    }
    return count;
  };
  std::filesystem::remove(dir_ + "/out.ppm");
  const run_result made = run({"pic", "6", "4", "--output=out.ppm"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(file("out.ppm"), image);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(std::filesystem::status(dir_ + "/out.ppm").permissions(),
            static_cast<std::filesystem::perms>(0666 & ~mask));

  const std::string before = "the file that was there\n";
  const auto reset = [&] {
    write_file(dir_ + "/out.ppm",
               std::vector<std::uint8_t>(before.begin(), before.end()));
  };
  reset();
  // A run that fails leaves the file as it was.
  const run_result missing = run({"none", "6", "4", "--output=out.ppm"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(file("out.ppm"), before);
  const run_result frame =
      run({"pic", "6", "4", "--frame=1", "--output=out.ppm"});
  EXPECT_EQ(frame.status, 1);
  EXPECT_EQ(file("out.ppm"), before);
#if !defined(PLANEJOIN_SANITIZED)  // which reserves more than the limit
  // (Where limits do not hold, the run would write an image of 24 GB.)
  run_options small;
  small.address_space_limit = 1 << 30;
  if (address_space_limits_hold()) {
    const run_result memory =
        run({"pic", "2000000000", "4", "--output=out.ppm"}, small);
    EXPECT_EQ(memory.status, 1) << memory.err;
    EXPECT_EQ(file("out.ppm"), before);
  }
#endif
  // An image written whole though incomplete replaces it, as on standard
  // output.
  const run_result short_plane = run({"short", "6", "4", "--output=out.ppm"});
  EXPECT_EQ(short_plane.status, 2);
  EXPECT_EQ(file("out.ppm"), run({"short", "6", "4"}).out);
  EXPECT_EQ(leftovers(), 0);

  // --output=- is standard output; a name without extension is PPM; other
  // extensions and folders that are not there are refused.
  EXPECT_EQ(run({"pic", "6", "4", "--output=-"}).out, image);
  EXPECT_EQ(run({"pic", "6", "4", "--output=plain", "--format=ppm"}).status, 0);
  EXPECT_EQ(file("plain"), image);
  const run_result jpeg = run({"pic", "6", "4", "--output=out.jpg"});
  EXPECT_EQ(jpeg.status, 1);
  EXPECT_EQ(jpeg.err,
            refusal_report("'out.jpg': planejoin writes PPM images (names "
                           "ending in .ppm or .pnm) and PNG images (.png); "
                           "give one of those, or a name with no extension "
                           "and --format=ppm or png"));
  const run_result conflict =
      run({"--format=png", "pic", "6", "4", "--output=out.PPM"});
  EXPECT_EQ(conflict.status, 1);
  EXPECT_EQ(conflict.err, refusal_report("'--format=png' asks for PNG and "
                                         "'out.PPM' for PPM: give one of "
                                         "them"));
  const run_result nowhere = run({"pic", "6", "4", "--output=no/such/x.ppm"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err,
            "planejoin: cannot create a file in no/such: No such file or "
            "directory\n");
  EXPECT_EQ(leftovers(), 0);
}

// --output onto what its name holds already, as the shell's > writes
// there: a device, FIFO or socket is written into (or refused as > refuses
// it), a link is followed and kept, and a file without a write bit for the
// user is refused, root or not. Each case with its status, its message and
// where the bytes went.
TEST_F(PlanejoinRun, OutputOntoWhatIsThere) {
  const std::string image = run({"pic", "6", "4"}).out;
  ASSERT_FALSE(image.empty());
  const std::string before = "the file that was there\n";
  const std::string onto = dir_ + "/onto";
  std::filesystem::remove_all(onto);
  std::filesystem::create_directories(onto + "/links");
  std::filesystem::create_directories(onto + "/kept");
  const auto at = [&](const std::string& name) { return onto + "/" + name; };
  // A name as the program is given it, from the fixture folder, and where
  // it is from here.
  const auto given = [](const std::string& name) { return "onto/" + name; };
  const auto where = [&](const std::string& name) {
    return name.front() == '/' ? name : dir_ + "/" + name;
  };
  const auto put = [&](const std::string& name, mode_t mode) {
    write_file(at(name), {before.begin(), before.end()});
    chmod(at(name).c_str(), mode);
  };
  const auto type = [&](const std::string& name) {
    return std::filesystem::symlink_status(where(name)).type();
  };
  // What a link points to; "" for no link.
  const auto link_of = [&](const std::string& name) {
    std::error_code no_link;
    return std::filesystem::read_symlink(where(name), no_link).string();
  };
  const auto is_device = [&](const std::string& name, unsigned minor) {
    struct stat node {};
    return lstat(where(name).c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
           node.st_rdev == makedev(1, minor);
  };
  const bool root = geteuid() == 0;
  // The null (minor 3) and full (7) devices. Root could replace /dev's own
  // nodes, so it is given nodes of the same devices in the folder; "" where
  // it cannot make ones that work (a mount without devices).
  const auto device = [&](const std::string& name, unsigned minor) {
    if (!root) {
      return std::string(minor == 3 ? "/dev/null" : "/dev/full");
    }
    const int made = mknod(at(name).c_str(), S_IFCHR | 0666, makedev(1, minor));
    const int fd = made == 0 ? open(at(name).c_str(), O_WRONLY) : -1;
    if (fd < 0) {
      return std::string();
    }
    close(fd);
    return at(name);
  };
  // A reader of a FIFO, in a process of its own, that keeps what it reads
  // in `file`.
  const auto read_fifo_into = [](const std::string& fifo,
                                 const std::string& file) {
    const pid_t reader = fork();
    if (reader == 0) {
      alarm(20);
      const int in = open(fifo.c_str(), O_RDONLY);
      const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char piece[4096];
      for (ssize_t n; in >= 0 && (n = read(in, piece, sizeof piece)) > 0;) {
        if (write(out, piece, static_cast<std::size_t>(n)) != n) {
          _exit(1);
        }
      }
      _exit(in >= 0 ? 0 : 1);
    }
    return reader;
  };
  const auto reader_read = [](pid_t reader) {
    int state = 0;
    return reader > 0 && waitpid(reader, &state, 0) == reader &&
           WIFEXITED(state) && WEXITSTATUS(state) == 0;
  };
  // Another user, for whom the file's bits count as the kernel reads them.
  // The folder is theirs to enter and the planes theirs to read meanwhile.
  const uid_t nobody = 65534;
  run_options as_nobody;
  as_nobody.user = nobody;
  if (root) {
    chmod(dir_.c_str(), 0755);
    chmod(onto.c_str(), 0777);
    for (const char* plane : {"/pic.Y", "/pic.U", "/pic.V"}) {
      chmod((dir_ + plane).c_str(), 0644);
    }
    // A copy of the program beside them: the build folder may lie in one
    // only its owner can enter.
    as_nobody.program = dir_ + "/planejoin-copy";
    std::filesystem::copy_file(
        PLANEJOIN_BINARY, as_nobody.program,
        std::filesystem::copy_options::overwrite_existing);
    chmod(as_nobody.program.c_str(), 0755);
  }
  const mode_t mask = umask(0);
  umask(mask);
  const std::string no_space =
      "planejoin: error writing the image: No space left on device\n";
  pid_t reader = -1;

  const struct {
    std::string what;
    // Makes what the name holds and gives the name; "" where this system
    // cannot make it.
    std::function<std::string()> make;
    int status;
    std::string err;
    std::function<void(const std::string& name)> check;
    run_options options = {};
  } cases[] = {
      {"the null device", [&] { return device("null", 3); }, 0, "",
       [&](const std::string& name) { EXPECT_TRUE(is_device(name, 3)); }},
      {"the full device", [&] { return device("full", 7); }, 1, no_space,
       [&](const std::string& name) { EXPECT_TRUE(is_device(name, 7)); }},
      {"a FIFO with a reader",
       [&] {
         mkfifo(at("fifo").c_str(), 0644);
         reader = read_fifo_into(at("fifo"), at("fifo.got"));
         return given("fifo");
       },
       0, "",
       [&](const std::string& name) {
         EXPECT_TRUE(reader_read(reader));
         EXPECT_EQ(read_file(at("fifo.got")), image);
         EXPECT_EQ(type(name), std::filesystem::file_type::fifo);
       }},
      {"a socket, which > cannot open either",
       [&] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = at("socket");
         if (path.size() >= sizeof address.sun_path) {
           return std::string();
         }
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address),
                                 sizeof address) == 0;
         close(s);
         return bound ? given("socket") : std::string();
       },
       1, "planejoin: onto/socket: No such device or address\n",
       [&](const std::string& name) {
         EXPECT_EQ(type(name), std::filesystem::file_type::socket);
       }},
      {"a link to a file",
       [&] {
         put("file.ppm", 0644);
         symlink("file.ppm", at("link.ppm").c_str());
         return given("link.ppm");
       },
       0, "",
       [&](const std::string& name) {
         EXPECT_EQ(link_of(name), "file.ppm");
         EXPECT_EQ(read_file(at("file.ppm")), image);
       }},
      {"a dangling link: the file made where it points",
       [&] {
         symlink("made.ppm", at("dangling.ppm").c_str());
         return given("dangling.ppm");
       },
       0, "",
       [&](const std::string& name) {
         EXPECT_EQ(link_of(name), "made.ppm");
         EXPECT_EQ(read_file(at("made.ppm")), image);
         EXPECT_EQ(std::filesystem::status(at("made.ppm")).permissions(),
                   static_cast<std::filesystem::perms>(0666 & ~mask));
       }},
      {"relative links in turn, each read from its own folder",
       [&] {
         put("kept/far.ppm", 0644);
         symlink("../kept/far.ppm", at("links/far.ppm").c_str());
         symlink("links/far.ppm", at("chain.ppm").c_str());
         return given("chain.ppm");
       },
       0, "",
       [&](const std::string& name) {
         EXPECT_EQ(link_of(name), "links/far.ppm");
         EXPECT_EQ(link_of(given("links/far.ppm")), "../kept/far.ppm");
         EXPECT_EQ(read_file(at("kept/far.ppm")), image);
       }},
      {"a link to a device",
       [&] {
         const std::string node = device("full-node", 7);
         if (node.empty() ||
             symlink(node.c_str(), at("full-link").c_str()) != 0) {
           return std::string();
         }
         return given("full-link");
       },
       1, no_space,
       [&](const std::string& name) {
         EXPECT_EQ(type(name), std::filesystem::file_type::symlink);
         EXPECT_TRUE(is_device(link_of(name), 7));
       }},
      {"a loop of links",
       [&] {
         symlink("loop-b", at("loop-a").c_str());
         symlink("loop-a", at("loop-b").c_str());
         return given("loop-a");
       },
       1, "planejoin: onto/loop-a: Too many levels of symbolic links\n",
       [&](const std::string& name) {
         EXPECT_EQ(link_of(name), "loop-b");
         EXPECT_EQ(link_of(given("loop-b")), "loop-a");
       }},
      {"a file without a write bit",
       [&] {
         put("ro.ppm", 0444);
         return given("ro.ppm");
       },
       1, "planejoin: onto/ro.ppm: Permission denied\n",
       [&](const std::string& name) {
         EXPECT_EQ(read_file(where(name)), before);
         EXPECT_EQ(std::filesystem::status(where(name)).permissions(),
                   static_cast<std::filesystem::perms>(0444));
       }},
      {"a link to a file without a write bit",
       [&] {
         put("ro-target.ppm", 0444);
         symlink("ro-target.ppm", at("ro-link.ppm").c_str());
         return given("ro-link.ppm");
       },
       1, "planejoin: onto/ro-link.ppm: Permission denied\n",
       [&](const std::string& name) {
         EXPECT_EQ(link_of(name), "ro-target.ppm");
         EXPECT_EQ(read_file(at("ro-target.ppm")), before);
       }},
      {"a file its owner may write but not read",
       [&] {
         put("write-only.ppm", 0200);
         return given("write-only.ppm");
       },
       0, "",
       [&](const std::string& name) {
         EXPECT_EQ(read_file(where(name)), image);
       }},
      {"a folder, refused as before",
       [&] {
         std::filesystem::create_directory(at("folder"));
         return given("folder");
       },
       1,
       "planejoin: cannot put the image under the name onto/folder: Is a "
       "directory\n",
       [&](const std::string& name) {
         EXPECT_EQ(type(name), std::filesystem::file_type::directory);
       }},
      {"another user's file it may not write",
       [&] {
         put("others.ppm", 0644);
         return root ? given("others.ppm") : std::string();
       },
       1, "planejoin: onto/others.ppm: Permission denied\n",
       [&](const std::string& name) {
         EXPECT_EQ(read_file(where(name)), before);
       },
       as_nobody},
      {"another user's file it may write",
       [&] {
         put("shared.ppm", 0666);
         return root ? given("shared.ppm") : std::string();
       },
       0, "",
       [&](const std::string& name) {
         EXPECT_EQ(read_file(where(name)), image);
       },
       as_nobody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.make();
    if (name.empty()) {
      std::cout << "not made on this system: " << c.what << "\n";
      continue;
    }
    run_options options = c.options;
    options.time_limit = 20;  // a FIFO's open that waits for ever, say
    const run_result r = run({"pic", "6", "4", "--output=" + name}, options);
    EXPECT_TRUE(r.exited) << "signal " << r.status;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    c.check(name);
  }

  // Of many frames each name is taken as it stands: frame 0's file is
  // refused, alone, and the others written, frame 1's through a link and
  // frame 2's into a FIFO.
  std::vector<form_planes> frames;
  for (std::uint32_t k = 0; k < 3; ++k) {
    frames.emplace_back(8, 6, 4, 3, 2, 577 * k);
  }
  const std::string y4m =
      one_file_of(frames, chroma_order::planar, false, "YUV4MPEG2 W6 H4 C420");
  write_file(at("three.y4m"), {y4m.begin(), y4m.end()});
  put("f0.ppm", 0444);
  put("kept/f1.ppm", 0644);
  symlink("kept/f1.ppm", at("f1.ppm").c_str());
  mkfifo(at("f2.ppm").c_str(), 0644);
  reader = read_fifo_into(at("f2.ppm"), at("f2.got"));
  run_options limited;
  limited.time_limit = 20;
  const run_result many = run(
      {"onto/three.y4m", "--frame=all", "--jobs=1", "--output=onto/f%d.ppm"},
      limited);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.err, "planejoin: frame 0: onto/f0.ppm: Permission denied\n");
  EXPECT_EQ(read_file(at("f0.ppm")), before);
  EXPECT_EQ(link_of(given("f1.ppm")), "kept/f1.ppm");
  EXPECT_EQ(read_file(at("kept/f1.ppm")),
            run({"onto/three.y4m", "--frame=1"}).out);
  EXPECT_TRUE(reader_read(reader));
  EXPECT_EQ(read_file(at("f2.got")), run({"onto/three.y4m", "--frame=2"}).out);
  EXPECT_EQ(type(given("f2.ppm")), std::filesystem::file_type::fifo);

  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(onto)) {
    EXPECT_NE(entry.path().filename().string().rfind(".planejoin-", 0), 0u)
        << entry.path();
  }
  chmod(dir_.c_str(), 0700);
  std::filesystem::remove_all(onto);
}

// The PNG's pixels are read back by independent readers elsewhere; here
// the run around it: the same file to a name and to standard output, whole
// or not at all, and the image PNG cannot hold.
TEST_F(PlanejoinRun, PngIsWrittenLikeThePpm) {
  std::filesystem::remove(dir_ + "/out.png");
  const run_result named = run({"odd", "5", "7", "--output=out.png"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, run({"odd", "5", "7"}).err);
  const std::string png = read_file(dir_ + "/out.png");
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(run({"--format=png", "odd", "5", "7"}).out, png);
  EXPECT_EQ(run({"--format=png", "odd", "5", "7", "--output=-"}).out, png);
  EXPECT_NE(
      run({"--format=png", "--compression=smallest", "big", "256", "256"}).out,
      run({"--format=png", "big", "256", "256"}).out);
  // A short plane: the image written, status 2, as with PPM.
  const run_result short_plane = run({"short", "4", "4", "--output=out.png"});
  EXPECT_EQ(short_plane.status, 2);
  EXPECT_EQ(read_file(dir_ + "/out.png"),
            run({"short", "4", "4", "--format=png"}).out);
  const run_result empty =
      run({"kept1x1", "1", "1", "--odd=crop", "--output=out.png"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("planejoin: a PNG image has at least one column "
                           "and one row, and this one is 0x0; write it as "
                           "PPM\n"),
            std::string::npos)
      << empty.err;
  EXPECT_EQ(read_file(dir_ + "/out.png"),
            run({"short", "4", "4", "--format=png"}).out);
  EXPECT_EQ(std::filesystem::remove(dir_ + "/out.png"), true);
}

// Every frame of a file, or a range, each to its own file: the same image,
// byte for byte, as the run of that frame alone; from regular files, from
// a pipe, one at a time or several at once; a frame that fails is named and
// leaves no file, and the run ends with the worst status.
TEST_F(PlanejoinRun, ManyFramesGoEachToItsFile) {
  std::vector<form_planes> frames;
  for (std::uint32_t k = 0; k < 5; ++k) {
    frames.emplace_back(8, 6, 4, 3, 2, 131 * k);
  }
  const std::string raw = one_file_of(frames, chroma_order::planar, false);
  const std::string y4m =
      one_file_of(frames, chroma_order::planar, false,
                  "YUV4MPEG2 W6 H4 C420 XCOLORRANGE=LIMITED");
  write_file(dir_ + "/frames.yuv", {raw.begin(), raw.end()});
  write_file(dir_ + "/frames.y4m", {y4m.begin(), y4m.end()});
  const std::string out = dir_ + "/frames";
  const auto fresh = [&] {
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
  };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const struct {
    std::string what;
    std::vector<std::string> args;  // before the --frame and --output
    source input;
    std::string format;
  } cases[] = {
      {"raw file", {"frames.yuv", "6", "4"}, source::none, "ppm"},
      {"raw file to PNG", {"frames.yuv", "6", "4"}, source::none, "png"},
      {"Y4M file", {"frames.y4m"}, source::none, "ppm"},
      {"Y4M pipe", {"--one-file", "/dev/stdin"}, source::pipe, "png"},
      {"raw pipe", {"--one-file", "/dev/stdin", "6", "4"}, source::pipe, "ppm"},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
      for (const char* range : {"--frame=all", "--frame=1-3"}) {
        SCOPED_TRACE(c.what + " " + jobs + " " + range);
        fresh();
        run_options options;
        options.input = c.input;
        options.stdin_bytes =
            c.what.find("Y4M") != std::string::npos ? y4m : raw;
        std::vector<std::string> args = c.args;
        args.insert(args.end(),
                    {jobs, range, "--output=frames/f%02d." + c.format});
        const run_result r = run(args, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        const bool all = std::string(range) == "--frame=all";
        std::vector<std::string> expected;
        for (int k = all ? 0 : 1; k <= (all ? 4 : 3); ++k) {
          expected.push_back("f0" + std::to_string(k) + "." + c.format);
          std::vector<std::string> alone = c.args;
          alone.insert(alone.end(), {"--frame=" + std::to_string(k),
                                     "--format=" + c.format});
          EXPECT_EQ(read_file(out + "/" + expected.back()),
                    run(alone, options).out)
              << k;
        }
        EXPECT_EQ(names(), expected);
      }
    }
  }

  // A range past the end: the frames there are written, then status 1.
  fresh();
  const run_result past =
      run({"frames.yuv", "6", "4", "--frame=3-9", "--output=frames/%d.ppm"});
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.err,
            "planejoin: frame 5 is past the end of frames.yuv, which holds 5 "
            "whole frames of 6x4 yuv420p (0 to 4)\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"3.ppm", "4.ppm"}));
  // A frame whose file cannot be made: named, the others written.
  fresh();
  std::filesystem::create_directory(out + "/2.ppm");
  const run_result blocked =
      run({"frames.y4m", "--frame=all", "--output=frames/%d.ppm"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err,
            "planejoin: frame 2: cannot put the image under the name "
            "frames/2.ppm: Is a directory\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"0.ppm", "1.ppm", "2.ppm",
                                               "3.ppm", "4.ppm"}));
  EXPECT_TRUE(std::filesystem::is_directory(out + "/2.ppm"));
  // A last frame held in part: written with its warning, status 2.
  fresh();
  write_file(dir_ + "/partial.yuv",
             {raw.begin(), raw.begin() + static_cast<long>(raw.size()) - 3});
  const run_result partial =
      run({"partial.yuv", "6", "4", "--frame=all", "--output=frames/%d.png"});
  EXPECT_EQ(partial.status, 2);
  EXPECT_EQ(partial.err,
            "planejoin: frame 4: Warning: partial.yuv (frame 4, V): file ends "
            "early; 3 of 6 bytes missing\n");
  EXPECT_EQ(names().size(), 5u);

  // Many frames need files named with the frame's number; PNG images of
  // many frames go nowhere else.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"frames.yuv", "6", "4", "--frame=all", "--format=png"},
       "'--frame=all' writes each frame's PNG image to a file of its own "
       "(standard output takes many frames as PPM images only): give "
       "--output a name with the frame's number in it, such as "
       "--output=frame%04d.png"},
      {{"frames.yuv", "6", "4", "--frame=0-1", "--output=-", "--format=png"},
       "'--frame=0-1' writes each frame's PNG image to a file of its own "
       "(standard output takes many frames as PPM images only): give "
       "--output a name with the frame's number in it, such as "
       "--output=frame%04d.png"},
      {{"frames.yuv", "6", "4", "--frame=0-1", "--output=f.png"},
       "'f.png': a name for many frames holds the frame's number once, as "
       "%d or %04d (and %% for a percent sign)"},
      {{"frames.yuv", "6", "4", "--frame=0-1", "--output=f%d-%d.png"},
       "'f%d-%d.png': a name for many frames holds the frame's number once, "
       "as %d or %04d (and %% for a percent sign)"},
      {{"frames.yuv", "6", "4", "--frame=0-1", "--output=f%s.png"},
       "'f%s.png': a name for many frames holds the frame's number once, as "
       "%d or %04d (and %% for a percent sign)"},
      {{"frames.yuv", "6", "4", "--frame=3-1", "--output=f%d.png"},
       "'--frame=3-1': --frame takes a frame number counted from 0 "
       "(--frame=0 is the first), a range of them such as 10-19, or all"},
      {{"frames.yuv", "6", "4", "--jobs=0", "--frame=all", "--output=f%d.png"},
       "'--jobs=0': --jobs takes a number of frames at once, 1 to 1024"},
  };
  for (const auto& c : refusals) {
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, refusal_report(c.err));
  }
  // A percent sign of its own, and the number padded.
  fresh();
  EXPECT_EQ(run({"frames.yuv", "6", "4", "--frame=4-4",
                 "--output=frames/100%%-%03d.ppm"})
                .status,
            0);
  EXPECT_EQ(names(), std::vector<std::string>{"100%-004.ppm"});
  std::filesystem::remove_all(out);
}

// A run of the program started in `dir` and left to go on, for a test to
// watch and signal: standard output and error into the descriptors given,
// the stop signals as a shell gives them (not ignored, whatever the test's
// own runner ignores).
pid_t start_program(const std::string& dir,
                    const std::vector<std::string>& args,
                    int out_fd,
                    int err_fd) {
  const pid_t child = fork();
  if (child != 0) {
    return child;
  }
  if (chdir(dir.c_str()) != 0) {
    _exit(127);
  }
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    signal(s, SIG_DFL);
  }
  exec_program(PLANEJOIN_BINARY, "planejoin", args);
}

// A started run that a test leaving early (a failed assertion) ends.
struct ended_with_test {
  pid_t pid;
  ~ended_with_test() {
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The planes of frame `k` of a run of frames: the fixture's planes, each
// frame's luma and chroma moved by its own amount.
plane_set frame_planes(int width, int height, int k) {
  plane_set p = make_plane_set(width, height);
  for (std::uint8_t& s : p.y) {
    s = static_cast<std::uint8_t>(s + 41 * k);
  }
  for (std::uint8_t& s : p.u) {
    s = static_cast<std::uint8_t>(s + 23 * k);
  }
  for (std::uint8_t& s : p.v) {
    s = static_cast<std::uint8_t>(s - 19 * k);
  }
  return p;
}

std::string planes_text(const plane_set& p) {
  std::string text(p.y.begin(), p.y.end());
  text.append(p.u.begin(), p.u.end());
  text.append(p.v.begin(), p.v.end());
  return text;
}

// Many frames without --output (or with --output=-): their PPM images one
// after another on standard output, in frame order whatever --jobs lets
// run at once, each the image of its frame, from regular files and pipes;
// a range past the end, a short frame, a damaged one and a failed write
// end the stream as they end a run of files.
TEST_F(PlanejoinRun, ManyFramesGoOneAfterAnotherToStandardOutput) {
  std::string raw;
  std::string y4m = "YUV4MPEG2 W6 H4 C420jpeg XCOLORRANGE=FULL\n";
  std::vector<std::string> model;  // each frame's image, from the model
  for (int k = 0; k < 5; ++k) {
    const plane_set p = frame_planes(6, 4, k);
    raw += planes_text(p);
    y4m += "FRAME\n" + planes_text(p);
    model.push_back(ppm_header(p) + expected_pixels(p, false));
  }
  write_file(dir_ + "/stream.yuv", {raw.begin(), raw.end()});
  write_file(dir_ + "/stream.y4m", {y4m.begin(), y4m.end()});
  // A Y4M file's images as its frames alone give them.
  std::vector<std::string> y4m_alone;
  for (int k = 0; k < 5; ++k) {
    y4m_alone.push_back(
        run({"stream.y4m", "--frame=" + std::to_string(k)}).out);
  }
  const auto joined = [](const std::vector<std::string>& images, int first,
                         int last) {
    std::string all;
    for (int k = first; k <= last; ++k) {
      all += images[static_cast<std::size_t>(k)];
    }
    return all;
  };
  const struct {
    std::string what;
    std::vector<std::string> args;
    source input;
    const std::vector<std::string>& images;
  } cases[] = {
      {"raw file", {"stream.yuv", "6", "4"}, source::none, model},
      {"raw pipe", {"--one-file", "-", "6", "4"}, source::pipe, model},
      {"Y4M file", {"stream.y4m"}, source::none, y4m_alone},
      {"Y4M pipe", {"-"}, source::pipe, y4m_alone},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
      for (const char* range : {"--frame=all", "--frame=1-3"}) {
        for (const char* output : {"", "--output=-"}) {
          SCOPED_TRACE(c.what + " " + jobs + " " + range + " " + output);
          run_options options;
          options.input = c.input;
          options.stdin_bytes = c.what.starts_with("Y4M") ? y4m : raw;
          std::vector<std::string> args = c.args;
          args.insert(args.end(), {jobs, range});
          if (*output != '\0') {
            args.push_back(output);
          }
          const run_result r = run(args, options);
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(r.err, "");
          const bool all = std::string(range) == "--frame=all";
          EXPECT_TRUE(r.out == joined(c.images, all ? 0 : 1, all ? 4 : 3));
        }
      }
    }
  }

  // A range past the end: the frames held, then status 1.
  const run_result past = run({"stream.yuv", "6", "4", "--frame=3-9"});
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.err,
            "planejoin: frame 5 is past the end of stream.yuv, which holds 5 "
            "whole frames of 6x4 yuv420p (0 to 4)\n");
  EXPECT_TRUE(past.out == joined(model, 3, 4));
  // A last frame held in part: its image too, with its warning, status 2.
  write_file(dir_ + "/stream_short.yuv",
             {raw.begin(), raw.begin() + static_cast<long>(raw.size()) - 3});
  const run_result partial =
      run({"stream_short.yuv", "6", "4", "--frame=all", "--jobs=2"});
  EXPECT_EQ(partial.status, 2);
  EXPECT_EQ(partial.err,
            "planejoin: frame 4: Warning: stream_short.yuv (frame 4, V): file "
            "ends early; 3 of 6 bytes missing\n");
  EXPECT_TRUE(partial.out ==
              joined(model, 0, 3) +
                  run({"stream_short.yuv", "6", "4", "--frame=4"}).out);
  // A frame that is no frame (its FRAME line damaged): the frames before it,
  // then the run's end, as a pipe's.
  std::string damaged = y4m;
  const std::size_t third = damaged.find("FRAME\n");
  const std::size_t frame_bytes = 6 + 6 * 4 * 3 / 2;
  damaged.replace(third + 3 * frame_bytes, 6, "FRAMX\n");
  write_file(dir_ + "/stream_damaged.y4m", {damaged.begin(), damaged.end()});
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    const run_result r = run({"stream_damaged.y4m", "--frame=all", jobs});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.err,
              "planejoin: stream_damaged.y4m: frame 3 does not begin with a "
              "FRAME line (at byte " +
                  std::to_string(third + 3 * frame_bytes) +
                  "); the file is no Y4M file of 6x4 yuv420p frames\n")
        << jobs;
    EXPECT_TRUE(r.out == joined(y4m_alone, 0, 2)) << jobs;
  }
  // Standard output that takes nothing: the first frame's write says so.
  run_options full;
  full.output = sink::dev_full;
  const run_result no_space =
      run({"stream.yuv", "6", "4", "--frame=all", "--jobs=2"}, full);
  EXPECT_EQ(no_space.status, 1);
  EXPECT_EQ(no_space.err,
            "planejoin: frame 0: error writing the image: No space left on "
            "device\n");
  // A reader that goes away: the run ends by SIGPIPE, as one frame's does,
  // or where that is ignored, says so with status 1.
  const std::string height = std::to_string(huge_height_);
  run_options closed;
  closed.output = sink::pipe_closed_early;
  const run_result quiet = run({"huge", "1024", height, "--frame=0-0"}, closed);
  EXPECT_FALSE(quiet.exited);
  EXPECT_EQ(quiet.status, SIGPIPE);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(quiet.out.starts_with("P6\n1024 " + height + "\n255\n"));
  closed.output = sink::pipe_closed_early_sigpipe_ignored;
  const run_result told = run({"huge", "1024", height, "--frame=0-0"}, closed);
  EXPECT_TRUE(told.exited);
  EXPECT_EQ(told.status, 1);
  EXPECT_EQ(told.err,
            "planejoin: frame 0: error writing the image: Broken pipe\n");
  // The images wait in $TMPDIR for their turn: where it cannot hold them,
  // the run ends before the first.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> kept =
      tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
  setenv("TMPDIR", (dir_ + "/nowhere").c_str(), 1);
  const run_result nowhere = run({"stream.yuv", "6", "4", "--frame=all"});
  if (kept) {
    setenv("TMPDIR", kept->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "planejoin: frame 0: cannot make a file in " + dir_ +
                             "/nowhere for its image to wait in: No such "
                             "file or directory\n");
  EXPECT_EQ(nowhere.out, "");
}

// A frame whose process fails (here killed while it says a warning, which
// a full standard error holds up): the stream holds the frames before it
// and ends there, the run with status 1, whatever frames after it had
// ended already.
TEST_F(PlanejoinRun, FailedFrameEndsTheStreamOfFrames) {
  // 10-bit frames; frame 2 alone has a sample above its depth, and so a
  // warning to say.
  std::string y4m = "YUV4MPEG2 W6 H4 C420p10 XCOLORRANGE=FULL\n";
  for (int k = 0; k < 6; ++k) {
    form_planes f(10, 6, 4, 3, 2, 17 * static_cast<std::uint32_t>(k));
    if (k == 2) {
      f.y[5] = 0xFFFF;
    }
    y4m += one_file_of({f}, chroma_order::planar, false, "x").substr(2);
  }
  write_file(dir_ + "/warns.y4m", {y4m.begin(), y4m.end()});
  const std::string before =
      run({"warns.y4m", "--frame=0"}).out + run({"warns.y4m", "--frame=1"}).out;
  ASSERT_FALSE(before.empty());
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    const std::string out_path = dir_ + "/warns_stream.ppm";
    const int out_fd =
        open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err_ends[2];
    ASSERT_EQ(pipe2(err_ends, O_CLOEXEC), 0);
    // Standard error as small as a pipe can be, and full.
    fcntl(err_ends[1], F_SETPIPE_SZ, 4096);
    fcntl(err_ends[1], F_SETFL, O_NONBLOCK);
    std::string filler;
    for (;;) {
      const ssize_t put = write(err_ends[1], "-", 1);
      if (put != 1) {
        break;
      }
      filler += '-';
    }
    fcntl(err_ends[1], F_SETFL, 0);
    const pid_t run_pid = start_program(
        dir_, {"warns.y4m", "--frame=all", jobs}, out_fd, err_ends[1]);
    const ended_with_test stop_run{run_pid};
    close(out_fd);
    close(err_ends[1]);
    // Frames 0 and 1 out, and frame 2 the one left running, held up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<pid_t> held;
    while (std::chrono::steady_clock::now() < deadline) {
      held = children_of(run_pid, true);
      if (held.size() == 1 && read_file(out_path).size() == before.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (children_of(run_pid, true) == held) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(held.size(), 1u);
    kill(held[0], SIGKILL);
    // Gone before standard error has room again, its warning unsaid.
    while (std::chrono::steady_clock::now() < deadline &&
           !children_of(run_pid, true).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string err;
    char piece[4096];
    for (ssize_t n; (n = read(err_ends[0], piece, sizeof piece)) > 0;) {
      err.append(piece, static_cast<std::size_t>(n));
    }
    close(err_ends[0]);
    const std::optional<int> state = ended_within(run_pid, 20);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(WIFEXITED(*state) && WEXITSTATUS(*state) == 1) << *state;
    ASSERT_TRUE(err.starts_with(filler)) << err;
    EXPECT_EQ(err.substr(filler.size()),
              "planejoin: frame 2: stopped by signal 9 (Killed)\n"
              "planejoin: standard output ends before frame 2: the frames "
              "from it on are not written\n");
    EXPECT_TRUE(read_file(out_path) == before);
  }
}

// A run of many frames stopped by a signal (a supervisor's time-out, a
// closed terminal, ^C, or SIGKILL, which leaves it no time): its frames'
// processes end with it, and no image is published once its status is
// known, nor a temporary file left.
TEST_F(PlanejoinRun, StoppedRunOfFramesLeavesNoFrameBehind) {
  // Frames slow enough to be caught running: noise compressed hard.
  constexpr int frames = 12;
  const int side = 1024;
  std::string y4m = "YUV4MPEG2 W1024 H1024 C420jpeg\n";
  std::mt19937 noise(43);
  for (int k = 0; k < frames; ++k) {
    y4m += "FRAME\n";
    for (int i = 0; i < side * side * 3 / 2; ++i) {
      y4m += static_cast<char>(noise());
    }
  }
  write_file(dir_ + "/noise.y4m", {y4m.begin(), y4m.end()});
  y4m.clear();
  const std::string out = dir_ + "/stopped";
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // SIGKILL leaves the run no time: the system ends its frames' processes
  // where it can be asked to (Linux).
#if defined(PLANEJOIN_LINUX_PARTS)
  const std::vector<int> stops = {SIGTERM, SIGINT, SIGHUP, SIGKILL};
#else
  const std::vector<int> stops = {SIGTERM, SIGINT, SIGHUP};
#endif
  for (const int stop : stops) {
    SCOPED_TRACE(strsignal(stop));
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const pid_t run_pid =
        start_program(dir_,
                      {"noise.y4m", "--frame=all", "--jobs=2",
                       "--compression=smallest", "--output=stopped/%02d.png"},
                      null_fd, null_fd);
    const auto published = [&] {
      std::vector<std::string> images;
      for (const std::string& name : names_in(out)) {
        if (name.ends_with(".png")) {
          images.push_back(name);
        }
      }
      return images;
    };
    // Stopped a moment after the first frame is out, the next ones well
    // under way.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (published().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(run_pid, stop);
    const std::optional<int> state = ended_within(run_pid, 20);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(WIFSIGNALED(*state) && WTERMSIG(*state) == stop) << *state;
    const std::vector<std::string> at_end = published();
    if (stop == SIGKILL) {
      // The frames' processes hear of it from the system as the run ends,
      // and end in their turn, each removing its temporary file.
      const auto ending =
          std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (names_in(out) != published() &&
             std::chrono::steady_clock::now() < ending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_FALSE(at_end.empty());
    EXPECT_LT(at_end.size(), static_cast<std::size_t>(frames))
        << "the frames came out before the run could be stopped";
    // Watched for a few frames' time: nothing more comes, and nothing is
    // left.
    for (int i = 0; i < 25 && published() == at_end; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(published(), at_end);
    EXPECT_EQ(names_in(out), at_end);
  }
  close(null_fd);
  std::filesystem::remove_all(out);
  std::filesystem::remove(dir_ + "/noise.y4m");
}

// Every size in finding frames checked: a frame no file could hold is
// named so, in one line and at once, never taken for a read or seek that
// failed (or a loop that never ends); a frame past the end of plane files
// is past their end however large.
TEST_F(PlanejoinRun, FramesNoFileCouldHoldAreNamed) {
  // 1625032253 x 1891936200 samples of 6 bytes: 2^64 - 16 bytes a frame.
  const std::string huge_y4m =
      "YUV4MPEG2 W1625032253 H1891936200 C444p16\nFRAME\nabc";
  write_file(dir_ + "/hugeframe.y4m", {huge_y4m.begin(), huge_y4m.end()});
  // A FRAME line of 16 bytes, which the frame's size took back to itself.
  const std::string looped_y4m =
      "YUV4MPEG2 W1625032253 H1891936200 C444p16\nFRAME Xabcdefgh\nabc";
  ASSERT_EQ(looped_y4m.size(), 61u);
  write_file(dir_ + "/looped.y4m", {looped_y4m.begin(), looped_y4m.end()});
  write_file(dir_ + "/tiny.yuv", std::vector<std::uint8_t>(100));
  const std::string any_file =
      " yuv444p16le takes 18446744073709551600 bytes, more than any file can "
      "hold\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"looped.y4m", "--frame=all", "--output=f%d.ppm"},
       "planejoin: looped.y4m: a frame of 1625032253x1891936200" + any_file},
      {{"looped.y4m", "--frame=0-3", "--output=-"},
       "planejoin: looped.y4m: a frame of 1625032253x1891936200" + any_file},
      {{"looped.y4m"},
       "planejoin: looped.y4m: a frame of 1625032253x1891936200" + any_file},
      {{"hugeframe.y4m", "--frame=all"},
       "planejoin: hugeframe.y4m: a frame of 1625032253x1891936200" + any_file},
      {{"hugeframe.y4m", "--frame=2"},
       "planejoin: hugeframe.y4m: a frame of 1625032253x1891936200" + any_file},
      {{"--one-file", "--pix-fmt=yuv444p16le", "--out-depth=8", "tiny.yuv",
        "2147483647", "2147483647"},
       "planejoin: tiny.yuv: a frame of 2147483647x2147483647 yuv444p16le "
       "takes more than 2^64 bytes, more than any file can hold\n"},
      {{"--frame=1", "pic", "2147483647", "2147483647"},
       "planejoin: frame 1 is past the end of pic.Y, pic.U and pic.V, which "
       "hold no whole frame of 2147483646x2147483646 yuv420p\n"},
  };
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string err_path = dir_ + "/sizes_err.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const int err_fd =
        open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_program(dir_, c.args, null_fd, err_fd);
    close(err_fd);
    const std::optional<int> state = ended_within(pid, 20);
    ASSERT_TRUE(state.has_value()) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(*state) && WEXITSTATUS(*state) == 1) << *state;
    EXPECT_EQ(read_file(err_path), c.err);
  }
  close(null_fd);
  // Planes past the largest file the file system can hold: named so where
  // it refuses the offset (ext4 and most others); where it takes it, the
  // run goes on to what the rows need, never to a bare system error.
  const off_t luma = off_t{2147483646} * 2147483646;
  const int probe = open((dir_ + "/tiny.yuv").c_str(), O_RDONLY);
  const bool refused = lseek(probe, luma, SEEK_SET) < 0 && errno == EINVAL;
  close(probe);
  const run_result r =
      run({"--one-file", "tiny.yuv", "2147483647", "2147483647"});
  EXPECT_EQ(r.status, 1);
  if (refused) {
    EXPECT_EQ(r.err,
              "planejoin: tiny.yuv: a frame of 2147483646x2147483646 yuv420p "
              "takes 6917529014756179974 bytes, more than any file on its "
              "file system can hold\n");
  } else {
    EXPECT_EQ(r.err.find("Invalid argument"), std::string::npos) << r.err;
  }
}

// A regular Y4M file's frames are found as they are reached: a damaged
// tail fails only the frames it holds, the others written. Through a pipe
// alike: bytes after the last whole frame that begin no frame (a FRAME line
// cut short, a line that is no FRAME line) are named and the run ends with
// status 2, as where a whole FRAME line's samples come short (that frame
// written with its warnings).
TEST_F(PlanejoinRun, DamagedTailFailsOnlyTheFramesItHolds) {
  std::string y4m = "YUV4MPEG2 W6 H4 C420jpeg XCOLORRANGE=FULL\n";
  for (int k = 0; k < 4; ++k) {
    y4m += "FRAME\n" + planes_text(frame_planes(6, 4, k));
  }
  const std::string length = std::to_string(y4m.size());
  const auto missing = [](const std::string& plane, int bytes) {
    const std::string n = std::to_string(bytes);
    return "planejoin: frame 4: Warning: NAME (frame 4, " + plane +
           "): file ends early; " + n + " of " + n + " bytes missing\n";
  };
  const auto no_frame = [&](int bytes) {
    return "planejoin: Warning: NAME: after frame 3, the " +
           std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
           " from byte " + length + (bytes == 1 ? " on is" : " on are") +
           " no frame (no whole FRAME line)\n";
  };
  const std::string no_frame_piped =
      "planejoin: Warning: NAME: after frame 3, what follows is no frame (no "
      "whole FRAME line)\n";
  const struct {
    const char* what;
    std::string tail;
    int status;  // of --frame=all; --frame=0-3 never reads the tail
    std::string file_err, pipe_err;  // NAME for the input's name
    int images;
  } cases[] = {
      {"a stray byte", "x", 2, no_frame(1), no_frame_piped, 4},
      {"a stray line feed", "\n", 2, no_frame(1), no_frame_piped, 4},
      {"a line that is no FRAME line", "FRAMEx\n", 2, no_frame(7),
       no_frame_piped, 4},
      {"a FRAME line cut short", "FRAME", 2, no_frame(5), no_frame_piped, 4},
      {"a FRAME line alone", "FRAME\n", 2,
       missing("Y", 24) + missing("U", 6) + missing("V", 6),
       missing("Y", 24) + missing("U", 6) + missing("V", 6), 5},
  };
  const std::string out = dir_ + "/tail";
  const auto named = [](std::string text, const std::string& name) {
    for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) {
      text.replace(at, 4, name);
    }
    return text;
  };
  // The frames before the tail, as the file without it gives them.
  write_file(dir_ + "/untailed.y4m", {y4m.begin(), y4m.end()});
  for (const auto& c : cases) {
    const std::string damaged = y4m + c.tail;
    write_file(dir_ + "/tailed.y4m", {damaged.begin(), damaged.end()});
    for (const bool piped : {false, true}) {
      for (const char* range : {"--frame=0-3", "--frame=all"}) {
        SCOPED_TRACE(std::string(c.what) + (piped ? ", piped " : " ") + range);
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        run_options options;
        options.input = piped ? source::pipe : source::none;
        options.stdin_bytes = damaged;
        const run_result r = run({piped ? "-" : "tailed.y4m", range, "--jobs=2",
                                  "--output=tail/%d.ppm"},
                                 options);
        const bool all = std::string(range) == "--frame=all";
        EXPECT_EQ(r.status, all ? c.status : 0);
        EXPECT_EQ(r.err, !all ? ""
                              : named(piped ? c.pipe_err : c.file_err,
                                      piped ? "standard input" : "tailed.y4m"));
        const int images = all ? c.images : 4;
        EXPECT_EQ(names_in(out).size(), static_cast<std::size_t>(images));
        for (int k = 0; k < std::min(images, 4); ++k) {
          EXPECT_TRUE(read_file(out + "/" + std::to_string(k) + ".ppm") ==
                      run({"untailed.y4m", "--frame=" + std::to_string(k)}).out)
              << k;
        }
      }
    }
  }
  // Damage in the middle: the frames before it are written.
  std::string middle = y4m;
  const std::size_t third = middle.find("FRAME\n") + 2 * (6 + 36);
  middle.replace(third, 6, "FRAMX\n");
  write_file(dir_ + "/middle.y4m", {middle.begin(), middle.end()});
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  const run_result r =
      run({"middle.y4m", "--frame=0-3", "--output=tail/%d.ppm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "planejoin: middle.y4m: frame 2 does not begin with a FRAME line "
            "(at byte " +
                std::to_string(third) +
                "); the file is no Y4M file of 6x4 yuv420p frames\n");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"0.ppm", "1.ppm"}));
  // Through a pipe, to the end: what is left could hold frames, so it is
  // no tail to pass over.
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  run_options piped;
  piped.input = source::pipe;
  piped.stdin_bytes = middle;
  const run_result p = run({"-", "--frame=all", "--output=tail/%d.ppm"}, piped);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err,
            "planejoin: standard input: frame 2 does not begin with a FRAME "
            "line; the stream is no Y4M stream of 6x4 yuv420p frames\n");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"0.ppm", "1.ppm"}));
  std::filesystem::remove_all(out);
}

}  // namespace

namespace {

// The temporary files a run may leave in the fixture folder.
bool temporary_files_left(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(".planejoin-", 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The likeliest mistakes and the situations that gave a wrong picture with
// status 0: each named, with its status, and the image checked where one
// is written.
TEST_F(PlanejoinRun, LikeliestMistakesAreNamed) {
  // 10-bit planes of an 8x4 image: exactly two 8-bit frames of the size.
  const form_planes ten(10, 8, 4, 4, 2);
  ten.write(dir_, "ten");
  // 12-bit planes read as 8-bit ones are named too; 14-bit ones are not,
  // their high bytes (below 64) being those of a dark 8-bit picture.
  const form_planes twelve(12, 8, 4, 4, 2);
  twelve.write(dir_, "twelve");
  const form_planes fourteen(14, 8, 4, 4, 2);
  fourteen.write(dir_, "fourteen");
  // Planes of an odd size as ffmpeg writes them.
  write_planes("photo", make_plane_set(65, 49, 0, true));
  // A Y4M stream that says nothing of its range, and the same planes.
  const form_planes frame(8, 6, 4, 3, 2);
  frame.write(dir_, "frame");
  const std::string y4m = one_file_of({frame}, chroma_order::planar, false,
                                      "YUV4MPEG2 W6 H4 F25:1 C420jpeg");
  write_file(dir_ + "/norange.y4m",
             std::vector<std::uint8_t>(y4m.begin(), y4m.end()));
  const std::string studio_image =
      run({"frame", "6", "4", "-c", "--matrix=bt601", "--chroma=bilinear",
           "--chroma-loc=center"})
          .out;
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::function<std::string(const std::string&)> image;  // "" when right
  } cases[] = {
      {"10-bit planes without --pix-fmt",
       {"ten", "8", "4"},
       2,
       "planejoin: Warning: ten.Y, ten.U and ten.V look like 10-bit samples "
       "of two bytes, not 8-bit ones: every second byte is below 4; give "
       "--pix-fmt=yuv420p10le\n",
       nullptr},
      {"12-bit planes without --pix-fmt",
       {"twelve", "8", "4"},
       2,
       "planejoin: Warning: twelve.Y, twelve.U and twelve.V look like 12-bit "
       "samples of two bytes, not 8-bit ones: every second byte is below 16; "
       "give --pix-fmt=yuv420p12le\n",
       nullptr},
      {"14-bit planes without --pix-fmt",
       {"fourteen", "8", "4"},
       0,
       "",
       nullptr},
      {"10-bit planes given as 12-bit",
       {"--pix-fmt=yuv420p12le", "ten", "8", "4"},
       2,
       "planejoin: Warning: ten.Y, ten.U and ten.V hold no sample above 1023, "
       "which no 12-bit picture can: they look like 10-bit samples; give "
       "--pix-fmt=yuv420p10le\n",
       [&](const std::string& out) {
         return model::differences(
             out, ten.image(8, 4, 2, 2,
                            model::standard(model::bt601, false, 12, 12)));
       }},
      {"10-bit planes given as 16-bit",
       {"--pix-fmt=yuv420p16le", "ten", "8", "4"},
       2,
       "planejoin: Warning: ten.Y, ten.U and ten.V hold no sample above 1023, "
       "which no 16-bit picture can: they look like 10-bit samples; give "
       "--pix-fmt=yuv420p10le\n",
       [&](const std::string& out) {
         return model::differences(
             out, ten.image(8, 4, 2, 2,
                            model::standard(model::bt601, false, 16, 16)));
       }},
      {"10-bit planes as they are",
       {"--pix-fmt=yuv420p10le", "ten", "8", "4"},
       0,
       "",
       nullptr},
      {"planes of an odd size as ffmpeg writes them",
       {"photo", "65", "49"},
       0,
       "planejoin: photo.Y, photo.U and photo.V hold 65x49 planes whole, as "
       "--odd=keep reads them: read so\n",
       [&](const std::string& out) {
         const plane_set p = make_plane_set(65, 49, 0, true);
         return out == ppm_header(p) + expected_pixels(p, false)
                    ? ""
                    : "not the image of the planes kept whole";
       }},
      {"planes of an odd size read as --odd=crop says",
       {"photo", "65", "49", "--odd=crop"},
       0,
       "planejoin: Warning: odd columns count, exceed ignored\n"
       "planejoin: Warning: odd rows count, exceed ignored\n"
       "planejoin: Warning: photo.Y, photo.U and photo.V are no whole number "
       "of 65x49 yuv420p frames; they fit 65x49 with --odd=keep\n",
       nullptr},
      {"a Y4M stream without XCOLORRANGE, as a player shows it",
       {"norange.y4m"},
       0,
       "",
       [&](const std::string& out) {
         return out == studio_image ? "" : "not the player's image";
       }},
      {"short 4:2:0 planes given as 4:4:4",
       {"--pix-fmt=yuv444p", "frame", "6", "4"},
       2,
       "planejoin: Warning: frame.U: file ends early; 18 of 24 bytes "
       "missing; it fits 6x4 with --pix-fmt=yuv420p\n"
       "planejoin: Warning: frame.V: file ends early; 18 of 24 bytes "
       "missing; it fits 6x4 with --pix-fmt=yuv420p\n",
       nullptr},
      {"a mistyped form",
       {"--pix-fmt=yuv420p10", "ten", "8", "4"},
       1,
       "",
       nullptr},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    if (c.status != 1) {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    if (c.image) {
      EXPECT_EQ(c.image(r.out), "") << c.name;
    }
  }
  const run_result mistyped = run({"--pix-fmt=yuv420p10", "ten", "8", "4"});
  EXPECT_NE(mistyped.err.find("\nplanejoin: did you mean "
                              "--pix-fmt=yuv420p10le?\nusage: "),
            std::string::npos)
      << mistyped.err;
}

// A small picture as cameras and scalers make them: luma and chroma that
// change smoothly along and down the rows, the left edge unlike the right,
// U unlike V, in `bits`-bit samples: level L of 8 bits is L << (bits - 8),
// and at 16 bits the byte below it a hash of the place, as a scaler's
// rounding leaves it. Interlaced, the rows of odd number are the picture
// moved `moved` samples to the left (as the second field of a pan).
form_planes smooth_picture(int bits, int width, int height, int moved = 0) {
  form_planes p(bits, width, height, width / 2, height / 2);
  const auto sample = [&](double level, std::uint32_t place) {
    const auto whole = static_cast<std::uint32_t>(level + 0.5) << (bits - 8);
    return bits == 16 ? whole | (place * 2654435761u) >> 24 : whole;
  };
  const auto along = [](int x, int last) { return double(x) / last; };
  p.y.clear();
  p.u.clear();
  p.v.clear();
  for (int r = 0; r < height; ++r) {
    const int shift = r % 2 == 1 ? moved : 0;
    for (int x = 0; x < width; ++x) {
      const int from = std::min(x + shift, width - 1);
      p.y.push_back(
          sample(20 + 180 * along(from, width - 1) + 30 * along(r, height - 1),
                 static_cast<std::uint32_t>(r * width + x)));
    }
  }
  const int cw = width / 2;
  const int ch = height / 2;
  for (int r = 0; r < ch; ++r) {
    for (int x = 0; x < cw; ++x) {
      const auto place = static_cast<std::uint32_t>(r * cw + x);
      p.u.push_back(
          sample(60 + 100 * along(x, cw - 1) + 20 * along(r, ch - 1), place));
      p.v.push_back(sample(200 - 20 * along(x, cw - 1) - 110 * along(r, ch - 1),
                           place + 7));
    }
  }
  return p;
}

// The samples of one raw frame as a form of `bits`-bit samples (in the
// high bits where `high_bits`) reads them at `width` x `height` of 4:2:0:
// the model's planes, the chroma of a plane of pairs taken apart.
model::planes read_as(const std::string& file,
                      int bits,
                      bool high_bits,
                      chroma_order order,
                      int width,
                      int height) {
  const std::size_t bytes = bits > 8 ? 2 : 1;
  std::size_t at = 0;
  const auto next = [&] {
    std::uint32_t sample = static_cast<unsigned char>(file[at]);
    if (bytes == 2) {
      sample |= std::uint32_t{static_cast<unsigned char>(file[at + 1])} << 8;
    }
    at += bytes;
    return high_bits ? sample >> (16 - bits) : sample;
  };
  model::planes p{width, width / 2, {}, {}, {}};
  for (int i = 0; i < width * height; ++i) {
    p.y.push_back(next());
  }
  const int chroma = width / 2 * (height / 2);
  if (order == chroma_order::planar) {
    for (int i = 0; i < chroma; ++i) {
      p.u.push_back(next());
    }
    for (int i = 0; i < chroma; ++i) {
      p.v.push_back(next());
    }
  } else {
    for (int i = 0; i < chroma; ++i) {
      const std::uint32_t first = next();
      const std::uint32_t second = next();
      p.u.push_back(order == chroma_order::interleaved_uv ? first : second);
      p.v.push_back(order == chroma_order::interleaved_uv ? second : first);
    }
  }
  return p;
}

// The likeliest mix-ups of form and size, each made from one picture: the
// line that names the form or size that fits, status 2, and the image as
// the form and size given read the bytes (each conversion is asked of one
// rule's situation; the picture in its own form gives no word at all).
TEST_F(PlanejoinRun, MixedUpFormsAndSizesAreNamed) {
  const int w = 64;
  const int h = 48;
  const auto put = [&](const std::string& name, const std::string& bytes) {
    write_file(dir_ + "/" + name,
               std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return bytes;
  };
  const form_planes eight = smooth_picture(8, w, h);
  const form_planes ten = smooth_picture(10, w, h);
  const form_planes sixteen = smooth_picture(16, w, h);
  // 8-bit levels made 16-bit by repeating the byte (v * 257).
  form_planes repeated = smooth_picture(16, w, h);
  for (auto* plane : {&repeated.y, &repeated.u, &repeated.v}) {
    for (std::uint32_t& sample : *plane) {
      sample = (sample >> 8) * 257;
    }
  }
  const std::string i420 =
      put("i420.yuv", one_file_of({eight}, chroma_order::planar, false));
  const std::string nv12 = put(
      "uvpairs.yuv", one_file_of({eight}, chroma_order::interleaved_uv, false));
  const std::string nv21 = put(
      "vupairs.yuv", one_file_of({eight}, chroma_order::interleaved_vu, false));
  // Two frames: whole frames of two-byte forms too, for those rules to
  // look at.
  const form_planes wider = smooth_picture(8, 128, 96);
  put("nv12x2.yuv",
      one_file_of({wider, wider}, chroma_order::interleaved_uv, false));
  put("i420x2.yuv", one_file_of({eight, eight}, chroma_order::planar, false));
  const std::string p010 = put(
      "highbits.yuv", one_file_of({ten}, chroma_order::interleaved_uv, true));
  const std::string p016 =
      put("twobyte.yuv",
          one_file_of({sixteen}, chroma_order::interleaved_uv, true));
  const std::string wide = put(
      "wide.yuv", one_file_of({repeated}, chroma_order::interleaved_uv, true));
  const std::string low =
      put("low.yuv", one_file_of({ten}, chroma_order::planar, false));
  const std::string deep =
      put("deep.yuv", one_file_of({sixteen}, chroma_order::planar, false));
  put("laced.yuv",
      one_file_of({smooth_picture(8, w, h, 8)}, chroma_order::planar, false));
  write_planes("smooth", {w, h, false, form_planes::bytes(eight.y, 8),
                          form_planes::bytes(eight.u, 8),
                          form_planes::bytes(eight.v, 8)});
  const auto image_as = [&](const std::string& file, int bits, bool high,
                            chroma_order order, int width, int height) {
    return [=](const std::string& out) {
      return model::differences(
          out, model::image_of(read_as(file, bits, high, order, width, height),
                               width, height, 2, 2,
                               bits == 8 ? model::classic(false)
                                         : model::standard(model::bt601, false,
                                                           bits, bits)));
    };
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::function<std::string(const std::string&)> image;  // "" when right
  } cases[] = {
      {"an NV12 file without --pix-fmt",
       {"uvpairs.yuv", "64", "48"},
       2,
       "planejoin: Warning: uvpairs.yuv looks like one plane of U and V "
       "samples "
       "in turn, not two planes: every second chroma sample is far from the "
       "ones beside it; give --pix-fmt=nv12 (or nv21: only the colours tell "
       "which comes first)\n",
       image_as(nv12, 8, false, chroma_order::planar, w, h)},
      {"two NV12 frames without --pix-fmt: whole P016 frames as well",
       {"nv12x2.yuv", "128", "96"},
       2,
       "planejoin: Warning: nv12x2.yuv looks like one plane of U and V "
       "samples in turn, not two planes: every second chroma sample is far "
       "from the ones beside it; give --pix-fmt=nv12 (or nv21: only the "
       "colours tell which comes first)\n",
       nullptr},
      {"an NV21 file without --pix-fmt: the same words",
       {"vupairs.yuv", "64", "48"},
       2,
       "planejoin: Warning: vupairs.yuv looks like one plane of U and V "
       "samples "
       "in turn, not two planes: every second chroma sample is far from the "
       "ones beside it; give --pix-fmt=nv12 (or nv21: only the colours tell "
       "which comes first)\n",
       image_as(nv21, 8, false, chroma_order::planar, w, h)},
      {"a P016 file given as 16-bit planes",
       {"--pix-fmt=yuv420p16le", "twobyte.yuv", "64", "48"},
       2,
       "planejoin: Warning: twobyte.yuv looks like one plane of U and V "
       "samples "
       "in turn, not two planes: every second chroma sample is far from the "
       "ones beside it; give --pix-fmt=p016le\n",
       image_as(p016, 16, false, chroma_order::planar, w, h)},
      {"an I420 file given as NV12",
       {"--pix-fmt=nv12", "i420.yuv", "64", "48"},
       2,
       "planejoin: Warning: i420.yuv looks like two planes of chroma, not one "
       "of U and V samples in turn: the samples of each pair are no more "
       "alike than samples two apart; give --pix-fmt=yuv420p\n",
       image_as(i420, 8, false, chroma_order::interleaved_uv, w, h)},
      {"an I420 file given as NV21",
       {"--pix-fmt=nv21", "i420.yuv", "64", "48"},
       2,
       "planejoin: Warning: i420.yuv looks like two planes of chroma, not one "
       "of U and V samples in turn: the samples of each pair are no more "
       "alike than samples two apart; give --pix-fmt=yuv420p\n",
       image_as(i420, 8, false, chroma_order::interleaved_vu, w, h)},
      {"16-bit planes given as P016",
       {"--pix-fmt=p016le", "deep.yuv", "64", "48"},
       2,
       "planejoin: Warning: deep.yuv looks like two planes of chroma, not one "
       "of U and V samples in turn: the samples of each pair are no more "
       "alike than samples two apart; give --pix-fmt=yuv420p16le\n",
       image_as(deep, 16, true, chroma_order::interleaved_uv, w, h)},
      {"a P010 file without --pix-fmt",
       {"highbits.yuv", "64", "48"},
       2,
       "planejoin: Warning: highbits.yuv looks like two-byte samples, not "
       "8-bit "
       "ones: every second byte is a multiple of 64; give "
       "--pix-fmt=p010le\n",
       image_as(p010, 8, false, chroma_order::planar, w, h)},
      {"a P016 file without --pix-fmt",
       {"twobyte.yuv", "64", "48"},
       2,
       "planejoin: Warning: twobyte.yuv looks like two-byte samples, not 8-bit "
       "ones: every second byte changes from one sample to the next far less "
       "than the bytes between; give --pix-fmt=p016le\n",
       image_as(p016, 8, false, chroma_order::planar, w, h)},
      {"16-bit samples of repeated bytes without --pix-fmt: two readings fit",
       {"wide.yuv", "64", "48"},
       2,
       "planejoin: Warning: wide.yuv: every two bytes are alike and its rows "
       "match at twice the width given: it looks like two-byte samples or "
       "128x24 frames; give --pix-fmt=p016le or 128 24\n",
       image_as(wide, 8, false, chroma_order::planar, w, h)},
      {"low-bit 10-bit planes given as p010le",
       {"--pix-fmt=p010le", "low.yuv", "64", "48"},
       2,
       "planejoin: Warning: low.yuv (frame 0, Y): every sample is below 1024, "
       "as where the value is in the low bits (yuv420p10le and the like), not "
       "the high bits of p010le\n"
       "planejoin: Warning: low.yuv (frame 0, UV): every sample is below "
       "1024, as where the value is in the low bits (yuv420p10le and the "
       "like), not the high bits of p010le\n",
       image_as(low, 10, true, chroma_order::interleaved_uv, w, h)},
      {"half the width and height given (four such frames in the file)",
       {"i420.yuv", "32", "24"},
       2,
       "planejoin: Warning: i420.yuv: its rows match at a width of 64 far "
       "better than at 32: it looks like 64x48 frames; give 64 48\n",
       image_as(i420, 8, false, chroma_order::planar, 32, 24)},
      {"half the width and height of NV12 given as NV12: the size, not the "
       "chroma's order, is named",
       {"--pix-fmt=nv12", "uvpairs.yuv", "32", "24"},
       2,
       "planejoin: Warning: uvpairs.yuv: its rows match at a width of 64 far "
       "better than at 32: it looks like 64x48 frames; give 64 48\n",
       image_as(nv12, 8, false, chroma_order::interleaved_uv, 32, 24)},
      {"width and height swapped",
       {"i420.yuv", "48", "64"},
       2,
       "planejoin: Warning: i420.yuv: its rows match at a width of 64 far "
       "better than at 48: it looks like 64x48 frames; give 64 48\n",
       image_as(i420, 8, false, chroma_order::planar, 48, 64)},
      {"plane files of half the width and height",
       {"smooth", "32", "24"},
       2,
       "planejoin: Warning: smooth.Y, smooth.U and smooth.V: their rows match "
       "at a width of 64 far better than at 32: they look like 64x48 frames; "
       "give 64 48\n",
       nullptr},
      // Each in its own form and size: no word.
      {"I420 as it is", {"i420.yuv", "64", "48"}, 0, "", nullptr},
      {"plane files as they are", {"smooth", "64", "48"}, 0, "", nullptr},
      {"two I420 frames as they are",
       {"i420x2.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"NV12 as it is",
       {"--pix-fmt=nv12", "uvpairs.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"NV21 as it is",
       {"--pix-fmt=nv21", "vupairs.yuv", "64", "48"},
       0,
       "",
       nullptr},
      // Which of U and V comes first, the samples do not tell.
      {"NV12 given as NV21",
       {"--pix-fmt=nv21", "uvpairs.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"P010 as it is",
       {"--pix-fmt=p010le", "highbits.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"P016 as it is",
       {"--pix-fmt=p016le", "twobyte.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"repeated bytes as P016",
       {"--pix-fmt=p016le", "wide.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"10-bit planes as they are",
       {"--pix-fmt=yuv420p10le", "low.yuv", "64", "48"},
       0,
       "",
       nullptr},
      {"16-bit planes as they are",
       {"--pix-fmt=yuv420p16le", "deep.yuv", "64", "48"},
       0,
       "",
       nullptr},
      // The fields of a pan: rows that match two along, as twice the width
      // would, but whose halves do not go on from each other.
      {"interlaced frames at their size",
       {"laced.yuv", "64", "48"},
       0,
       "",
       nullptr},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.image) {
      EXPECT_EQ(c.image(r.out), "") << c.name;
    }
  }
}

// One .yuv file of an odd size as ffmpeg writes it is read as it holds it,
// with the line plane files of that size get; --odd given still wins, and
// a length that fits the crop layout too says nothing.
TEST_F(PlanejoinRun, OddSizeFileIsReadAsItHoldsIt) {
  const plane_set kept = make_plane_set(65, 49, 0, true);
  const auto concatenated = [](const plane_set& p, int frames) {
    std::vector<std::uint8_t> out;
    for (int f = 0; f < frames; ++f) {
      out.insert(out.end(), p.y.begin(), p.y.end());
      out.insert(out.end(), p.u.begin(), p.u.end());
      out.insert(out.end(), p.v.begin(), p.v.end());
    }
    return out;
  };
  write_file(dir_ + "/kept.yuv", concatenated(kept, 1));
  write_file(dir_ + "/kept3.yuv", concatenated(kept, 3));
  const std::string whole = ppm_header(kept) + expected_pixels(kept, false);
  for (const char* file : {"kept.yuv", "kept3.yuv"}) {
    const run_result r = run({file, "65", "49"});
    EXPECT_EQ(r.status, 0) << file;
    EXPECT_EQ(r.err, std::string("planejoin: ") + file +
                         " holds 65x49 planes whole, as --odd=keep reads "
                         "them: read so\n");
    EXPECT_EQ(r.out, whole) << file;
  }
  const run_result third = run({"--frame=2", "kept3.yuv", "65", "49"});
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.out, whole);

  const run_result cropped = run({"--odd=crop", "kept.yuv", "65", "49"});
  EXPECT_EQ(cropped.status, 0);
  EXPECT_EQ(cropped.err,
            "planejoin: Warning: odd columns count, exceed ignored\n"
            "planejoin: Warning: odd rows count, exceed ignored\n"
            "planejoin: Warning: kept.yuv is no whole number of 65x49 yuv420p "
            "frames; it fits 65x49 with --odd=keep\n");
  const run_result asked = run({"--odd=keep", "kept.yuv", "65", "49"});
  EXPECT_EQ(asked.err, "");
  EXPECT_EQ(asked.out, whole);

  // 6 kept frames of 3x3 (17 bytes) are 17 cropped ones (6 bytes): the
  // length fits both layouts, and the crop layout stays, as for plane
  // files.
  write_file(dir_ + "/both.yuv",
             concatenated(make_plane_set(3, 3, 0, true), 6));
  const run_result both = run({"both.yuv", "3", "3"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.err,
            "planejoin: Warning: odd columns count, exceed ignored\n"
            "planejoin: Warning: odd rows count, exceed ignored\n");
}

// Files past a file-size limit, a folder that is not there: the run fails
// as for any write, leaves no temporary file, and many frames stop at the
// first such failure with one message.
TEST_F(PlanejoinRun, OutputFailuresEveryFrameWouldMeetStopTheRun) {
  std::vector<form_planes> frames;
  for (std::uint32_t k = 0; k < 6; ++k) {
    frames.emplace_back(8, 64, 48, 32, 24, 977 * k);
  }
  const std::string y4m = one_file_of(frames, chroma_order::planar, false,
                                      "YUV4MPEG2 W64 H48 C420");
  write_file(dir_ + "/six.y4m",
             std::vector<std::uint8_t>(y4m.begin(), y4m.end()));
  std::filesystem::create_directory(dir_ + "/limited");
  // Room for the messages (standard error is a file here too), not for
  // the images.
  run_options small_files;
  small_files.file_size_limit = 4096;
  const struct {
    const char* name;
    std::vector<std::string> args;
    run_options options;
    std::string err;
  } cases[] = {
      {"one image past ulimit -f",
       {"big", "256", "256", "--output=limited/big.ppm"},
       small_files,
       "planejoin: error writing the image: File too large\n"},
      {"many frames past ulimit -f",
       {"six.y4m", "--frame=0-5", "--jobs=1", "--output=limited/f%d.ppm"},
       small_files,
       "planejoin: frame 0: error writing the image: File too large; no "
       "later frame could be written either, so the run stops (the frames "
       "written are kept)\n"},
      // Two frames at once: the first to meet the failure says it, alone.
      {"many frames into a folder that is not there",
       {"six.y4m", "--frame=all", "--jobs=2", "--output=nowhere/f%d.ppm"},
       {},
       "planejoin: frame N: cannot create a file in nowhere: No such file or "
       "directory; no later frame could be written either, so the run stops "
       "(the frames written are kept)\n"},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args, c.options);
    EXPECT_TRUE(r.exited) << c.name << ": signal " << r.status;
    EXPECT_EQ(r.status, 1) << c.name;
    // Which of the frames running at once meets it first is the system's.
    std::string err = r.err;
    if (c.err.find("frame N:") != std::string::npos && err.size() > 21 &&
        err.compare(0, 17, "planejoin: frame ") == 0) {
      err.replace(17, 1, "N");
    }
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/limited")) << c.name;
    EXPECT_FALSE(temporary_files_left(dir_)) << c.name;
  }
}

// The command line as people write it elsewhere: each form gives what its
// usual spelling gives, byte for byte.
TEST_F(PlanejoinRun, CommandLineAsPeopleWriteIt) {
  const form_planes frame(8, 6, 4, 3, 2);
  frame.write(dir_, "cl");
  const std::string y4m = one_file_of({frame}, chroma_order::planar, false,
                                      "YUV4MPEG2 W6 H4 C420jpeg");
  write_file(dir_ + "/clip.y4m",
             std::vector<std::uint8_t>(y4m.begin(), y4m.end()));
  write_file(dir_ + "/noext",
             std::vector<std::uint8_t>(y4m.begin(), y4m.end()));
  run_options piped;
  piped.input = source::pipe;
  piped.stdin_bytes = y4m;
  run_options from_file;
  from_file.input = source::file;
  from_file.stdin_file = "clip.y4m";
  const struct {
    std::vector<std::string> args;
    run_options options;
    std::vector<std::string> usual;
  } cases[] = {
      {{"-h"}, {}, {"--help"}},
      {{"--matrix", "bt709", "cl", "6", "4"},
       {},
       {"--matrix=bt709", "cl", "6", "4"}},
      {{"--matrix=BT709", "cl", "6x4"}, {}, {"--matrix=bt709", "cl", "6", "4"}},
      {{"cl", "6X4", "-c", "--range", "TV"}, {}, {"cl", "6", "4", "-c"}},
      {{"--pix-fmt", "YUV420P", "cl", "6", "4"}, {}, {"cl", "6", "4"}},
      {{"-"}, piped, {"clip.y4m"}},
      {{"-", "--frame", "0"}, from_file, {"clip.y4m"}},
      {{"/dev/stdin"}, piped, {"clip.y4m"}},
      {{"noext"}, {}, {"clip.y4m"}},
      {{"noext", "6", "4", "-c"}, {}, {"clip.y4m", "-c"}},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args, c.options);
    const run_result usual = run(c.usual);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err, usual.err) << c.args[0];
    EXPECT_TRUE(r.out == usual.out && !r.out.empty()) << c.args[0];
  }
  // A lone operand that is no Y4M stream is refused as ever, for its count.
  const run_result lone = run({"cl"});
  EXPECT_EQ(lone.status, 1);
  EXPECT_EQ(lone.err, refusal_report("3 or 4 operands expected, 1 given"));
  // A mistyped option, answered with the nearest.
  const run_result option = run({"--pixfmt=yuv420p", "cl", "6", "4"});
  EXPECT_EQ(option.status, 1);
  EXPECT_NE(option.err.find("\nplanejoin: did you mean --pix-fmt=yuv420p?\n"),
            std::string::npos)
      << option.err;
}

// Interpolated chroma against the model's: every form (planar, from plane
// files; interleaved, from one file), depth and siting, the matrices and
// ranges, the image's depths, odd sizes kept whole and cropped, short
// planes and a pipe: every component within one level of the real-number
// picture, at most 1 % of them off its rounding.
TEST_F(PlanejoinRun, InterpolatedChromaIsTheModelsPicture) {
  struct form_case {
    const char* name;
    int bits;
    int shift_x, shift_y;
    chroma_order order;
    bool high_bits;
  };
  const form_case forms[] = {
      {"yuv420p", 8, 1, 1, chroma_order::planar, false},
      {"yuv422p", 8, 1, 0, chroma_order::planar, false},
      {"yuv444p", 8, 0, 0, chroma_order::planar, false},
      {"yuv420p9le", 9, 1, 1, chroma_order::planar, false},
      {"yuv420p10le", 10, 1, 1, chroma_order::planar, false},
      {"yuv422p12le", 12, 1, 0, chroma_order::planar, false},
      {"yuv420p14le", 14, 1, 1, chroma_order::planar, false},
      {"yuv420p16le", 16, 1, 1, chroma_order::planar, false},
      {"yuv444p16le", 16, 0, 0, chroma_order::planar, false},
      {"nv12", 8, 1, 1, chroma_order::interleaved_uv, false},
      {"nv21", 8, 1, 1, chroma_order::interleaved_vu, false},
      {"p010le", 10, 1, 1, chroma_order::interleaved_uv, true},
      {"p016le", 16, 1, 1, chroma_order::interleaved_uv, true},
  };
  struct model_run {
    std::string what;
    std::vector<std::string> args;
    model::image want;
    std::string err;
  };
  std::vector<model_run> runs;
  const auto add = [&](const form_case& f, int width, int height, bool keep,
                       const chroma_siting_name& siting, const std::string& m,
                       const model::matrix& matrix, bool studio, int out_bits,
                       std::uint32_t salt) {
    const int columns = keep ? width : width >> f.shift_x << f.shift_x;
    const int rows = keep ? height : height >> f.shift_y << f.shift_y;
    const int chroma_width = (columns + (1 << f.shift_x) - 1) >> f.shift_x;
    const int chroma_height = (rows + (1 << f.shift_y) - 1) >> f.shift_y;
    const form_planes planes(f.bits, columns, rows, chroma_width, chroma_height,
                             salt);
    const std::string base = "interp" + std::to_string(runs.size());
    std::vector<std::string> args = {
        "--chroma=bilinear", std::string("--chroma-loc=") + siting.name,
        std::string("--pix-fmt=") + f.name, "--matrix=" + m};
    if (studio) {
      args.push_back("--range=tv");
    }
    if (out_bits != 0) {
      args.push_back("--out-depth=" + std::to_string(out_bits));
    }
    if (keep) {
      args.push_back("--odd=keep");
    } else {
      args.push_back("--odd=crop");
    }
    if (f.order == chroma_order::planar) {
      planes.write(dir_, base);
      args.insert(args.end(),
                  {base, std::to_string(width), std::to_string(height)});
    } else {
      const std::string file = one_file_of({planes}, f.order, f.high_bits);
      write_file(dir_ + "/" + base + ".yuv",
                 std::vector<std::uint8_t>(file.begin(), file.end()));
      args.insert(args.end(), {base + ".yuv", std::to_string(width),
                               std::to_string(height)});
    }
    const model::conversion how = model::standard(
        matrix, studio, f.bits, out_bits != 0 ? out_bits : f.bits);
    std::string err;
    if (columns != width) {
      err += "planejoin: Warning: odd columns count, exceed ignored\n";
    }
    if (rows != height) {
      err += "planejoin: Warning: odd rows count, exceed ignored\n";
    }
    runs.push_back({base + " " + f.name + " " + siting.name, args,
                    model::interpolated_image_of(
                        {columns, chroma_width, planes.y, planes.u, planes.v},
                        columns, rows, chroma_height, f.shift_x, f.shift_y,
                        {siting.across_halves, siting.down_halves}, how),
                    err});
  };
  // Every form at every siting, odd sizes kept whole.
  std::uint32_t salt = 1;
  for (const form_case& f : forms) {
    for (const chroma_siting_name& s : chroma_sitings) {
      add(f, 13, 9, true, s, "bt709", model::bt709, true, 0, salt++);
    }
  }
  // The matrices, ranges and depths of the image; cropped odd sizes.
  const std::pair<const char*, model::matrix> matrices[] = {
      {"bt601", model::bt601},
      {"bt709", model::bt709},
      {"bt2020", model::bt2020}};
  for (const auto& [name, matrix] : matrices) {
    for (const bool studio : {false, true}) {
      for (const int out : {8, 10, 16}) {
        add(forms[4], 12, 8, false, chroma_sitings[1], name, matrix, studio,
            out, salt++);
        add(forms[0], 11, 7, false, chroma_sitings[0], name, matrix, studio,
            out, salt++);
      }
    }
  }
  // Each image within one level; the components off their rounding
  // counted over all of them, as a picture of a hundred-odd pixels holds
  // too few for a share of its own (8-bit samples into 8-bit images keep
  // 6 bits below a level, which leaves some 0.6 % off).
  double off = 0;
  double components = 0;
  for (const model_run& r : runs) {
    const run_result result = run(r.args);
    ASSERT_EQ(result.status, 0) << r.what << ": " << result.err;
    EXPECT_EQ(result.err, r.err) << r.what;
    const model::nearness n = model::nearness_of(result.out, r.want);
    EXPECT_LE(n.worst, 1.0) << r.what;
    off += n.share_off * static_cast<double>(r.want.components.size());
    components += static_cast<double>(r.want.components.size());
  }
  EXPECT_LE(off / components, 1.0);
  // A V plane short of its last row: the rows before it stand in, as the
  // reader repeats them, and the run says so with status 2.
  form_planes shortened(10, 12, 8, 6, 4, 77);
  shortened.v.resize(shortened.v.size() - 6);
  shortened.write(dir_, "shortv");
  form_planes seen = shortened;
  seen.v.insert(seen.v.end(), seen.v.end() - 6, seen.v.end());
  const run_result short_run =
      run({"--chroma=bilinear", "--pix-fmt=yuv420p10le", "shortv", "12", "8"});
  EXPECT_EQ(short_run.status, 2);
  EXPECT_EQ(short_run.err,
            "planejoin: Warning: shortv.V: file ends early; 12 of 48 bytes "
            "missing\n");
  const model::nearness short_near = model::nearness_of(
      short_run.out, model::interpolated_image_of(
                         {12, 6, seen.y, seen.u, seen.v}, 12, 8, 4, 1, 1,
                         {0, 1}, model::standard(model::bt601, false, 10, 10)));
  EXPECT_LE(short_near.worst, 1.0);
  EXPECT_LE(short_near.share_off, 1.0);
  // From a pipe, the bytes of the same file by name.
  std::vector<std::string> from_pipe = runs[9 * 6].args;  // nv12, left
  const auto file =
      std::find_if(from_pipe.begin(), from_pipe.end(),
                   [](const std::string& a) { return a.ends_with(".yuv"); });
  ASSERT_NE(file, from_pipe.end());
  run_options piped;
  piped.input = source::pipe;
  piped.stdin_bytes = read_file(dir_ + "/" + *file);
  *file = "-";
  const run_result by_pipe = run(from_pipe, piped);
  EXPECT_EQ(by_pipe.status, 0) << by_pipe.err;
  EXPECT_TRUE(by_pipe.out == run(runs[9 * 6].args).out);
}

// Chroma of its own for every pixel (4:4:4) has nothing to interpolate:
// --chroma=bilinear gives the bytes of --chroma=nearest, whatever the
// matrix, range and depths.
TEST_F(PlanejoinRun, BilinearChromaOfFourFourFourIsNearest) {
  const form_planes eight(8, 9, 5, 9, 5, 71);
  eight.write(dir_, "full444");
  const form_planes deep(10, 9, 5, 9, 5, 72);
  deep.write(dir_, "deep444");
  const std::vector<std::vector<std::string>> cases = {
      {"--pix-fmt=yuv444p", "full444", "9", "5"},
      {"--pix-fmt=yuv444p", "full444", "9", "5", "-ccir601"},
      {"--pix-fmt=yuv444p", "--matrix=bt709", "full444", "9", "5"},
      {"--pix-fmt=yuv444p", "--matrix=bt2020", "--range=tv", "--out-depth=12",
       "full444", "9", "5"},
      {"--pix-fmt=yuv444p10le", "--matrix=bt709", "deep444", "9", "5"},
      {"--pix-fmt=yuv444p10le", "--out-depth=8", "deep444", "9", "5"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> bilinear = args;
    bilinear.insert(bilinear.begin(), "--chroma=bilinear");
    const run_result nearest = run(args);
    const run_result mixed = run(bilinear);
    EXPECT_EQ(nearest.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(mixed.status, 0) << testing::PrintToString(args);
    EXPECT_TRUE(nearest.out == mixed.out) << testing::PrintToString(args);
    EXPECT_FALSE(nearest.out.empty());
  }
}

namespace {

// How one run of the video tests reads its planes.
enum class video_input { y4m, planes, yuv };

}  // namespace

// A Y4M file is video, read as players show it: studio range unless its
// header says full, BT.709 for frames of 720 rows or more and BT.601
// below, chroma interpolated at the header's siting (left without one);
// --video reads plane files and .yuv files so, and without it they keep
// the classic conversion; the command line wins over each default. Every
// image against the model, within one level.
TEST_F(PlanejoinRun, VideoIsReadAsPlayersShowIt) {
  const struct {
    const char* name;
    video_input input;
    std::string tags;  // of the Y4M header
    int bits, width, height, shift_x, shift_y;
    std::vector<std::string> options;
    const model::matrix* matrix;  // null: the classic conversion
    bool studio;
    const char* sited;  // interpolated at; null: each block's chroma
  } cases[] = {
      {"Y4M of 720 rows",
       video_input::y4m,
       "C420jpeg",
       8,
       8,
       720,
       1,
       1,
       {},
       &model::bt709,
       true,
       "center"},
      {"Y4M of 718 rows",
       video_input::y4m,
       "C420mpeg2",
       8,
       8,
       718,
       1,
       1,
       {},
       &model::bt601,
       true,
       "left"},
      {"Y4M without C",
       video_input::y4m,
       "F25:1",
       8,
       6,
       4,
       1,
       1,
       {},
       &model::bt601,
       true,
       "left"},
      {"Y4M tagged full range",
       video_input::y4m,
       "C420paldv XCOLORRANGE=FULL",
       8,
       6,
       4,
       1,
       1,
       {},
       &model::bt601,
       false,
       "topleft"},
      {"Y4M 4:2:2",
       video_input::y4m,
       "C422",
       8,
       6,
       4,
       1,
       0,
       {},
       &model::bt601,
       true,
       "left"},
      {"Y4M 4:4:4, nothing to interpolate",
       video_input::y4m,
       "C444",
       8,
       5,
       3,
       0,
       0,
       {},
       &model::bt601,
       true,
       nullptr},
      {"Y4M 10-bit of 720 rows",
       video_input::y4m,
       "C420p10",
       10,
       6,
       720,
       1,
       1,
       {},
       &model::bt709,
       true,
       "left"},
      {"Y4M, --matrix given",
       video_input::y4m,
       "C420jpeg",
       8,
       8,
       720,
       1,
       1,
       {"--matrix=bt2020"},
       &model::bt2020,
       true,
       "center"},
      {"Y4M, --range=pc given",
       video_input::y4m,
       "C420mpeg2",
       8,
       6,
       4,
       1,
       1,
       {"--range=pc"},
       &model::bt601,
       false,
       "left"},
      {"Y4M tagged full range, -c given",
       video_input::y4m,
       "C420mpeg2 XCOLORRANGE=FULL",
       8,
       6,
       4,
       1,
       1,
       {"-c"},
       &model::bt601,
       true,
       "left"},
      {"Y4M, --chroma=nearest given",
       video_input::y4m,
       "C420jpeg",
       8,
       6,
       4,
       1,
       1,
       {"--chroma=nearest"},
       &model::bt601,
       true,
       nullptr},
      {"Y4M, --chroma-loc given",
       video_input::y4m,
       "C420jpeg",
       8,
       6,
       4,
       1,
       1,
       {"--chroma-loc=bottom"},
       &model::bt601,
       true,
       "bottom"},
      {"Y4M, --video given",
       video_input::y4m,
       "C420jpeg",
       8,
       6,
       4,
       1,
       1,
       {"--video"},
       &model::bt601,
       true,
       "center"},
      {"plane files of 720 rows, --video",
       video_input::planes,
       "",
       8,
       8,
       720,
       1,
       1,
       {"--video"},
       &model::bt709,
       true,
       "left"},
      {"a .yuv file, --video",
       video_input::yuv,
       "",
       8,
       6,
       4,
       1,
       1,
       {"--video"},
       &model::bt601,
       true,
       "left"},
      {"10-bit 4:2:2 plane files, --video",
       video_input::planes,
       "",
       10,
       6,
       4,
       1,
       0,
       {"--video", "--pix-fmt=yuv422p10le"},
       &model::bt601,
       true,
       "left"},
      {"plane files, --video and the options given",
       video_input::planes,
       "",
       8,
       6,
       4,
       1,
       1,
       {"--video", "--matrix=bt709", "--range=pc", "--chroma-loc=center"},
       &model::bt709,
       false,
       "center"},
      {"full-range plane files, --video",
       video_input::planes,
       "",
       8,
       6,
       4,
       1,
       1,
       {"--video", "--pix-fmt=yuvj420p"},
       &model::bt601,
       false,
       "left"},
      {"plane files of 720 rows without --video",
       video_input::planes,
       "",
       8,
       8,
       720,
       1,
       1,
       {},
       nullptr,
       false,
       nullptr},
      {"a .yuv file without --video",
       video_input::yuv,
       "",
       8,
       6,
       4,
       1,
       1,
       {},
       nullptr,
       false,
       nullptr},
  };
  std::uint32_t salt = 500;
  for (const auto& c : cases) {
    const int chroma_width = (c.width + (1 << c.shift_x) - 1) >> c.shift_x;
    const int chroma_height = (c.height + (1 << c.shift_y) - 1) >> c.shift_y;
    const form_planes planes(c.bits, c.width, c.height, chroma_width,
                             chroma_height, salt++);
    const std::string base = "video" + std::to_string(salt);
    std::vector<std::string> args = c.options;
    const std::string w = std::to_string(c.width);
    const std::string h = std::to_string(c.height);
    if (c.input == video_input::planes) {
      planes.write(dir_, base);
      args.insert(args.begin(), {base, w, h});
    } else {
      const bool y4m = c.input == video_input::y4m;
      const std::string file =
          one_file_of({planes}, chroma_order::planar, false,
                      y4m ? "YUV4MPEG2 W" + w + " H" + h + " " + c.tags : "");
      const std::string name = base + (y4m ? ".y4m" : ".yuv");
      write_file(dir_ + "/" + name,
                 std::vector<std::uint8_t>(file.begin(), file.end()));
      args.insert(args.begin(), name);
      if (!y4m) {
        args.insert(args.begin() + 1, {w, h});
      }
    }
    // -c goes last.
    const auto studio_operand = std::find(args.begin(), args.end(), "-c");
    if (studio_operand != args.end()) {
      args.erase(studio_operand);
      args.push_back("-c");
    }
    const model::conversion how =
        c.matrix == nullptr
            ? model::classic(c.studio)
            : model::standard(*c.matrix, c.studio, c.bits, c.bits);
    const model::planes samples{c.width, chroma_width, planes.y, planes.u,
                                planes.v};
    model::image want;
    if (c.sited != nullptr) {
      const auto siting =
          std::find_if(std::begin(chroma_sitings), std::end(chroma_sitings),
                       [&](const chroma_siting_name& s) {
                         return std::string_view(s.name) == c.sited;
                       });
      want = model::interpolated_image_of(
          samples, c.width, c.height, chroma_height, c.shift_x, c.shift_y,
          {siting->across_halves, siting->down_halves}, how);
    } else {
      want = model::image_of(samples, c.width, c.height, 1 << c.shift_x,
                             1 << c.shift_y, how);
    }
    const run_result r = run(args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    const model::nearness n = model::nearness_of(r.out, want);
    EXPECT_LE(n.worst, c.matrix == nullptr ? 0.0 : 1.0) << c.name;
  }
}

// What file and folder names say is read where the command line does not
// say it, as one line tells, and only where the files' lengths agree:
// each run's messages and status, and its image against the same run with
// the size and form given.
TEST_F(PlanejoinRun, NamesSayWhatRawFilesHold) {
  const form_planes f8(8, 6, 4, 3, 2, 11);
  const form_planes g8(8, 6, 4, 3, 2, 12);
  const form_planes f10(10, 6, 4, 3, 2, 13);
  const form_planes wide(8, 8, 4, 4, 2, 14);
  const auto put = [&](const std::string& name, const std::string& bytes) {
    write_file(dir_ + "/" + name,
               std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  };
  const std::string two = one_file_of({f8, g8}, chroma_order::planar, false);
  const std::string two_nv12 =
      one_file_of({f8, g8}, chroma_order::interleaved_uv, false);
  const std::string two_10 =
      one_file_of({f10, f10}, chroma_order::planar, false);
  const std::string two_wide =
      one_file_of({wide, wide}, chroma_order::planar, false);
  for (const char* name : {"clip_6x4.yuv", "clip_8x4.yuv", "my_420_trip.yuv",
                           "holiday_2019.yuv", "clip_yuv422p.yuv", "raw"}) {
    put(name, two);
  }
  put("clip_6x4_nv12.yuv", two_nv12);
  put("clip_nv12.yuv", two_nv12);
  put("interleaved.yuv", two_nv12);
  mkdir((dir_ + "/d_6x4").c_str(), 0755);
  put("d_6x4/clip_10bit.yuv", two_10);
  put("deep.yuv", two_10);
  put("wide_8x4.yuv", two_wide);
  const form_planes p422(8, 6, 4, 3, 4, 15);
  put("f422_6x4.yuv", one_file_of({p422, p422}, chroma_order::planar, false));
  f8.write(dir_, "pic_6x4");
  f8.write(dir_, "pic");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> same_as;  // the run whose image it gives
  } cases[] = {
      {{"clip_6x4.yuv"},
       0,
       "planejoin: 6x4 from the name clip_6x4.yuv\n",
       {"raw", "6", "4", "--one-file"}},
      {{"clip_6x4.yuv", "--frame=1", "-c"},
       0,
       "planejoin: 6x4 from the name clip_6x4.yuv\n",
       {"raw", "6", "4", "--one-file", "--frame=1", "-c"}},
      {{"clip_6x4_nv12.yuv"},
       0,
       "planejoin: 6x4 and nv12 from the name clip_6x4_nv12.yuv\n",
       {"interleaved.yuv", "6", "4", "--pix-fmt=nv12"}},
      {{"clip_nv12.yuv", "6", "4"},
       0,
       "planejoin: nv12 from the name clip_nv12.yuv\n",
       {"interleaved.yuv", "6", "4", "--pix-fmt=nv12"}},
      // The command line wins: the name's form is not asked.
      {{"clip_6x4_nv12.yuv", "--pix-fmt=yuv420p"},
       0,
       "planejoin: 6x4 from the name clip_6x4_nv12.yuv\n",
       {"interleaved.yuv", "6", "4"}},
      {{"d_6x4/clip_10bit.yuv"},
       0,
       "planejoin: 10 bits from the name clip_10bit.yuv; 6x4 from the folder "
       "d_6x4\n",
       {"deep.yuv", "6", "4", "--pix-fmt=yuv420p10le"}},
      // A form the run reads anyway is nothing taken; a year is no size.
      {{"my_420_trip.yuv", "6", "4"}, 0, "", {"raw", "6", "4", "--one-file"}},
      {{"holiday_2019.yuv"},
       1,
       "planejoin: holiday_2019.yuv holds raw planes (no YUV4MPEG2 header): "
       "give its width and height after it, as in planejoin "
       "holiday_2019.yuv 1920 1080\n",
       {}},
      // A size the file's length disagrees with is not taken, and the
      // example is of the name's size, or of what fits.
      {{"clip_8x4.yuv"},
       1,
       "planejoin: 8x4 from the name clip_8x4.yuv not taken: clip_8x4.yuv is "
       "no whole number of 8x4 yuv420p frames\n"
       "planejoin: clip_8x4.yuv holds raw planes (no YUV4MPEG2 header): give "
       "its width and height after it, as in planejoin clip_8x4.yuv 8 4\n",
       {}},
      {{"f422_6x4.yuv"},
       1,
       "planejoin: 6x4 from the name f422_6x4.yuv not taken: f422_6x4.yuv is "
       "no whole number of 6x4 yuv420p frames; it fits 6x4 with "
       "--pix-fmt=yuv422p\n"
       "planejoin: f422_6x4.yuv holds raw planes (no YUV4MPEG2 header): give "
       "its width and height after it, as in planejoin f422_6x4.yuv 6 4\n",
       {}},
      // A form the length disagrees with: the run goes on without it.
      {{"clip_yuv422p.yuv", "6", "4"},
       0,
       "planejoin: yuv422p from the name clip_yuv422p.yuv not taken: "
       "clip_yuv422p.yuv is no whole number of 6x4 yuv422p frames\n",
       {"raw", "6", "4", "--one-file"}},
      // A size given that the file does not fit: the name's first.
      {{"wide_8x4.yuv", "6", "4"},
       0,
       "planejoin: Warning: wide_8x4.yuv is no whole number of 6x4 yuv420p "
       "frames; it fits 8x4 (as the name says) or 6x4 with "
       "--pix-fmt=yuv422p\n",
       {}},
      // A lone operand whose name gives a size: plane files.
      {{"pic_6x4"},
       0,
       "planejoin: 6x4 from the name pic_6x4\n",
       {"pic", "6", "4"}},
      {{"pic_6x4", "-c"},
       0,
       "planejoin: 6x4 from the name pic_6x4\n",
       {"pic", "6", "4", "-c"}},
      {{"none_6x4"},
       1,
       "planejoin: none_6x4.U: No such file or directory\n"
       "planejoin: none_6x4.V: No such file or directory\n"
       "planejoin: none_6x4.Y: No such file or directory\n"
       "error opening input files: No such file or directory\n",
       {}},
  };
  for (const auto& c : cases) {
    const std::string what = testing::PrintToString(c.args);
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    if (!c.same_as.empty()) {
      const run_result expected = run(c.same_as);
      ASSERT_EQ(expected.status, 0) << expected.err;
      EXPECT_TRUE(r.out == expected.out && !r.out.empty()) << what;
    } else if (c.status == 1) {
      EXPECT_EQ(r.out, "") << what;
    }
  }
  // Standard input has no name to read; its example names it as given.
  run_options piped;
  piped.input = source::pipe;
  piped.stdin_bytes = two;
  const run_result standard_input = run({"-"}, piped);
  EXPECT_EQ(standard_input.status, 1);
  EXPECT_EQ(standard_input.err,
            "planejoin: standard input holds raw planes (no YUV4MPEG2 "
            "header): give its width and height after it, as in planejoin - "
            "1920 1080\n");
  // A named pipe has no length to hold its name to: taken at its word.
  ASSERT_EQ(mkfifo((dir_ + "/fifo_6x4.yuv").c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    std::ofstream fifo(dir_ + "/fifo_6x4.yuv", std::ios::binary);
    fifo << two;
    fifo.close();
    _exit(0);
  }
  const run_result fifo = run({"fifo_6x4.yuv", "--frame=1"});
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(fifo.err, "planejoin: 6x4 from the name fifo_6x4.yuv\n");
  EXPECT_TRUE(fifo.out ==
              run({"raw", "6", "4", "--one-file", "--frame=1"}).out);
  // Every frame of a run: the name's line once, each frame as alone.
  const run_result all =
      run({"clip_6x4.yuv", "--frame=all", "--output=named%d.ppm"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "planejoin: 6x4 from the name clip_6x4.yuv\n");
  for (const int k : {0, 1}) {
    EXPECT_TRUE(
        read_file(dir_ + "/named" + std::to_string(k) + ".ppm") ==
        run({"raw", "6", "4", "--one-file", "--frame=" + std::to_string(k)})
            .out)
        << k;
  }
}
