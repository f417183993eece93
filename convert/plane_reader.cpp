#include "convert/plane_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "convert/plane_format.hpp"
#include "imagelib/imagelib.hpp"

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
                                    std::size_t block_bytes) {
  const std::uint64_t block = units_per_block(unit, units, block_bytes) * unit;
  // A plane of no units (an image of no rows) needs no storage at all.
  const std::uint64_t held = units > 0 ? unit : 0;
  return block + held;
}

plane_reader::plane_reader(std::size_t unit,
                           std::uint64_t units,
                           std::uint64_t extent,
                           std::uint16_t fill,
                           std::size_t block_bytes,
                           std::int32_t sample_bits,
                           bool high_bits)
    : unit_(unit),
      fill_(fill),
      sample_bits_(sample_bits),
      high_bits_(high_bits),
      unread_(extent),
      unhanded_(extent),
      capacity_(static_cast<std::size_t>(
          units_per_block(unit, units, block_bytes) * unit)) {
  block_ = static_cast<std::uint8_t*>(pm_allocate(capacity_, 1));
  held_ = static_cast<std::uint8_t*>(pm_allocate(units > 0 ? unit : 0, 1));
}

plane_reader::~plane_reader() {
  pm_free(block_);
  pm_free(held_);
}

void plane_reader::refill(std::FILE* plane) {
  // The block is about to be overwritten: a unit handed out from it moves
  // aside first, in case the file comes short and the next unit needs it.
  if (last_ != nullptr && last_ != held_) {
    std::memcpy(held_, last_, unit_);
    last_ = held_;
  }
  std::memmove(block_, block_ + next_, end_ - next_);
  end_ -= next_;
  next_ = 0;
  std::size_t want = capacity_ - end_;
  if (want > unread_) {
    want = static_cast<std::size_t>(unread_);
  }
  if (want == 0) {
    return;
  }
  errno = 0;
  const std::size_t got = std::fread(block_ + end_, 1, want, plane);
  if (sample_bits_ == 8 && !shortfall_.first_block_read && got > 0) {
    note_first_block(block_ + end_, got);
  }
  end_ += got;
  unread_ -= got;
  if (got < want && shortfall_.read_error == 0 && std::ferror(plane)) {
    shortfall_.read_error = errno != 0 ? errno : EIO;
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
  if (end_ - next_ < need) {
    refill(plane);
  }
  if (end_ - next_ >= unit_) {
    last_ = block_ + next_;
    next_ += unit_;
    normalise(block_ + (next_ - unit_), need);
    return last_;
  }
  // The file ended (or failed) inside this unit, or the extent did: the
  // bytes it gave, then what the previous unit held, which the refill has
  // moved aside.
  const std::size_t got = std::min(end_ - next_, need);
  if (last_ == nullptr) {
    const auto width = static_cast<std::size_t>(sample_bytes(sample_bits_));
    for (std::size_t i = 0; i < unit_; ++i) {
      held_[i] = static_cast<std::uint8_t>(fill_ >> (8 * (i % width)));
    }
  } else if (last_ != held_) {
    std::memcpy(held_, last_, unit_);
  }
  std::memcpy(held_, block_ + next_, got);
  next_ += got;
  last_ = held_;
  shortfall_.bytes_missing += need - got;
  // Only what the file gave is new: the rest was normalised already (or is
  // the fill value).
  normalise(held_, got);
  return held_;
}
