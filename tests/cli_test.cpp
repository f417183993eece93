// End-to-end runs of the built program: arguments in, exit status, standard
// error and standard output bytes out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/conversion_path.hpp"
#include "convert/convert_block.hpp"
#include "tests/plane_fixture.hpp"
#include "tests/test_files.hpp"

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

struct run_options {
  sink output = sink::file;
  rlim_t address_space_limit = 0;  // 0: no limit
  std::string argv0 = "planejoin";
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
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) {
        _exit(127);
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
      std::vector<char*> argv;
#if defined(PLANEJOIN_EMULATOR)
      // The emulator runs the program with argument 0 as given.
      const char* emulator[] = {PLANEJOIN_EMULATOR};
      for (const char* word : emulator) {
        argv.push_back(const_cast<char*>(word));
      }
      argv.push_back(const_cast<char*>("-0"));
      argv.push_back(const_cast<char*>(options.argv0.c_str()));
      argv.push_back(const_cast<char*>(PLANEJOIN_BINARY));
#else
      argv.push_back(const_cast<char*>(options.argv0.c_str()));
#endif
      for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
#if defined(PLANEJOIN_EMULATOR)
      execvp(argv[0], argv.data());
#else
      execv(PLANEJOIN_BINARY, argv.data());
#endif
      _exit(127);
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
    "         --frame=N --one-file --help --version\n"
    "Try 'planejoin --help' for more information.\n";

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
       refused("'--ccir601' is no option of planejoin; it knows --matrix, "
               "--odd, --pix-fmt, --out-depth, --range, --frame, --one-file, "
               "--help and --version"),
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
      {"empty planes",
       {"empty", "4", "2", "-c"},
       2,
       "planejoin: Warning: empty.Y: file ends early; 8 of 8 bytes missing\n"
       "planejoin: Warning: empty.U: file ends early; 2 of 2 bytes missing\n"
       "planejoin: Warning: empty.V: file ends early; 2 of 2 bytes missing\n",
       "P6\n4 2\n255\n" + std::string(24, '\0')},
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
       refused("'--matrix=bt470': --matrix takes bt601, bt709, bt2020, bt470bg, smpte170m or "
               "bt2020nc"),
       ""},
      {"a matrix in capitals",
       {"--matrix=BT709", "pic", "6", "4"},
       1,
       refused("'--matrix=BT709': --matrix takes bt601, bt709, bt2020, bt470bg, smpte170m or "
               "bt2020nc"),
       ""},
      {"a matrix without its value",
       {"--matrix", "bt709", "pic", "6", "4"},
       1,
       refused("'--matrix' needs a value after '=': bt601, bt709, bt2020, bt470bg, smpte170m or "
               "bt2020nc"),
       ""},
      {"a matrix option after --",
       {"--", "pic", "6", "4", "--matrix=bt709"},
       1,
       refused("'--matrix=bt709" + not_an_option),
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
// an odd-size warning.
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
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args, full);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << c.args[1] << "x" << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[1] << "x" << c.args[2];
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
              int chroma_height)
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
    fill(y, width * height, 7);
    fill(u, chroma_width * chroma_height, 1000);
    fill(v, chroma_width * chroma_height, 30000);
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

  // The image the records conversion gives of the first `columns` x `rows`
  // pixels, chroma at (x / across, y / down).
  std::string image(int columns,
                    int rows,
                    int across,
                    int down,
                    const conversion& how,
                    int out_bits) const {
    std::string out = "P6\n" + std::to_string(columns) + " " +
                      std::to_string(rows) + "\n" +
                      std::to_string((1 << out_bits) - 1) + "\n";
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const std::size_t luma = static_cast<std::size_t>(r * width + c);
        const std::size_t chroma =
            static_cast<std::size_t>(r / down * chroma_width + c / across);
        pixel p{};
        if (const auto* deep = std::get_if<deep_numbers>(&how.numbers)) {
          p = convert_deep_pixel(y[luma], u[chroma], v[chroma], *deep);
        } else if (const auto* bytes =
                       std::get_if<deep_byte_numbers>(&how.numbers)) {
          p = convert_deep_byte_pixel(y[luma], u[chroma], v[chroma], *bytes);
        } else {
          p = convert_block(static_cast<std::uint8_t>(y[luma]), 0, 0, 0,
                            static_cast<std::uint8_t>(u[chroma]),
                            static_cast<std::uint8_t>(v[chroma]), how)[0];
        }
        for (const std::uint32_t component : {p.r, p.g, p.b}) {
          if (out_bits > 8) {
            out += static_cast<char>(component >> 8);
          }
          out += static_cast<char>(component);
        }
      }
    }
    return out;
  }
};

