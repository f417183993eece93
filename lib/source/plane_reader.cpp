#include "lib/source/plane_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "lib/form/plane_format.hpp"
#include "lib/source/read_ahead.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

// Whole units in a block: as many as fit (at least one, never more than
// the extent), so every full block read ends on a unit.
std::uint64_t units_per_block(std::size_t unit,
                              std::uint64_t units,
                              std::size_t block_bytes) {
  const std::uint64_t fit = unit == 0 ? 1 : block_bytes / unit;
  return std::min(std::max<std::uint64_t>(fit, 1), units);
}

}  // namespace

std::uint64_t plane_reader::storage(std::size_t unit,
                                    std::uint64_t units,
                                    std::size_t block_bytes,
                                    int blocks) {
  const std::uint64_t block = units_per_block(unit, units, block_bytes) * unit;
  // A plane of no units (an image of no rows) needs no storage at all.
  const std::uint64_t held = units > 0 ? unit : 0;
  return static_cast<std::uint64_t>(blocks) * block + held;
}

plane_reader::plane_reader(std::size_t unit,
                           std::uint64_t units,
                           std::uint64_t extent,
                           std::uint16_t fill,
                           std::size_t block_bytes,
                           std::int32_t sample_bits,
                           bool high_bits,
                           int blocks)
    : unit_(unit),
      fill_(fill),
      sample_bits_(sample_bits),
      high_bits_(high_bits),
      extent_(extent),
      unread_(extent),
      unhanded_(extent),
      capacity_(static_cast<std::size_t>(
          units_per_block(unit, units, block_bytes) * unit)),
      blocks_(blocks == blocks_ahead ? blocks_ahead : blocks_in_turn),
      units_(units),
      // Read in turn into two blocks, a plane of two blocks or less never
      // reads over its first; samples are handed out as read but for those
      // above their depth (a run whose image is incomplete, which no rule
      // then looks at) and those in the high bits, shifted down.
      first_stays_(blocks_ == blocks_in_turn && extent <= 2 * capacity_ &&
                   !high_bits) {}

status plane_reader::reserve() {
  for (int k = 0; k < blocks_; ++k) {
    PLANEJOIN_TRY(allocate_into(ring_[k].bytes, capacity_, 1));
  }
  // A few pages, not counted in storage(): every page more is a fault that
  // a small image's conversion feels, and none is needed where the first
  // block stays.
  if (!first_stays_) {
    PLANEJOIN_TRY(allocate_into(kept_, kept_bytes(unit_, capacity_), 1));
  }
  return allocate_into(held_, units_ > 0 ? unit_ : 0, 1);
}

void plane_reader::restart() {
  unread_ = unhanded_ = extent_;
  current_ = -1;
  next_ = end_ = 0;
  last_ = nullptr;
  shortfall_ = {};
  for (block& b : ring_) {
    b.got = 0;
    b.error = 0;
  }
}

plane_reader::~plane_reader() {
  for (block& b : ring_) {
    pm_free(b.bytes);
  }
  pm_free(held_);
  if (!first_stays_) {
    pm_free(kept_);
  }
}

void plane_reader::read_ahead_with(read_ahead& ahead,
                                   plane_reader* const readers[],
                                   std::FILE* const planes[],
                                   int count) {
  for (int r = 0; r < count; ++r) {
    plane_reader& reader = *readers[r];
    if (reader.current_ >= 0 || reader.blocks_ != blocks_ahead) {
      internal_fault("a plane reader cannot be read ahead");
    }
    reader.ahead_ = &ahead;
    reader.ahead_plane_ = planes[r];
  }
  // Every reader's first block before any second: the first row pair
  // needs them all.
  for (int k = 0; k < blocks_ahead; ++k) {
    for (int r = 0; r < count; ++r) {
      ahead.ask(*readers[r], k);
    }
  }
}

// One read of what is left of the extent, at most a block: on the
// read_ahead's thread, or in turn.
void plane_reader::read_block(block& b, std::FILE* plane) {
  std::size_t want = capacity_;
  if (want > unread_) {
    want = static_cast<std::size_t>(unread_);
  }
  b.got = 0;
  b.error = 0;
  if (want == 0) {
    return;
  }
  errno = 0;
  b.got = std::fread(b.bytes, 1, want, plane);
  unread_ -= b.got;
  if (b.got < want && std::ferror(plane)) {
    b.error = errno != 0 ? errno : EIO;
  }
}

// The previous unit into held_, where it is not already (the fill value
// where there was none): the bytes of a unit the file cannot fill.
void plane_reader::hold_last_unit() {
  if (last_ == nullptr) {
    const auto width = static_cast<std::size_t>(sample_bytes(sample_bits_));
    for (std::size_t i = 0; i < unit_; ++i) {
      held_[i] = static_cast<std::uint8_t>(fill_ >> (8 * (i % width)));
    }
  } else if (last_ != held_) {
    std::memcpy(held_, last_, unit_);
  }
  last_ = held_;
}

// Units go on from the next block of the ring, once it is read; read
// ahead, the one they came from is then read again. Where the new block cannot
// give a whole unit, the previous one moves aside first, before its block is
// read over.
void plane_reader::move_to_next_block(std::FILE* plane) {
  const int following = current_ < 0 ? 0 : (current_ + 1) % blocks_;
  block& b = ring_[following];
  if (ahead_ != nullptr) {
    ahead_->wait(*this, following);
  } else {
    read_block(b, plane);
  }
  if (b.got < unit_) {
    hold_last_unit();
  }
  if (ahead_ != nullptr && current_ >= 0) {
    ahead_->ask(*this, current_);
  }
  current_ = following;
  next_ = 0;
  end_ = b.got;
  if (b.error != 0 && shortfall_.read_error == 0) {
    shortfall_.read_error = b.error;
  }
  if (sample_bits_ == 8 && !shortfall_.first_block_read && b.got > 0) {
    note_first_block(b.bytes, b.got);
  }
  if (!kept_first_) {
    keep_first_block(b);
  }
}

