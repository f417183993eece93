#include "app/run_end.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace planejoin {

namespace {

// Where a signal handler can read it: no allocation, no locks.
char removal_path[4096];

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[std::size(stop_signals)];

extern "C" void remove_and_stop(int signal_number) {
  if (removal_path[0] != '\0') {
    unlink(removal_path);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void (*exit_hook)(void*) = nullptr;
void* exit_hook_context = nullptr;

}  // namespace

void pm_before_exit(void (*hook)(void*), void* context) {
  exit_hook = hook;
  exit_hook_context = context;
}

void pm_hold_stop_signals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal_number : stop_signals) {
    sigaddset(&stops, signal_number);
  }
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

void pm_release_stop_signals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal_number : stop_signals) {
    sigaddset(&stops, signal_number);
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void pm_remove_on_failure(const char* path) {
  if (path != nullptr && std::strlen(path) >= sizeof removal_path) {
    pm_fatal("the name %s is too long", path);
  }
  const bool was_set = removal_path[0] != '\0';
  if (path == nullptr) {
    removal_path[0] = '\0';
    if (was_set) {
      for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        sigaction(stop_signals[i], &before[i], nullptr);
      }
    }
    return;
  }
  std::memcpy(removal_path, path, std::strlen(path) + 1);
  if (!was_set) {
    // A signal the run was started with ignored (nohup) stays ignored.
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      sigaction(stop_signals[i], nullptr, &before[i]);
      if (before[i].sa_handler != SIG_IGN) {
        std::signal(stop_signals[i], remove_and_stop);
      }
    }
  }
  pm_release_stop_signals();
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
  if (failed && removal_path[0] != '\0') {
    unlink(removal_path);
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
