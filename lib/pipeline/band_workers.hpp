#ifndef PLANEJOIN_LIB_PIPELINE_BAND_WORKERS_HPP
#define PLANEJOIN_LIB_PIPELINE_BAND_WORKERS_HPP

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/worker_thread.hpp"

namespace planejoin {

// Threads that share the items of a band of rows: each takes the next
// item not taken until none is left, while the caller reads the next band
// and writes the last; where the system gives no thread, the caller does
// the items itself as it posts them. Each item is the same work whoever
// does it, into storage of its own, so the image is the same however many
// threads there are. Between bands the threads look for work a while,
// then sleep.
class band_workers {
 public:
  static constexpr int most = 16;

  // Up to `helpers` threads beside the caller.
  explicit band_workers(int helpers);
  ~band_workers();
  band_workers(const band_workers&) = delete;
  band_workers& operator=(const band_workers&) = delete;

  // work(context, worker, item) for each item from 0 to items - 1, on the
  // threads; once the band posted before is done (wait()).
  void post(void (*work)(void* context, int worker, int item),
            void* context,
            int items);
  // Returns once every item posted is done.
  void wait();

 private:
  struct helper {
    band_workers* pool;
    int worker;
  };
  static void work_on(void* helper);
  // Takes items until none is left.
  void take_items(int worker);

  void (*work_)(void*, int, int) = nullptr;
  void* context_ = nullptr;
  int items_ = 0;
  std::atomic<int> next_{0};
  std::atomic<int> done_{0};
  std::atomic<std::uint32_t> band_{0};  // counts the bands posted
  std::atomic<bool> stopping_{false};
  std::atomic<int> sleeping_{0};
  std::atomic<bool> caller_sleeps_{false};
  std::mutex lock_;
  std::condition_variable posted_;
  std::condition_variable finished_;
  helper helpers_[most] = {};
  worker_thread threads_[most];
  int started_ = 0;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_BAND_WORKERS_HPP
