#include "app/frame_runs.hpp"

#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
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
#include "platform/pipe_widening.hpp"
#include "platform/process_ties.hpp"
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

// A frame's process, from its start until the run is done with it.
struct frame_process {
  pid_t pid = -1;
  std::uint64_t frame = 0;
  // Standard output: the file of no name its image waits in, and once the
  // process has ended, its status.
  int image = -1;
  bool ended = false;
  int status = exit_image_written;
  // Stopped by the run, which has no use for its image.
  bool dropped = false;
};

// What every frame's process is made from, and the frames' processes still
// running with the worst status of those that ended: a run that ends early
// (a pipe's frame that cannot be read) waits for the others first, so none
// is left writing.
struct frames_run {
  frames_run(const run_decision& asked_for,
             const run_decision& settled,
             const image_geometry& measured,
             const conversion_path& converting)
      : asked(asked_for),
        decision(settled),
        image(measured),
        path(converting) {}

  const run_decision& asked;     // as the command line gave it
  const run_decision& decision;  // as the input settled it
  const image_geometry& image;
  const conversion_path& path;
  // The frames' images one after another on standard output, each copied
  // there in frame order from the file it waits in.
  bool to_stream = false;
  std::string holding_folder;
  std::vector<char> copying;
  // In frame order; with standard output, those ended stay until their
  // images are out.
  std::deque<frame_process> running;
  int worst_status = exit_image_written;
  // A frame's output failed as every later one's would (no space, a
  // missing folder...), or, on standard output, a frame failed: no frame
  // starts after it. `said` is set, in memory the frames' processes share,
  // by the first of them to say so.
  bool stopped = false;
  std::atomic<bool>* said = nullptr;
  // Standard output: no image goes out after a failure there.
  bool stream_ended = false;

  void note_status(int status) {
    if (status == exit_failure || worst_status == exit_failure) {
      worst_status = exit_failure;
    } else if (status != exit_image_written) {
      worst_status = exit_image_incomplete;
    }
  }

  // How a frame's process ended: its status, or status 1 (said) for a
  // signal.
  int status_of(const frame_process& p, int state) {
    if (WIFEXITED(state) && WEXITSTATUS(state) == exit_shared_output_failure) {
      stopped = true;
      return exit_failure;
    }
    if (WIFEXITED(state)) {
      return WEXITSTATUS(state);
    }
    const int signal_number = WIFSIGNALED(state) ? WTERMSIG(state) : 0;
    pm_message("frame %llu: stopped by signal %d (%s)",
               static_cast<unsigned long long>(p.frame), signal_number,
               strsignal(signal_number));
    return exit_failure;
  }

  // Standard output: the frames after `frame`, whose images would follow
  // a failed one, are not wanted.
  void drop_after(std::uint64_t frame) {
    stopped = true;
    for (frame_process& p : running) {
      if (p.frame > frame && !p.dropped) {
        p.dropped = true;
        if (!p.ended) {
          kill(p.pid, SIGTERM);
        }
      }
    }
  }

  // The run cannot go on: every frame still running is stopped.
  void drop_all() {
    stopped = true;
    stream_ended = true;
    for (frame_process& p : running) {
      if (!p.dropped && !p.ended) {
        kill(p.pid, SIGTERM);
      }
      p.dropped = true;
    }
  }

