#ifndef PLANEJOIN_APP_RUN_END_HPP
#define PLANEJOIN_APP_RUN_END_HPP

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string_view>

#include "app/messages.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// How a run ends: the exit statuses, the one way out, and the fatal
// errors that take it.

inline constexpr int exit_image_written = 0;
inline constexpr int exit_failure = 1;  // usage, open, memory or write failure
inline constexpr int exit_image_incomplete = 2;  // a plane file came short

// Ends the process with `status`: the one way every run ends.
[[noreturn]] void pm_exit(int status);

// A file that a run ending with exit_failure, or stopped by SIGINT,
// SIGTERM or SIGHUP, removes first; null for none.
void pm_remove_on_failure(const char* path);

// For a run that writes several temporary files at once, from several
// threads: room for `slots` of them, each set or cleared (null) by
// pm_remove_on_failure(slot, path), and the stop signals taken for the
// rest of the run.
void pm_take_removal_slots(std::size_t slots);
void pm_remove_on_failure(std::size_t slot, const char* path);

// Runs `hook` with `context` before the process ends through pm_exit (and
// pm_fatal); a null hook for none.
void pm_before_exit(void (*hook)(void* context), void* context = nullptr);

// The processes a run of many frames starts end with it: a stop signal
// that ends the run (SIGINT, SIGTERM, SIGHUP or SIGPIPE) first ends each
// of them with SIGTERM (which removes its temporary file) and waits for
// them, so none publishes an image once the run's status is known; the run
// then ends by the signal, as it would have. Takes the signals, with room
// for `most` processes at once.
void pm_take_frame_processes(std::size_t most);

// Forks a frame's process: the parent gets its pid (or -1 with errno set),
// the process one the run ends, with no moment between for a signal to
// miss it. The new process gets 0, the signals as the run found them
// (SIGTERM not ignored), and where the system can, SIGTERM should the run
// end without a word (SIGKILL); where the run has ended already, it ends.
pid_t pm_start_frame_process();

// Waits for one of the frames' processes to end: its pid, with its wait
// status in `state`, no longer one to end; -1 where none is left.
pid_t pm_wait_frame_process(int& state);

// pm_message, then the run ends with exit_failure.
[[noreturn]] void pm_fatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// pm_fatal with "<what>: <system error text>"; an errnum of 0 (a failure
// the system did not explain) reads as an input/output error.
[[noreturn]] void pm_fatal_errno(const char* what, int errnum);

// An output failure that no other file in the same folder could escape
// either: no space, a quota, a read-only file system, a file-size limit, a
// folder that is missing or not one, or not writable.
bool pm_shared_output_failure(int errnum);

// Where a run of many frames has asked for it (in a frame's process), an
// output failure that every later frame would meet ends the process with
// exit_shared_output_failure, for the run to start no more frames. The
// first frame of the run to meet one says so for them all (`said`, shared
// by the frames' processes, is set by it), the others quietly. Null for
// the message and status 1 it always is.
void pm_on_shared_output_failure(std::atomic<bool>* said);
inline constexpr int exit_shared_output_failure = 64;

// A frame's image goes into a file of no name in `folder` (for the run to
// copy it to standard output in its turn): an output failure names the
// folder. Null for none.
void pm_output_waits_in(const char* folder);

// The output failed with `errnum`: `format`'s message and status 1, or the
// end above.
[[noreturn]] void pm_fatal_output(int errnum, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A failure the library handed back, said, then the end of the run with
// exit_failure; an output failure as pm_fatal_output ends it.
[[noreturn]] void pm_fatal_failure(const error& failure);

// What the library says on the way goes to standard error as the
// program's messages, and the temporary file it writes an image into is
// removed where a signal stops the run.
class program_observer final : public observer {
 public:
  void say(std::string_view line) override;
  void temporary_file(const char* path) override;
};

}  // namespace planejoin

#endif  // PLANEJOIN_APP_RUN_END_HPP
