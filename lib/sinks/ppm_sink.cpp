#include "lib/sinks/ppm_sink.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

// 128 KiB a write: few system calls, a buffer that stays in the cache next
// to the plane blocks, and little memory.
constexpr std::size_t block_target = std::size_t{128} * 1024;

// Room for the header ahead of the first pieces, so they still fill the
// buffer whole.
constexpr std::size_t header_room = 64;

}  // namespace

error image_write_failure(int errnum) {
  const int e = errnum != 0 ? errnum : EIO;
  return {failure_kind::output,
          std::string("error writing the image: ") + std::strerror(e), e};
}

std::uint64_t ppm_sink::storage(std::size_t largest_piece,
                                std::uint64_t image_bytes) {
  // Whole pieces up to the target, at least one, and never more than the
  // image needs: an image of no rows needs room for its header alone.
  const std::uint64_t piece = largest_piece > 0 ? largest_piece : 1;
  const std::uint64_t pieces =
      block_target / piece > 0 ? block_target / piece : 1;
  return header_room + std::min(pieces * piece, image_bytes);
}

ppm_sink::ppm_sink(std::FILE* file,
                   std::size_t largest_piece,
                   std::uint64_t image_bytes)
    : file_(file),
      capacity_(static_cast<std::size_t>(storage(largest_piece, image_bytes))) {
}

void ppm_sink::into_memory(std::uint8_t* memory, std::size_t bytes) {
  file_ = nullptr;
  in_memory_ = true;
  capacity_ = bytes;
  buffer_ = memory;
}

status ppm_sink::reserve() {
  if (in_memory_) {
    return {};
  }
  return allocate_into(buffer_, capacity_, 1);
}

void ppm_sink::fail(error failure) {
  if (!failure_) {
    failure_ = std::move(failure);
  }
}

ppm_sink::~ppm_sink() {
  flush();
  if (!in_memory_) {
    pm_free(buffer_);
  }
}

std::uint8_t* ppm_sink::room(std::size_t bytes) {
  if (bytes > capacity_) {
    internal_fault("the output buffer of %zu bytes was asked for %zu",
                   capacity_, bytes);
  }
  if (capacity_ - used_ < bytes) {
    if (in_memory_) {
      internal_fault("the image's memory of %zu bytes was asked for %zu more",
                     capacity_, bytes);
    }
    flush();
  }
  return buffer_ + used_;
}

void ppm_sink::write(const void* bytes, std::size_t count) {
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const std::size_t piece = std::min(count, capacity_);
    std::memcpy(room(piece), from, piece);
    put(piece);
    from += piece;
    count -= piece;
  }
}

void ppm_sink::pass(const void* bytes, std::size_t count) {
  if (in_memory_) {
    write(bytes, count);
    return;
  }
  flush();
  emit(static_cast<const std::uint8_t*>(bytes), count);
}

void ppm_sink::flush() {
  if (used_ == 0 || in_memory_) {
    return;  // the image is where it goes already
  }
  const std::size_t held = used_;
  used_ = 0;
  emit(buffer_, held);
}

void ppm_sink::emit(const std::uint8_t* data, std::size_t left) {
  if (left == 0) {
    return;
  }
  if (failure_) {
    return;  // nothing more goes out after a failure
  }
  if (encoder_ != nullptr) {
    status taken = encoder_->take(data, left);
    if (!taken) {
      fail(taken.take_failure());
    }
    return;
  }
  errno = 0;
  const int fd = fileno(file_);
  if (fd < 0) {  // a stream with no descriptor, such as one in memory
    if (std::fwrite(data, 1, left, file_) != left) {
      fail(image_write_failure(errno));
    }
    return;
  }
  // Anything written to the stream before the image goes first.
  if (std::fflush(file_) != 0) {
    fail(image_write_failure(errno));
    return;
  }
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started the run is full
      // for now: wait until it takes more, as a blocking one would.
      pollfd ready{fd, POLLOUT, 0};
      errno = 0;
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        fail(image_write_failure(errno));
        return;
      }
      continue;
    }
    if (written <= 0) {  // a sink that takes nothing must not spin forever
      fail(image_write_failure(written < 0 ? errno : 0));
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace planejoin
