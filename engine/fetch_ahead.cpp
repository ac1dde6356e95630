#include "fetch_ahead.h"

#include <fcntl.h>

namespace quorbin {

void FetchAhead::Hint(std::uint64_t position) {
  const std::uint64_t from = hinted_to_ > position ? hinted_to_ : position;
  const std::uint64_t to = position + kAhead < size_ ? position + kAhead : size_;
  if (to > from) {
    // Only ever a hint: an error here changes nothing the reads will find.
    posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from),
                  POSIX_FADV_WILLNEED);
  }
  hinted_to_ = to;
}

}  // namespace quorbin
