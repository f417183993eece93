#include "convert/plane_reader.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imagelib/imagelib.hpp"

namespace {

// Read blocks of about 128 KiB: few system calls, and small enough to stay
// in the cache while they are converted.
constexpr std::size_t block_target = std::size_t{128} * 1024;

// Whole units in about `target` bytes: at least one, at most `units`.
std::uint64_t units_in(std::size_t target,
                       std::size_t unit,
                       std::uint64_t units) {
  const std::uint64_t fit = unit == 0 ? 1 : target / unit;
  return std::max<std::uint64_t>(1, std::min(fit, units));
}

std::uint64_t page_size() {
  static const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

plane_reader::plane_reader(std::size_t unit,
                           std::uint64_t units,
                           std::uint8_t fill,
                           std::size_t window_bytes)
    : unit_(unit),
      fill_(fill),
      unread_(units * unit),
      window_units_(
          static_cast<std::size_t>(units_in(window_bytes, unit, units))) {
  capacity_ =
      static_cast<std::size_t>(units_in(block_target, unit, units)) * unit;
  block_ = static_cast<std::uint8_t*>(pm_allocate(capacity_, 1));
  held_ = static_cast<std::uint8_t*>(pm_allocate(unit, 1));
}

plane_reader::~plane_reader() {
  unmap_window();
  pm_free(block_);
  pm_free(held_);
}

const std::uint8_t* plane_reader::next(std::FILE* plane) {
  shortfall_.bytes_needed += unit_;
  if (unit_ == 0) {
    return held_;
  }
  if (source_ == source::undecided) {
    choose_source(plane);
  }
  if (source_ == source::mapped) {
    if (const std::uint8_t* unit = next_mapped(plane)) {
      return unit;
    }
  }
  if (end_ - next_ < unit_) {
    refill(plane);
  }
  if (end_ - next_ >= unit_) {
    last_ = block_ + next_;
    next_ += unit_;
    return last_;
  }
  const std::size_t got = end_ - next_;
  next_ = end_;
  return short_unit(block_ + end_ - got, got);
}

void plane_reader::choose_source(std::FILE* plane) {
  source_ = source::read;
  const int fd = fileno(plane);
  struct stat file;
  if (fd < 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    return;
  }
  // Mapped from where the stream stands, unless stdio holds bytes of its
  // own ahead of the descriptor.
  const off_t position = ftello(plane);
  if (position < 0 || lseek(fd, 0, SEEK_CUR) != position) {
    return;
  }
  fd_ = fd;
  offset_ = static_cast<std::uint64_t>(position);
  source_ = source::mapped;
}

const std::uint8_t* plane_reader::next_mapped(std::FILE* plane) {
  if (window_ == nullptr || window_end_ - offset_ < unit_) {
    // A new window from the next unit: as many whole units as the file
    // holds now, up to the window's size.
    struct stat file;
    if (fstat(fd_, &file) != 0) {
      switch_to_reading(plane);
      return nullptr;
    }
    const auto size =
        static_cast<std::uint64_t>(std::max<off_t>(file.st_size, 0));
    const std::uint64_t there =
        size > offset_ ? std::min(size - offset_, unread_) : 0;
    if (there < unit_) {
      // The file ends inside this unit, or before it.
      const auto got = static_cast<std::size_t>(there);
      keep_last();  // while its window is still mapped
      if (got > 0 && !map_window(offset_ + got)) {
        switch_to_reading(plane);
        return nullptr;
      }
      const std::uint8_t* unit = short_unit(
          got > 0 ? window_ + (offset_ - window_offset_) : held_, got);
      offset_ += got;
      unread_ -= got;
      return unit;
    }
    const std::uint64_t units =
        std::min<std::uint64_t>(there / unit_, window_units_);
    if (!map_window(offset_ + units * unit_)) {
      switch_to_reading(plane);
      return nullptr;
    }
  }
  last_ = window_ + (offset_ - window_offset_);
  offset_ += unit_;
  unread_ -= unit_;
  return last_;
}

// Maps the file from the page holding the next unit up to `end`, and has
// the pages mapped at once, so that a file that cannot be read shows as an
// error here (and the reader falls back to reading, which reports it)
// instead of as a signal later.
bool plane_reader::map_window(std::uint64_t end) {
#if defined(MADV_POPULATE_READ)
  const std::uint64_t start = offset_ / page_size() * page_size();
  const auto length = static_cast<std::size_t>(end - start);
  void* window = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_,
                      static_cast<off_t>(start));
  if (window == MAP_FAILED) {
    return false;
  }
  if (madvise(window, length, MADV_POPULATE_READ) != 0) {
    munmap(window, length);
    return false;
  }
  unmap_window();
  window_ = static_cast<const std::uint8_t*>(window);
  window_offset_ = start;
  window_end_ = end;
  return true;
#else
  (void)end;
  return false;  // no way to learn of a failed page before touching it
#endif
}

void plane_reader::unmap_window() {
  if (window_ != nullptr) {
    munmap(const_cast<std::uint8_t*>(window_),
           static_cast<std::size_t>(window_end_ - window_offset_));
    window_ = nullptr;
  }
}

// The rest of the plane is read, from the next unit on.
void plane_reader::switch_to_reading(std::FILE* plane) {
  if (last_ != nullptr) {
    keep_last();
  }
  unmap_window();
  source_ = source::read;
  errno = 0;
  if (fseeko(plane, static_cast<off_t>(offset_), SEEK_SET) != 0) {
    if (shortfall_.read_error == 0) {
      shortfall_.read_error = errno != 0 ? errno : EIO;
    }
    unread_ = 0;  // nothing more can be taken from it
  }
}

void plane_reader::refill(std::FILE* plane) {
  // The block is about to be overwritten: a unit handed out from it moves
  // aside first, in case the file comes short and the next unit needs it.
  if (last_ != nullptr) {
    keep_last();
  }
  std::memmove(block_, block_ + next_, end_ - next_);
  end_ -= next_;
  next_ = 0;
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(capacity_ - end_, unread_));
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

// Makes held_ the last unit (the fill value before the first).
void plane_reader::keep_last() {
  if (last_ == held_) {
    return;
  }
  if (last_ == nullptr) {
    std::memset(held_, fill_, unit_);
  } else {
    std::memcpy(held_, last_, unit_);
  }
  last_ = held_;
}

// A unit the file could fill only `got` bytes of: those bytes, then what
// the previous unit held past them.
const std::uint8_t* plane_reader::short_unit(const std::uint8_t* bytes,
                                             std::size_t got) {
  keep_last();
  std::memcpy(held_, bytes, got);
  shortfall_.bytes_missing += unit_ - got;
  return held_;
}
