#include "lib/pipeline/band_workers.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace planejoin {

namespace {

// How long a side looks for work before it sleeps: a millisecond, more than
// reading and writing a band takes, so that the threads are awake for the
// next (waking them cost more than the conversion they then did); the
// first looks at once, then giving the processor up between looks.
constexpr auto look_before_sleep = std::chrono::milliseconds(1);
constexpr int quick_looks = 4096;

// Looks until `ready` says so or the time is up; whether it did.
template <typename Ready>
bool look_for(Ready ready) {
  for (int look = 0; look < quick_looks; ++look) {
    if (ready()) {
      return true;
    }
  }
  const auto until = std::chrono::steady_clock::now() + look_before_sleep;
  while (std::chrono::steady_clock::now() < until) {
    for (int look = 0; look < 64; ++look) {
      if (ready()) {
        return true;
      }
      std::this_thread::yield();
    }
  }
  return ready();
}

}  // namespace

band_workers::band_workers(int helpers) {
  helpers = std::clamp(helpers, 0, most);
  for (int i = 0; i < helpers; ++i) {
    helpers_[started_] = {this, started_};
    if (!threads_[started_].start(work_on, &helpers_[started_])) {
      break;
    }
    ++started_;
  }
}

band_workers::~band_workers() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(true);
  }
  posted_.notify_all();
  for (int i = 0; i < started_; ++i) {
    threads_[i].join();
  }
}

// Items are taken under the lock, so a band is never posted while a side
// is between finding an item and taking it, and a side that finishes an
// item has counted it before the caller can see the band done.
void band_workers::take_items(int worker) {
  std::unique_lock<std::mutex> hold(lock_);
  while (next_.load() < items_) {
    const int item = next_.load();
    next_.store(item + 1);
    void (*const work)(void*, int, int) = work_;
    void* const context = context_;
    hold.unlock();
    work(context, worker, item);
    hold.lock();
    if (done_.fetch_add(1) + 1 == items_ && caller_sleeps_.load()) {
      finished_.notify_one();
    }
  }
}

void band_workers::work_on(void* h) {
  const helper& self = *static_cast<const helper*>(h);
  band_workers& pool = *self.pool;
  std::uint32_t seen = 0;
  for (;;) {
    look_for(
        [&] { return pool.band_.load() != seen || pool.stopping_.load(); });
    {
      std::unique_lock<std::mutex> hold(pool.lock_);
      pool.sleeping_.fetch_add(1);
      while (pool.band_.load() == seen && !pool.stopping_.load()) {
        pool.posted_.wait(hold);
      }
      pool.sleeping_.fetch_sub(1);
      if (pool.stopping_.load()) {
        return;
      }
      seen = pool.band_.load();
    }
    pool.take_items(self.worker);
  }
}

void band_workers::post(void (*work)(void*, int, int),
                        void* context,
                        int items) {
  wait();
  if (started_ == 0) {
    for (int item = 0; item < items; ++item) {
      work(context, 0, item);
    }
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    work_ = work;
    context_ = context;
    items_ = items;
    next_.store(0);
    done_.store(0);
    band_.fetch_add(1);
  }
  if (sleeping_.load() > 0) {
    posted_.notify_all();
  }
}

void band_workers::wait() {
  if (started_ == 0 || done_.load() >= items_) {
    return;
  }
  look_for([&] { return done_.load() >= items_; });
  std::unique_lock<std::mutex> hold(lock_);
  caller_sleeps_.store(true);
  while (done_.load() < items_) {
    finished_.wait(hold);
  }
  caller_sleeps_.store(false);
}

}  // namespace planejoin
