#include "app/run_end.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/process_ties.hpp"

namespace planejoin {

namespace {

// The temporary files a failure removes, where a signal handler can read
// them (no allocation, no locks): one, or a slot for each file a run
// writes at once (pm_take_removal_slots).
constexpr std::size_t path_room = 4096;
char first_removal_path[1][path_room];
char (*removal_paths)[path_room] = first_removal_path;
std::size_t removal_slots = 1;
bool slots_taken = false;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[std::size(stop_signals)];

void remove_temporaries() {
  for (std::size_t i = 0; i < removal_slots; ++i) {
    if (removal_paths[i][0] != '\0') {
      unlink(removal_paths[i]);
    }
  }
}

extern "C" void remove_and_stop(int signal_number) {
  remove_temporaries();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// A signal the run was started with ignored (nohup) stays ignored.
void take_stop_signals() {
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    sigaction(stop_signals[i], nullptr, &before[i]);
    if (before[i].sa_handler != SIG_IGN) {
      std::signal(stop_signals[i], remove_and_stop);
    }
  }
}

void keep_removal_path(std::size_t slot, const char* path) {
  if (path == nullptr) {
    removal_paths[slot][0] = '\0';
    return;
  }
  if (std::strlen(path) >= path_room) {
    pm_fatal("the name %s is too long", path);
  }
  std::memcpy(removal_paths[slot], path, std::strlen(path) + 1);
}

// A run of many frames: the processes it started and has not waited for,
// where the signal handler below can read them; changed only with the
// signals that run it held off.
constexpr int frame_run_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction frame_run_before[std::size(frame_run_signals)];
std::unique_ptr<pid_t[]> frame_pids;
std::size_t frame_pid_room = 0;
volatile std::size_t frame_pid_count = 0;
sigset_t frame_run_set;

extern "C" void end_frames_and_stop(int signal_number) {
  const std::size_t count = frame_pid_count;
  for (std::size_t i = 0; i < count; ++i) {
    kill(frame_pids[i], SIGTERM);
    kill(frame_pids[i], SIGCONT);  // a stopped one, to take it
  }
  // None publishes its image once the run has ended.
  for (std::size_t i = 0; i < count; ++i) {
    while (waitpid(frame_pids[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The stop signals held off, and let through again.
sigset_t hold_frame_signals() {
  sigset_t before_hold;
  sigprocmask(SIG_BLOCK, &frame_run_set, &before_hold);
  return before_hold;
}
void release_frame_signals(const sigset_t& before_hold) {
  sigprocmask(SIG_SETMASK, &before_hold, nullptr);
}

void (*exit_hook)(void*) = nullptr;
void* exit_hook_context = nullptr;

}  // namespace

void pm_before_exit(void (*hook)(void*), void* context) {
  exit_hook = hook;
  exit_hook_context = context;
}

void pm_take_frame_processes(std::size_t most) {
  frame_pids = std::make_unique<pid_t[]>(most);
  frame_pid_room = most;
  frame_pid_count = 0;
  sigemptyset(&frame_run_set);
  for (const int s : frame_run_signals) {
    sigaddset(&frame_run_set, s);
  }
  struct sigaction stop = {};
  stop.sa_handler = end_frames_and_stop;
  stop.sa_mask = frame_run_set;  // one of them ends the run, alone
  for (std::size_t i = 0; i < std::size(frame_run_signals); ++i) {
    sigaction(frame_run_signals[i], nullptr, &frame_run_before[i]);
    // A signal the run was started with ignored (nohup) stays ignored.
    if (frame_run_before[i].sa_handler != SIG_IGN) {
      sigaction(frame_run_signals[i], &stop, nullptr);
    }
  }
}

pid_t pm_start_frame_process() {
  const pid_t parent = getpid();
  const sigset_t before_hold = hold_frame_signals();
  if (frame_pid_count >= frame_pid_room) {
    release_frame_signals(before_hold);
    errno = EAGAIN;
    return -1;
  }
  const pid_t pid = fork();
  if (pid > 0) {
    frame_pids[frame_pid_count] = pid;
    frame_pid_count = frame_pid_count + 1;
  }
  if (pid != 0) {
    release_frame_signals(before_hold);
    return pid;
  }
  // The frame's own process: the signals as the run found them, but for
  // SIGTERM, which the run ends it by.
  frame_pid_count = 0;
  for (std::size_t i = 0; i < std::size(frame_run_signals); ++i) {
    struct sigaction as_found = frame_run_before[i];
    if (frame_run_signals[i] == SIGTERM && as_found.sa_handler == SIG_IGN) {
      as_found.sa_handler = SIG_DFL;
    }
    sigaction(frame_run_signals[i], &as_found, nullptr);
  }
  if (!end_with_parent(parent)) {
    _exit(exit_failure);  // the run is over: nothing is published after it
  }
  release_frame_signals(before_hold);
  return 0;
}

pid_t pm_wait_frame_process(int& state) {
  // Which one ended, left to reap until it is off the list, so that the
  // signal handler never signals a process of that number that is not
  // the run's.
  siginfo_t ended = {};
  for (;;) {
    if (waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) == 0) {
      break;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
  const pid_t pid = ended.si_pid;
  const sigset_t before_hold = hold_frame_signals();
  while (waitpid(pid, &state, 0) < 0 && errno == EINTR) {
  }
  const std::size_t count = frame_pid_count;
  for (std::size_t i = 0; i < count; ++i) {
    if (frame_pids[i] == pid) {
      frame_pids[i] = frame_pids[count - 1];
      frame_pid_count = count - 1;
      break;
    }
  }
  release_frame_signals(before_hold);
  return pid;
}

void pm_remove_on_failure(const char* path) {
  if (slots_taken) {
    pm_remove_on_failure(0, path);
    return;
  }
  const bool was_set = removal_paths[0][0] != '\0';
  keep_removal_path(0, path);
  if (path == nullptr && was_set) {
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      sigaction(stop_signals[i], &before[i], nullptr);
    }
  } else if (path != nullptr && !was_set) {
    take_stop_signals();
  }
}

void pm_take_removal_slots(std::size_t slots) {
  removal_paths = new char[slots][path_room]();
  removal_slots = slots;
  slots_taken = true;
  take_stop_signals();
}

void pm_remove_on_failure(std::size_t slot, const char* path) {
  keep_removal_path(slot, path);
}

void pm_exit(int status) {
  if (exit_hook != nullptr) {
    void (*const hook)(void*) = exit_hook;
    exit_hook = nullptr;  // once, even where the hook itself fails
    hook(exit_hook_context);
  }
  // A failure (status 1, or a frame's quiet end of a shared one) leaves no
  // temporary file behind.
  const bool failed =
      status != exit_image_written && status != exit_image_incomplete;
  if (failed) {
    remove_temporaries();
  }
  std::exit(status);
}

void pm_fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  pm_vmessage(format, arguments);
  va_end(arguments);
  pm_exit(exit_failure);
}

void pm_fatal_errno(const char* what, int errnum) {
  pm_fatal("%s: %s", what, std::strerror(errnum != 0 ? errnum : EIO));
}

namespace {

constexpr int shared_output_errors[] = {ENOSPC, EDQUOT,  EROFS, EFBIG,
                                        ENOENT, ENOTDIR, EACCES};
std::atomic<bool>* shared_failure_said = nullptr;
const char* output_waits_in = nullptr;

}  // namespace

bool pm_shared_output_failure(int errnum) {
  for (const int e : shared_output_errors) {
    if (e == errnum) {
      return true;
    }
  }
  return false;
}

void pm_on_shared_output_failure(std::atomic<bool>* said) {
  shared_failure_said = said;
}

void pm_output_waits_in(const char* folder) {
  output_waits_in = folder;
}

void pm_fatal_output(int errnum, const char* format, ...) {
  const bool shared =
      shared_failure_said != nullptr && pm_shared_output_failure(errnum);
  if (shared && shared_failure_said->exchange(true)) {
    pm_exit(exit_shared_output_failure);  // another frame has said it
  }
  char text[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (output_waits_in != nullptr) {
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used,
                  " (in %s, where the frame waits its turn for standard "
                  "output)",
                  output_waits_in);
  }
  if (shared) {
    pm_message(
        "%s; no later frame could be written either, so the run "
        "stops (the frames written are kept)",
        text);
    pm_exit(exit_shared_output_failure);
  }
  pm_message("%s", text);
  pm_exit(exit_failure);
}

void pm_fatal_failure(const error& failure) {
  if (failure.kind() == failure_kind::output && failure.system_error() != 0 &&
      failure.lines().size() == 1) {
    pm_fatal_output(failure.system_error(), "%s",
                    failure.lines().front().text.c_str());
  }
  pm_say_failure(failure);
  pm_exit(exit_failure);
}

void program_observer::say(std::string_view line) {
  pm_message("%.*s", static_cast<int>(line.size()), line.data());
}

void program_observer::temporary_file(const char* path) {
  pm_remove_on_failure(path);
}

}  // namespace planejoin