void plane_reader::keep_first_block(const block& b) {
  kept_first_ = true;
  if (first_stays_) {
    kept_ = b.bytes;
    kept_count_ = std::min(b.got, std::size_t{64} * 1024);
    return;
  }
  kept_count_ = std::min(b.got, kept_bytes(unit_, capacity_));
  if (kept_count_ > 0) {
    std::memcpy(kept_, b.bytes, kept_count_);
  }
}

// Two-byte samples are read in the machine's own order.
static_assert(std::endian::native == std::endian::little,
              "two-byte samples are read as little-endian words");

namespace {

// Every bit set in any of `count` two-byte samples, in chunks of a fixed
// count that the compiler turns into vector code.
std::uint16_t bits_in(const std::uint8_t* samples, std::size_t count) {
  const auto bits_of = [&](std::size_t first, std::size_t n) {
    std::uint16_t seen = 0;
    for (std::size_t i = first; i < first + n; ++i) {
      std::uint16_t sample;
      std::memcpy(&sample, samples + 2 * i, 2);
      seen |= sample;
    }
    return seen;
  };
  constexpr std::size_t chunk = 64;
  std::uint16_t seen = 0;
  std::size_t i = 0;
  for (; count - i >= chunk; i += chunk) {
    seen |= bits_of(i, chunk);
  }
  return seen | bits_of(i, count - i);
}

}  // namespace

void plane_reader::note_first_block(const std::uint8_t* bytes,
                                    std::size_t count) {
  std::uint8_t even = 0;
  std::uint8_t odd = 0;
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    even |= bytes[i];
    odd |= bytes[i + 1];
  }
  if (count % 2 != 0) {
    even |= bytes[count - 1];
  }
  shortfall_.first_block_read = true;
  shortfall_.first_even_bits = even;
  shortfall_.first_odd_bits = odd;
}

void plane_reader::normalise(std::uint8_t* samples, std::size_t bytes) {
  if (sample_bits_ <= 8) {
    return;
  }
  if (sample_bits_ >= 16) {
    // Every value is a sample: only what the depth rules look at.
    shortfall_.bits_seen |= bits_in(samples, (bytes + 1) / 2);
    return;
  }
  // A last odd byte is half a sample whose other half repeats the unit
  // before, which was normalised already: it counts as a sample here.
  const std::size_t count = (bytes + 1) / 2;
  if (high_bits_) {
    shift_down(samples, count);
  } else {
    limit(samples, count);
  }
}

void plane_reader::limit(std::uint8_t* samples, std::size_t count) {
  const auto largest =
      static_cast<std::uint16_t>((std::uint32_t{1} << sample_bits_) - 1);
  const std::uint16_t seen = bits_in(samples, count);
  shortfall_.bits_seen |= seen;
  // A sample is above the depth exactly when it has a bit above it set.
  if ((seen & ~largest) == 0) {
    return;  // as nearly every plane: nothing above the depth
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t sample;
    std::memcpy(&sample, samples + 2 * i, 2);
    if (sample > largest) {
      ++shortfall_.samples_over;
      std::memcpy(samples + 2 * i, &largest, 2);
    }
  }
}

void plane_reader::shift_down(std::uint8_t* samples, std::size_t count) {
  // The bits below the value are not part of it, whatever they hold (some
  // writers fill them with the value's top bits).
  shortfall_.bits_seen |= bits_in(samples, count);
  const int shift = 16 - sample_bits_;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t sample;
    std::memcpy(&sample, samples + 2 * i, 2);
    sample = static_cast<std::uint16_t>(sample >> shift);
    std::memcpy(samples + 2 * i, &sample, 2);
  }
}

const std::uint8_t* plane_reader::next(std::FILE* plane) {
  const std::size_t need =
      unhanded_ < unit_ ? static_cast<std::size_t>(unhanded_) : unit_;
  unhanded_ -= need;
  shortfall_.bytes_needed += need;
  // Bytes of a unit that began in the last block (after a read that came
  // short): they start the unit in held_.
  std::size_t carried = 0;
  if (current_ < 0 || end_ - next_ < need) {
    if (current_ >= 0 && end_ > next_) {
      hold_last_unit();
      carried = end_ - next_;
      std::memcpy(held_, ring_[current_].bytes + next_, carried);
      next_ = end_;
    }
    move_to_next_block(plane);
  }
  std::uint8_t* const bytes = ring_[current_].bytes;
  last_count_ = need;
  if (carried == 0 && end_ - next_ >= unit_) {
    last_ = bytes + next_;
    next_ += unit_;
    normalise(bytes + (next_ - unit_), need);
    return last_;
  }
  // The file ended (or failed) inside this unit, or the extent did: the
  // bytes it gave, then what the previous unit held.
  hold_last_unit();
  const std::size_t got = std::min(end_ - next_, need - carried);
  std::memcpy(held_ + carried, bytes + next_, got);
  next_ += got;
  shortfall_.bytes_missing += need - carried - got;
  // Only what the file gave is new: the rest was normalised already (or is
  // the fill value).
  normalise(held_, carried + got);
  return held_;
}

}  // namespace planejoin
