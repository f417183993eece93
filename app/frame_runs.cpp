#include "app/frame_runs.hpp"

#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_end.hpp"
#include "app/frame_names.hpp"
#include "app/messages.hpp"
#include "app/run_end.hpp"
#include "lib/run/frame_checks.hpp"
#include "lib/sinks/png_output.hpp"
#include "platform/processor_count.hpp"

namespace planejoin {

namespace {

// What the library gave back, or the end of the run with its failure.
template <class T>
T ended_well(result<T> value) {
  if (!value) {
    pm_fatal_failure(value.failure());
  }
  return std::move(*value);
}
void ended_well(status done) {
  if (!done) {
    pm_fatal_failure(done.failure());
  }
}

struct frame_process {
  pid_t pid;
  std::uint64_t frame;
};

// What every frame's process is made from, and the frames' processes still
// running with the worst status of those that ended: a run that ends early
// (a pipe's frame that cannot be read) waits for the others first, so none
// is left writing.
struct frames_run {
  const run_decision& asked;     // as the command line gave it
  const run_decision& decision;  // as the input settled it
  const image_geometry& image;
  const conversion_path& path;
  std::vector<frame_process> running;
  int worst_status = exit_image_written;
  // A frame's output failed as every later one's would (no space, a
  // missing folder...): no frame starts after it. `said` is set, in memory
  // the frames' processes share, by the first of them to say so.
  bool stopped = false;
  std::atomic<bool>* said = nullptr;

  void note_status(int status) {
    if (status == exit_failure || worst_status == exit_failure) {
      worst_status = exit_failure;
    } else if (status != exit_image_written) {
      worst_status = exit_image_incomplete;
    }
  }

