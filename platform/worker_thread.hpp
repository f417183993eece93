#ifndef PLANEJOIN_PLATFORM_WORKER_THREAD_HPP
#define PLANEJOIN_PLATFORM_WORKER_THREAD_HPP

namespace planejoin {

// A second thread for one piece of work, where the system gives one: the
// caller does the work itself where it does not (a build without threads,
// a system that refuses one), so nothing depends on it but speed. The
// thread has a small stack and takes no signals: those stay the main
// thread's.
class worker_thread {
 public:
  worker_thread() = default;
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;
  // Waits for the work to end.
  ~worker_thread() { join(); }

  // Runs work(context) on the new thread; false where there is none.
  bool start(void (*work)(void*), void* context);
  // Waits for the work to end; nothing where none was started.
  void join();

 private:
  void (*work_)(void*) = nullptr;
  void* context_ = nullptr;
  unsigned long handle_ = 0;
  bool running_ = false;

  friend struct worker_thread_entry;
};

}  // namespace planejoin

#endif  // PLANEJOIN_PLATFORM_WORKER_THREAD_HPP
