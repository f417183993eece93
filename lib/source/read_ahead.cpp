#include "lib/source/read_ahead.hpp"

#include <thread>

namespace planejoin {

// How a side falls asleep and is woken: it says so (thread_sleeps_ or
// awaited_) and then looks again, under the lock; the other side changes
// what it waits for and then looks whether it sleeps. Both in one total
// order (sequentially consistent atomics), so one of them sees the other:
// no wake-up is lost, and one that finds no sleeper costs no system call.

read_ahead::~read_ahead() {
  stopping_.store(true);
  wake_thread();
  thread_.join();
}

bool read_ahead::start() {
  return thread_.start(work, this);
}

void read_ahead::wake_sleepers() {
  // Taken and given back: a sleeper is either still to look or waiting.
  { const std::lock_guard<std::mutex> hold(sleep_lock_); }
  woken_.notify_all();
}

void read_ahead::wake_thread() {
  if (thread_sleeps_.load()) {
    wake_sleepers();
  }
}

void read_ahead::ask(block_ring& reader, int block) {
  reader.block_read(block).store(false, std::memory_order_relaxed);
  queue_[asked_here_ % most_asked] = {&reader, block};
  ++asked_here_;
  asked_.store(asked_here_);
  // The first requests fill every ring: half of them wakes the thread.
  if (asked_here_ <= most_asked) {
    wake_at_ = (asked_here_ + 1) / 2;
  }
  if (asked_here_ - taken_.load() >= wake_at_) {
    wake_thread();
  }
}

read_ahead::taking read_ahead::read_next() {
  for (;;) {
    const std::uint32_t taken = taken_.load();
    if (taken == asked_.load()) {
      return taking::none;
    }
    const request r = queue_[taken % most_asked];
    block_ring& reader = *r.reader;
    // Whoever holds the reader's flag alone may take its next request; the
    // other side may have taken this one meanwhile, so it is taken by a
    // swap of the count that still finds it the oldest.
    if (reader.being_read.exchange(true)) {
      return taking::busy;
    }
    std::uint32_t expected = taken;
    if (!taken_.compare_exchange_strong(expected, taken + 1)) {
      reader.being_read.store(false);
      continue;
    }
    reader.read_block_ahead(r.block);
    reader.being_read.store(false);
    std::atomic<bool>& read = reader.block_read(r.block);
    read.store(true);
    if (awaited_.load() == &read) {
      wake_sleepers();
    }
    return taking::read;
  }
}

void read_ahead::wait(block_ring& reader, int block) {
  const std::atomic<bool>& read = reader.block_read(block);
  // Blocks asked for before it, or the block itself, while the thread is
  // busy with another.
  while (!read.load()) {
    if (read_next() == taking::read) {
      continue;
    }
    // The thread is reading it: a block takes some microseconds. Each look
    // gives the processor up, for the thread, should the two share it.
    for (int look = 0; look < 200 && !read.load(); ++look) {
      std::this_thread::yield();
    }
    if (read.load()) {
      return;
    }
    std::unique_lock<std::mutex> hold(sleep_lock_);
    awaited_.store(&read);
    while (!read.load()) {
      woken_.wait(hold);
    }
    awaited_.store(nullptr);
  }
}

void read_ahead::work(void* self) {
  read_ahead& a = *static_cast<read_ahead*>(self);
  for (;;) {
    const taking took = a.read_next();
    if (took == taking::read) {
      continue;
    }
    if (took == taking::busy) {
      // The conversion reads for the oldest request's reader: it may be
      // waiting for this processor.
      std::this_thread::yield();
      continue;
    }
    std::unique_lock<std::mutex> hold(a.sleep_lock_);
    a.thread_sleeps_.store(true);
    while (a.taken_.load() == a.asked_.load() && !a.stopping_.load()) {
      a.woken_.wait(hold);
    }
    a.thread_sleeps_.store(false);
    if (a.taken_.load() == a.asked_.load() && a.stopping_.load()) {
      return;  // every block asked for is read, and no more will be
    }
  }
}

}  // namespace planejoin
