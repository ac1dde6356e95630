#include "engine/fetch_ahead.h"

#include <fcntl.h>

#include <algorithm>

namespace quorbin {

void FetchAhead::Look(std::uint64_t position) {
  const Clock::time_point now = Clock::now();
  if (!measuring_) {
    measuring_ = true;
    measure_start_ = now;
    measure_position_ = position;
  } else if (now - measure_start_ >= kMeasure) {
    // A span that held a pause reads as a slow medium: the reach shrinks for one span and comes
    // back with the next, which costs a little speed after Resume and reads nothing extra.
    const double seconds = std::chrono::duration<double>(now - measure_start_).count();
    const double one_second = static_cast<double>(position - measure_position_) / seconds;
    ahead_ = one_second >= static_cast<double>(kMostAhead)
                 ? kMostAhead
                 : std::max(kLeastAhead, static_cast<std::uint64_t>(one_second));
    measure_start_ = now;
    measure_position_ = position;
  }
  next_look_ = position + std::max(ahead_ / 8, kLeastStep);
  if (flags_ != nullptr && (flags_->Held() || flags_->Terminated())) return;
  const std::uint64_t from = std::max(hinted_to_, position);
  const std::uint64_t to = std::min(position + ahead_, size_);
  if (to > from) {
    // Only ever a hint: an error here changes nothing the reads will find.
    posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from),
                  POSIX_FADV_WILLNEED);
    hinted_to_ = to;
  }
}

}  // namespace quorbin