  // Waits for one frame's process to end, and notes its status.
  void wait_for_one() {
    int state = 0;
    pid_t pid;
    do {
      pid = waitpid(-1, &state, 0);
    } while (pid < 0 && errno == EINTR);
    if (pid < 0) {
      // No process left to wait for: nothing is running after all.
      running.clear();
      return;
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (running[i].pid != pid) {
        continue;
      }
      if (WIFEXITED(state) &&
          WEXITSTATUS(state) == exit_shared_output_failure) {
        stopped = true;
        note_status(exit_failure);
      } else if (WIFEXITED(state)) {
        note_status(WEXITSTATUS(state));
      } else {
        const int signal_number = WIFSIGNALED(state) ? WTERMSIG(state) : 0;
        pm_message("frame %llu: stopped by signal %d (%s)",
                   static_cast<unsigned long long>(running[i].frame),
                   signal_number, strsignal(signal_number));
        note_status(exit_failure);
      }
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  void wait_for_all() {
    while (!running.empty()) {
      wait_for_one();
    }
  }

  static void wait_before_exit(void* run) {
    static_cast<frames_run*>(run)->wait_for_all();
  }
};

// The frame's own process: its messages name it, its image goes to its
// own file; it ends the process. A pipe's frame is in `from_pipe`; a
// regular file is opened afresh, its FRAME line at `frame_line` where
// known.
[[noreturn]] void convert_in_process(frames_run& run,
                                     std::uint64_t frame,
                                     run_input* from_pipe,
                                     std::optional<std::uint64_t> frame_line) {
  pm_before_exit(nullptr);
  run.running.clear();
  pm_on_shared_output_failure(run.said);
  const std::string context = "frame " + std::to_string(frame);
  pm_set_message_context(context.c_str());
  const std::string name = numbered_file(run.decision.output, frame);
  run_decision d = from_pipe != nullptr ? run.decision : run.asked;
  // The layout the files' sizes settled, where they did.
  d.layout = run.decision.layout;
  d.frame = frame;
  d.output = name.c_str();
  if (from_pipe != nullptr) {
    end_frame(d, *from_pipe, run.image, run.path, true);
  }
  result<run_input> opened = open_input(d);
  if (!opened) {
    pm_fatal_failure(opened.failure());
  }
  run_input& input = *opened;
  if (frame_line) {
    frame_line_known(input, frame, *frame_line);
  }
  ended_well(find_frame(input, d, run.image));
  end_frame(d, input, run.image, run.path, true);
}

// Starts frame `frame`'s process.
void start_frame(frames_run& run,
                 std::uint64_t frame,
                 run_input* from_pipe,
                 std::optional<std::uint64_t> frame_line) {
  // Whatever the frame's process writes to the streams later must not
  // repeat what is waiting in their buffers now.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    pm_fatal_errno("cannot start a process for a frame", errno);
  }
  if (pid == 0) {
    convert_in_process(run, frame, from_pipe, frame_line);
  }
  run.running.push_back({pid, frame});
}

}  // namespace

void run_frames(const run_decision& asked,
                const run_decision& decision,
                run_input& input,
                const image_geometry& image,
                const conversion_path& path) {
  // One flag in memory the frames' processes share: the first to meet an
  // output failure that stops the run says so for them all.
  void* shared =
      mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    pm_fatal_errno("cannot share memory with the frames' processes", errno);
  }
  frames_run run{
      asked, decision,           image, path,
      {},    exit_image_written, false, new (shared) std::atomic<bool>(false)};
  const std::size_t jobs = static_cast<std::size_t>(
      decision.jobs > 0 ? decision.jobs : processor_count());
  const std::uint64_t first = decision.frame.value_or(0);
  const bool to_end = !decision.frame_last;
  if (!input.one_file && read_from_pipe(input)) {
    // Three pipes cannot be read a frame at a time side by side.
    pm_fatal(
        "'%s': many frames of plane files are read from regular files; from "
        "pipes give one frame at a time, or join the planes into one file",
        decision.frame_argument);
  }
  program_observer watch;
  warn_about_odd_size(image.columns != decision.width.value,
                      image.rows != decision.height.value, watch);
  // Loaded once here, the PNG library is every frame process's already.
  if (decision.image == image_type::png) {
    ended_well(load_png_library(decision.effort));
  }
  pm_before_exit(frames_run::wait_before_exit, &run);
  std::string past_the_end;
  if (!read_from_pipe(input)) {
    // Each frame's process opens the files itself and seeks its frame.
    const std::uint64_t held = ended_well(frames_held(input, decision, image));
    std::uint64_t last = to_end ? held - 1 : *decision.frame_last;
    if (first >= held) {
      past_the_end = frame_past_the_end(input, first, held, decision, image);
    } else if (last >= held) {
      past_the_end = frame_past_the_end(input, held, held, decision, image);
      last = held - 1;
    }
    if (past_the_end.empty() && run.worst_status == exit_image_written) {
      hint_at_whole_frames(input, decision, watch);
    }
    // A Y4M file's FRAME lines are followed here, one read a frame, and
    // each frame's process is told where its own begins.
    std::optional<std::uint64_t> line;
    if (input.y4m && first < held) {
      for (std::uint64_t k = 0; k <= first; ++k) {
        line = ended_well(next_frame_line(input, decision, image, line));
      }
    }
    for (std::uint64_t k = first; first < held && k <= last; ++k) {
      if (run.running.size() >= jobs) {
        run.wait_for_one();
      }
      if (run.stopped) {
        break;
      }
      start_frame(run, k, nullptr, line);
      if (k == UINT64_MAX) {
        break;
      }
      if (line && k < last) {
        line = ended_well(next_frame_line(input, decision, image, line));
      }
    }
    close_input(input);
  } else {
    // A pipe: each frame read here, in turn, once a process is free for it.
    for (std::uint64_t k = first;; ++k) {
      if (!to_end && k > *decision.frame_last) {
        break;
      }
      if (run.running.size() >= jobs) {
        run.wait_for_one();
      }
      if (run.stopped) {
        break;
      }
      if (ended_well(pipe_at_end(input))) {
        if (!to_end || k == first) {
          past_the_end = frame_past_the_end(input, k, k, decision, image);
        }
        break;
      }
      run_decision d = decision;
      d.frame = k;
      ended_well(find_frame(input, d, image));
      start_frame(run, k, &input, std::nullopt);
      release_frame(input);
      if (k == UINT64_MAX) {
        break;
      }
    }
    close_input(input);
  }
  run.wait_for_all();
  pm_before_exit(nullptr);
  if (!past_the_end.empty()) {
    pm_message("%s", past_the_end.c_str());
    run.note_status(exit_failure);
  }
  pm_exit(run.worst_status);
}

}  // namespace planejoin
