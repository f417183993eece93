// A POSIX thread with a small stack (the work reads files: a few pages of
// stack at most), so that a run under an address-space limit still gets
// it, and with every signal blocked, so that an interrupt or a hang-up is
// handled where the run's clean-up expects it.

#include <pthread.h>
#include <signal.h>

#include <cstddef>

#include "platform/worker_thread.hpp"

namespace planejoin {

static_assert(sizeof(unsigned long) >= sizeof(pthread_t),
              "a thread's handle fits the room kept for it");

namespace {

#if defined(PLANEJOIN_SANITIZED)
constexpr std::size_t stack_bytes = std::size_t{1} << 20;  // checks' frames
#else
constexpr std::size_t stack_bytes = std::size_t{256} << 10;
#endif

}  // namespace

struct worker_thread_entry {
  static void* run(void* thread) {
    const auto* t = static_cast<const worker_thread*>(thread);
    t->work_(t->context_);
    return nullptr;
  }
};

bool worker_thread::start(void (*work)(void*), void* context) {
  if (running_) {
    return false;
  }
  work_ = work;
  context_ = context;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  bool started = false;
  if (pthread_attr_setstacksize(&attributes, stack_bytes) == 0) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // The new thread inherits the mask in force when it is made.
    if (pthread_sigmask(SIG_SETMASK, &all, &before) == 0) {
      pthread_t thread;
      started = pthread_create(&thread, &attributes, worker_thread_entry::run,
                               this) == 0;
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      if (started) {
        handle_ = static_cast<unsigned long>(thread);
      }
    }
  }
  pthread_attr_destroy(&attributes);
  running_ = started;
  return started;
}

void worker_thread::join() {
  if (running_) {
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    running_ = false;
  }
}

}  // namespace planejoin
