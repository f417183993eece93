#include "convert/plane_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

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
                           std::int32_t sample_bits)
    : unit_(unit),
      fill_(fill),
      sample_bits_(sample_bits),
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
  end_ += got;
  unread_ -= got;
  if (got < want && shortfall_.read_error == 0 && std::ferror(plane)) {
    shortfall_.read_error = errno != 0 ? errno : EIO;
  }
}

// Two-byte samples are read in the machine's own order.
static_assert(std::endian::native == std::endian::little,
              "two-byte samples are read as little-endian words");

void plane_reader::limit(std::uint8_t* samples, std::size_t bytes) {
  if (sample_bits_ <= 8 || sample_bits_ >= 16) {
    return;
  }
  const auto largest =
      static_cast<std::uint16_t>((std::uint32_t{1} << sample_bits_) - 1);
  const std::size_t count = bytes / 2;
  // Every bit set in any sample, in chunks of a fixed count that the
  // compiler turns into vector code; a sample is above the depth exactly
  // when it has a bit above it set.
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
  seen |= bits_of(i, count - i);
  shortfall_.bits_seen |= seen;
  if ((seen & ~largest) == 0) {
    return;  // as nearly every plane: nothing above the depth
  }
  for (i = 0; i < count; ++i) {
    std::uint16_t sample;
    std::memcpy(&sample, samples + 2 * i, 2);
    if (sample > largest) {
      ++shortfall_.samples_over;
      std::memcpy(samples + 2 * i, &largest, 2);
    }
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
    limit(block_ + (next_ - unit_), need);
    return last_;
  }
  // The file ended (or failed) inside this unit, or the extent did: the
  // bytes it gave, then what the previous unit held, which the refill has
  // moved aside.
  const std::size_t got = std::min(end_ - next_, need);
  if (last_ == nullptr) {
    const std::size_t width = sample_bits_ > 8 ? 2 : 1;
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
  limit(held_, unit_);
  return held_;
}
