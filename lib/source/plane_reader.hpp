#ifndef PLANEJOIN_LIB_SOURCE_PLANE_READER_HPP
#define PLANEJOIN_LIB_SOURCE_PLANE_READER_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "planejoin/error.hpp"

#include "lib/source/read_ahead.hpp"

namespace planejoin {

// What one plane file failed to deliver over a whole run. The conversion goes
// on regardless; the caller decides how to tell the user.
struct plane_shortfall {
  std::uint64_t bytes_needed = 0;   // bytes the image takes from this plane
  std::uint64_t bytes_missing = 0;  // of those, bytes the file did not give
  int read_error = 0;               // errno of the first failed read, or 0
  // Two-byte samples above the depth's largest value, each limited to it
  // as read, and every bit set in any sample read.
  std::uint64_t samples_over = 0;
  std::uint32_t bits_seen = 0;
  // One-byte samples: every bit set in the bytes at even and at odd
  // places of the first block read, where any was; two-byte samples read
  // as one show as bytes of one place that are all small.
  bool first_block_read = false;
  std::uint8_t first_even_bits = 0;
  std::uint8_t first_odd_bits = 0;
};

// One plane file, read in large blocks straight from the file into memory
// and handed out a unit at a time (a chroma row, or the two luma rows of a
// row pair), in place: no copy between the read and the conversion. Blocks
// are kept in a ring, read in turn into the one after the block handed out
// from (two blocks), or ahead by a read_ahead's thread into every block
// handed out from already (blocks_ahead).
//
// The file is read strictly forward and never past the image's extent. A
// unit the file cannot fill keeps the bytes it got, and past them what the
// previous unit held (the fill value where there was none), just as one
// fixed row read again and again would: a short plane repeats its last
// samples.
//
// Samples of 9 to 15 bits (two bytes each, least significant first) are
// limited to the depth's largest value as they are handed out, so what the
// conversion sees is always a sample of that depth; the shortfall counts
// them. Samples that hold their value in the high bits (p010) are shifted
// down to it as they are handed out.
class plane_reader final : public block_ring {
 public:
  // `units` units of `unit` bytes are handed out; the plane's extent is
  // `extent` bytes, all but the last unit whole (the last takes what is
  // left: one luma row of an odd last row pair). The file is read in blocks
  // of about `block_bytes` (whole units, at least one). Samples have
  // `sample_bits` bits (8 to 16), in the high bits of two bytes where
  // `high_bits` says so; `fill` is the sample (as handed out) of a unit
  // that the file gives nothing of. A reader to be read ahead has a ring
  // of `blocks_ahead` blocks, one read in turn two. The first block's
  // bytes are kept aside (first_bytes()).
  plane_reader(std::size_t unit,
               std::uint64_t units,
               std::uint64_t extent,
               std::uint16_t fill,
               std::size_t block_bytes,
               std::int32_t sample_bits = 8,
               bool high_bits = false,
               int blocks = blocks_in_turn);
  ~plane_reader();

  // The reader's storage, before its first next().
  status reserve();

  static constexpr int blocks_in_turn = 2;
  // Enough for the conversion to go on through half the ring while the
  // thread, woken once for that half, reads the other: woken twice as
  // often (four blocks), the thread was made to share the conversion's
  // processor on a virtual machine and slowed a run into a file by half.
  static constexpr int blocks_ahead = 8;

  // The bytes of storage such a reader asks for.
  static std::uint64_t storage(std::size_t unit,
                               std::uint64_t units,
                               std::size_t block_bytes,
                               int blocks = blocks_in_turn);
  plane_reader(const plane_reader&) = delete;
  plane_reader& operator=(const plane_reader&) = delete;

  // The next unit of the plane, valid until the next call.
  const std::uint8_t* next(std::FILE* plane);

  // From now on the blocks of `readers` are read from their `planes` (the
  // streams every later next() names) by the thread of `ahead`, which must
  // be running and outlive the reading; before their first next(). Each
  // reader's ring must be of blocks_ahead blocks.
  static void read_ahead_with(read_ahead& ahead,
                              plane_reader* const readers[],
                              std::FILE* const planes[],
                              int count);

  const plane_shortfall& shortfall() const { return shortfall_; }

  // From the first unit again, for the same plane of another frame (from
  // the streams later next() calls name), in the storage it has: as a new
  // reader would, without asking for memory anew. Not for a reader read
  // ahead.
  void restart();

  // The plane's first bytes as the file gave them, before any sample was
  // shifted (and before any was limited, but where the first block stays):
  // the first block read (at most 64 KiB of it) where it stays, else four
  // units or 8 KiB of it, whichever is more, kept aside. What the rules that
  // tell one form of planes from another look at: enough rows to compare, and
  // few pages of memory to touch (each a page fault, which a small image's
  // conversion feels).
  std::span<const std::uint8_t> first_bytes() const {
    return {kept_, kept_count_};
  }
  static std::size_t kept_bytes(std::uint64_t unit, std::uint64_t block) {
    const std::uint64_t least = 8 * 1024;
    const std::uint64_t most = 64 * 1024;
    const std::uint64_t units = unit <= most / 4 ? 4 * unit : most;
    return static_cast<std::size_t>(
        std::min(block, std::min(most, std::max(least, units))));
  }

  // The last unit handed out, as handed out, until the reader goes.
  std::span<const std::uint8_t> last_unit() const {
    return {last_, last_ != nullptr ? last_count_ : 0};
  }

 private:
  void read_block_ahead(int block) override {
    read_block(ring_[block], ahead_plane_);
  }
  std::atomic<bool>& block_read(int block) override {
    return ring_[block].read;
  }

  // A block and what its one read gave: set by whoever reads it, seen by
  // the handing out once `read` says so.
  struct block {
    std::uint8_t* bytes = nullptr;
    std::size_t got = 0;
    int error = 0;  // errno of a read that failed, or 0
    std::atomic<bool> read{false};
  };

  void read_block(block& b, std::FILE* plane);
  void move_to_next_block(std::FILE* plane);
  void hold_last_unit();
  void note_first_block(const std::uint8_t* bytes, std::size_t count);
  void keep_first_block(const block& b);
  void normalise(std::uint8_t* samples, std::size_t bytes);
  void limit(std::uint8_t* samples, std::size_t count);
  void shift_down(std::uint8_t* samples, std::size_t count);

  std::size_t unit_;
  std::uint16_t fill_;
  std::int32_t sample_bits_;
  bool high_bits_;
  std::uint64_t extent_;
  std::uint64_t unread_;    // bytes of the extent not read yet
  std::uint64_t unhanded_;  // bytes of the extent not handed out yet
  std::size_t capacity_;
  block ring_[blocks_ahead];
  int blocks_;
  int current_ = -1;  // the block units are handed out from, once one is
  std::uint64_t units_;
  std::uint8_t* held_ =
      nullptr;            // the last unit, once its block can no longer hold it
  std::size_t next_ = 0;  // block offset of the first byte not handed out
  std::size_t end_ = 0;   // block offset past the last byte read
  const std::uint8_t* last_ = nullptr;  // the last unit handed out
  std::size_t last_count_ = 0;          // the bytes of it in the extent
  read_ahead* ahead_ = nullptr;
  std::FILE* ahead_plane_ = nullptr;
  plane_shortfall shortfall_;
  // The first block's bytes, as read: a copy, or the first block itself
  // where it stays.
  bool first_stays_;
  std::uint8_t* kept_ = nullptr;
  std::size_t kept_count_ = 0;
  bool kept_first_ = false;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_PLANE_READER_HPP