// Each form of plane files through the whole program: the header's maxval,
// the chroma extents, what --odd=crop crops in each layout, and the pixels
// of the records conversion, on every path.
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
  const auto deep = [](colour_matrix m, bool studio, int in, int out) {
    return conversion_at_depth(m, studio, in, out);
  };
  const std::string odd_columns =
      "planejoin: Warning: odd columns count, exceed ignored\n";
  const colour_matrix bt601 = colour_matrix::bt601;
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::string out;
  } cases[] = {
      {{"--pix-fmt=yuv420p10le", "d420", "7", "5", "--odd=keep"},
       "",
       deep420.image(7, 5, 2, 2, deep(bt601, false, 10, 10), 10)},
      {{"--pix-fmt=yuv420p10le", "d420", "7", "5", "--odd=keep", "-c",
        "--matrix=bt709", "--out-depth=8"},
       "",
       deep420.image(7, 5, 2, 2, deep(colour_matrix::bt709, true, 10, 8), 8)},
      {{"--pix-fmt=yuv422p12le", "d422", "7", "5", "--odd=keep",
        "--out-depth=16", "--matrix=bt2020"},
       "",
       deep422.image(7, 5, 2, 1, deep(colour_matrix::bt2020, false, 12, 16),
                     16)},
      {{"--pix-fmt=yuv444p16le", "d444", "5", "3", "-ccir601"},
       "",
       deep444.image(5, 3, 1, 1, deep(bt601, true, 16, 16), 16)},
      // 8-bit planes, 8-bit image, no --matrix: the classic conversion.
      // 4:4:4 is never cropped; 4:2:2 only in width.
      {{"--pix-fmt=yuv444p", "b444", "5", "3"},
       "",
       bytes444.image(5, 3, 1, 1, classic_full_range, 8)},
      {{"--pix-fmt=yuvj444p", "b444", "5", "3", "--matrix=bt709"},
       "",
       bytes444.image(5, 3, 1, 1, conversion_of(colour_matrix::bt709, false),
                      8)},
      // The files hold the 5 columns whole, which the hint line names.
      {{"--pix-fmt=yuv422p", "b422", "5", "3", "-c"},
       odd_columns +
           "planejoin: Warning: b422.Y, b422.U and b422.V are no whole "
           "number of 5x3 yuv422p frames; they fit 5x3 with --odd=keep\n",
       as_cropped.image(4, 3, 2, 1, classic_studio_range, 8)},
      {{"b420", "6", "4", "--out-depth=16"},
       "",
       bytes420.image(6, 4, 2, 2, deep(bt601, false, 8, 16), 16)},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_TRUE(r.out == c.out)
        << what << ": " << r.out.size() << " bytes, expected " << c.out.size();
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
  EXPECT_NE(big_endian.err.find(", yuv444p16le, nv12, nv21, p010le or p016le\n"),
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
  over.write(dir_, "over");
  form_planes limited = over;
  limited.y[1] = limited.y[6] = limited.v[0] = 1023;
  const run_result r = run({"--pix-fmt=yuv420p10le", "over", "4", "2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "planejoin: Warning: over.Y: 2 samples above 1023, the largest "
            "10-bit value, limited to it\n"
            "planejoin: Warning: over.V: 1 sample above 1023, the largest "
            "10-bit value, limited to it\n");
  EXPECT_TRUE(r.out == limited.image(4, 2, 2, 2,
                                     conversion_at_depth(colour_matrix::bt601,
                                                         false, 10, 10),
                                     10));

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

}  // namespace