  // Standard output: frame `p`'s image, from the file it waited in.
  void put_out(const frame_process& p) {
    off_t at = 0;
    for (;;) {
      const ssize_t got = pread(p.image, copying.data(), copying.size(), at);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        pm_message("frame %llu: error reading its image back from %s: %s",
                   static_cast<unsigned long long>(p.frame),
                   holding_folder.c_str(), std::strerror(errno));
        note_status(exit_failure);
        drop_all();
        return;
      }
      if (got == 0) {
        return;
      }
      at += got;
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(STDOUT_FILENO, copying.data() + done,
                                  static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR) {
          continue;
        }
        if (put <= 0) {
          const int e = put < 0 ? errno : EIO;
          pm_message("frame %llu: error writing the image: %s",
                     static_cast<unsigned long long>(p.frame),
                     std::strerror(e));
          note_status(exit_failure);
          drop_all();
          return;
        }
        done += put;
      }
    }
  }

  // Standard output: the images of the first frames, ended, in order;
  // where one failed, the stream ends before it.
  void put_out_ended() {
    while (!running.empty() && running.front().ended) {
      const frame_process p = running.front();
      running.pop_front();
      if (!p.dropped && !stream_ended) {
        if (p.status == exit_failure) {
          pm_message(
              "standard output ends before frame %llu: the frames from it on "
              "are not written",
              static_cast<unsigned long long>(p.frame));
          stream_ended = true;
        } else {
          put_out(p);
        }
        note_status(p.status);
      }
      close(p.image);
    }
  }

  // Waits for one frame's process to end, and notes its status.
  void wait_for_one() {
    int state = 0;
    const pid_t pid = pm_wait_frame_process(state);
    if (pid < 0) {
      // No process left to wait for: nothing is running after all.
      for (const frame_process& p : running) {
        if (p.image >= 0) {
          close(p.image);
        }
      }
      running.clear();
      return;
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
      frame_process& p = running[i];
      if (p.pid != pid || p.ended) {
        continue;
      }
      if (p.dropped && to_stream) {
        close(p.image);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (!to_stream) {
        note_status(status_of(p, state));
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        p.ended = true;
        p.status = status_of(p, state);
        if (p.status == exit_failure) {
          drop_after(p.frame);
        }
        put_out_ended();
      }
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
// own file, or to the file it waits in for standard output; it ends the
// process. A pipe's frame is in `from_pipe`; a regular file is opened
// afresh, its FRAME line at `frame_line` where known.
[[noreturn]] void convert_in_process(frames_run& run,
                                     std::uint64_t frame,
                                     int image,
                                     run_input* from_pipe,
                                     std::optional<std::uint64_t> frame_line) {
  pm_before_exit(nullptr);
  for (const frame_process& p : run.running) {
    if (p.image >= 0) {
      close(p.image);
    }
  }
  run.running.clear();
  pm_on_shared_output_failure(run.said);
  const std::string context = "frame " + std::to_string(frame);
  pm_set_message_context(context.c_str());
  std::string name;
  if (run.to_stream) {
    if (dup2(image, STDOUT_FILENO) < 0) {
      pm_fatal_errno("cannot write the frame's image", errno);
    }
    close(image);
    pm_output_waits_in(run.holding_folder.c_str());
  } else {
    name = numbered_file(run.decision.output, frame);
  }
  run_decision d = from_pipe != nullptr ? run.decision : run.asked;
  // The layout the files' sizes settled, where they did.
  d.layout = run.decision.layout;
  d.frame = frame;
  d.output = run.to_stream ? nullptr : name.c_str();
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
  int image = -1;
  if (run.to_stream) {
    image = unnamed_file(run.holding_folder.c_str());
    if (image < 0) {
      const int e = errno;
      pm_fatal(
          "frame %llu: cannot make a file in %s for its image to wait "
          "in: %s",
          static_cast<unsigned long long>(frame), run.holding_folder.c_str(),
          std::strerror(e));
    }
  }
  const pid_t pid = pm_start_frame_process();
  if (pid < 0) {
    pm_fatal_errno("cannot start a process for a frame", errno);
  }
  if (pid == 0) {
    convert_in_process(run, frame, image, from_pipe, frame_line);
  }
  frame_process started;
  started.pid = pid;
  started.frame = frame;
  started.image = image;
  run.running.push_back(started);
}

// Where the frames' images wait for standard output: $TMPDIR, or /tmp.
std::string holding_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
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
  frames_run run(asked, decision, image, path);
  run.said = new (shared) std::atomic<bool>(false);
  run.to_stream =
      decision.output == nullptr || std::strcmp(decision.output, "-") == 0;
  if (run.to_stream) {
    run.holding_folder = holding_folder();
    run.copying.resize(std::size_t{1} << 20);
    widen_pipe(STDOUT_FILENO);
  }
  const std::size_t jobs = static_cast<std::size_t>(
      decision.jobs > 0 ? decision.jobs : processor_count());
  const std::uint64_t first = decision.frame.value_or(0);
  const bool to_end = !decision.frame_last;
  const std::uint64_t last = decision.frame_last.value_or(UINT64_MAX);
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
  pm_take_frame_processes(jobs);
  pm_before_exit(frames_run::wait_before_exit, &run);
  // A frame that waits for a process to be free; none starts once the run
  // has stopped.
  const auto free_process = [&] {
    while (!run.stopped && run.running.size() >= jobs) {
      run.wait_for_one();
    }
    return !run.stopped;
  };
  std::string past_the_end;
  if (!read_from_pipe(input) && input.y4m) {
    // A Y4M file's FRAME lines are followed here as the frames are reached,
    // one read a frame, and each frame's process is told where its own
    // begins; a damaged tail fails only the frames it holds.
    std::uint64_t line = first_frame_line(input);
    std::uint64_t k = 0;
    for (;; ++k) {
      result<std::optional<std::uint64_t>> step =
          next_frame_line(input, decision, image, k, line, std::max(k, first));
      if (!step && to_end && k > first) {
        // Bytes after the last whole frame: the frames before stand.
        if (const std::optional<std::string> tail = ended_well(
                tail_without_frame(input, decision, image, k, line))) {
          pm_message("Warning: %s", tail->c_str());
          run.note_status(exit_image_incomplete);
          break;
        }
      }
      const std::optional<std::uint64_t> next = ended_well(std::move(step));
      if (!next) {
        if (!to_end || k <= first) {
          past_the_end =
              frame_past_the_end(input, std::max(k, first), k, decision, image);
        }
        break;
      }
      if (k >= first) {
        if (!free_process()) {
          break;
        }
        start_frame(run, k, nullptr, line);
      }
      if (k == last) {
        break;
      }
      line = *next;
    }
    close_input(input);
  } else if (!read_from_pipe(input)) {
    // Each frame's process opens the files itself and seeks its frame.
    const std::uint64_t held = ended_well(frames_held(input, decision, image));
    std::uint64_t end = to_end ? held - 1 : last;
    if (first >= held) {
      past_the_end = frame_past_the_end(input, first, held, decision, image);
    } else if (end >= held) {
      past_the_end = frame_past_the_end(input, held, held, decision, image);
      end = held - 1;
    }
    if (past_the_end.empty()) {
      hint_at_whole_frames(input, decision, watch);
    }
    for (std::uint64_t k = first; first < held && k <= end; ++k) {
      if (!free_process()) {
        break;
      }
      start_frame(run, k, nullptr, std::nullopt);
      if (k == UINT64_MAX) {
        break;
      }
    }
    close_input(input);
  } else {
    // A pipe: each frame read here, in turn, once a process is free for it.
    for (std::uint64_t k = first; k <= last; ++k) {
      if (!free_process()) {
        break;
      }
      if (ended_well(pipe_at_end(input))) {
        if (!to_end || k == first) {
          past_the_end = frame_past_the_end(input, k, k, decision, image);
        }
        break;
      }
      if (to_end && k > first) {
        if (const std::optional<std::string> tail = ended_well(
                tail_without_frame_in_pipe(input, decision, image, k))) {
          pm_message("Warning: %s", tail->c_str());
          run.note_status(exit_image_incomplete);
          break;
        }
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
