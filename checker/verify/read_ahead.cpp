#include "read_ahead.h"

#include <fcntl.h>

namespace quorbin::verify {
namespace {

// How far ahead of the reader the hints reach, and how much they add at a time. Several MiB in
// flight cover the time a block takes to hash at the digest's speed.
constexpr std::uint64_t kAhead = 64u << 20;
constexpr std::uint64_t kStep = 8u << 20;

}  // namespace

void ReadAhead::Consumed(std::uint64_t position) {
  if (fd_ < 0 || hinted_to_ >= size_ || position + kAhead - kStep < hinted_to_) return;
  const std::uint64_t from = hinted_to_ > position ? hinted_to_ : position;
  const std::uint64_t to = position + kAhead < size_ ? position + kAhead : size_;
  if (to > from) {
    posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from),
                  POSIX_FADV_WILLNEED);
  }
  hinted_to_ = to;
}

}  // namespace quorbin::verify
