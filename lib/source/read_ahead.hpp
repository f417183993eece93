#ifndef PLANEJOIN_LIB_SOURCE_READ_AHEAD_HPP
#define PLANEJOIN_LIB_SOURCE_READ_AHEAD_HPP

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/worker_thread.hpp"

namespace planejoin {

// What the thread reads for: a ring of blocks, each with a flag that says
// its read is done, read one block at a time.
class block_ring {
 public:
  // Reads block `block` of the ring, in the ring's own way, and sets
  // nothing: the thread sets the block's flag once it returns.
  virtual void read_block_ahead(int block) = 0;
  // The flag of block `block`.
  virtual std::atomic<bool>& block_read(int block) = 0;
  // Set while a side reads one of the ring's blocks.
  std::atomic<bool> being_read{false};

 protected:
  ~block_ring() = default;
};

// Reads the plane files' blocks on a thread of their own, ahead of the
// conversion that hands them out: copying the next blocks out of the
// system's cache and converting the last go on side by side, where in turn
// the conversion would wait for every read. Blocks are read in the order
// they are asked for, by the same reader code, so each file is read
// strictly forward as before; what a read gives or fails with reaches the
// conversion with the block.
//
// Whichever side is free takes the next block to read: the conversion,
// where the block it needs is not read yet, reads the oldest one asked for
// itself, so it never waits longer than it would have taken to read in
// turn, and a thread slowed by a processor it shares gives what it can.
// A reader's blocks are read one at a time: a side takes a request only
// when nobody is reading for its reader. The thread sleeps when nothing is
// asked for and is woken once half the rings are, or the conversion waits; the
// conversion waits for a block being read by spinning a little, then asleep.
class read_ahead {
 public:
  read_ahead() = default;
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;
  // Lets the blocks asked for be read, then ends the thread.
  ~read_ahead();

  // Starts the thread; false where there is none to have, and the readers
  // then read in turn.
  bool start();

  // Has block `block` of `reader` read after those asked for before.
  void ask(block_ring& reader, int block);
  // Returns once that block is read.
  void wait(block_ring& reader, int block);

 private:
  static void work(void* self);
  // Takes the oldest request not taken yet and reads it: `none` where
  // there is none, `busy` where the other side reads for its reader.
  enum class taking { read, none, busy };
  taking read_next();
  void wake_sleepers();
  void wake_thread();

  struct request {
    block_ring* reader;
    int block;
  };
  // Three readers' rings are the most ever asked for at once.
  static constexpr std::uint32_t most_asked = 24;

  request queue_[most_asked] = {};
  std::uint32_t asked_here_ = 0;         // the conversion's own count
  std::atomic<std::uint32_t> asked_{0};  // requests made
  std::atomic<std::uint32_t> taken_{0};  // requests taken to be read
  std::atomic<bool> stopping_{false};
  std::uint32_t wake_at_ = 0;  // requests not taken that wake the thread
  // Who sleeps: the thread, or the conversion waiting for a block's flag.
  std::atomic<bool> thread_sleeps_{false};
  std::atomic<const std::atomic<bool>*> awaited_{nullptr};
  std::mutex sleep_lock_;
  std::condition_variable woken_;
  worker_thread thread_;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_READ_AHEAD_HPP
