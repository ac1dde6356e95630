#include "checker/progress_meter.h"

#include <cstdio>

#include "engine/number_text.h"

namespace quorbin {

void ProgressMeter::Sample(std::chrono::milliseconds elapsed, std::uint64_t bytes_read) {
  if (count_ == kPoints) {
    first_ = (first_ + 1) % kPoints;
    --count_;
  }
  points_[(first_ + count_) % kPoints] = {elapsed, bytes_read};
  ++count_;
  // Only the window and one point before it are needed.
  while (count_ > 2 && elapsed - points_[(first_ + 1) % kPoints].at >= kWindow) {
    first_ = (first_ + 1) % kPoints;
    --count_;
  }
}

std::optional<double> ProgressMeter::BytesPerSecond() const {
  if (count_ < 2) return std::nullopt;
  const Point& oldest = points_[first_];
  const Point& newest = points_[(first_ + count_ - 1) % kPoints];
  const auto span = newest.at - oldest.at;
  if (span < std::chrono::milliseconds(200) || newest.bytes < oldest.bytes) return std::nullopt;
  return static_cast<double>(newest.bytes - oldest.bytes) * 1000.0 /
         static_cast<double>(span.count());
}

std::optional<std::chrono::seconds> ProgressMeter::TimeLeft(std::uint64_t bytes_read,
                                                            const RunTotal& total,
                                                            bool total_is_estimate) const {
  if (!total.final && !total_is_estimate) return std::nullopt;
  const std::optional<double> speed = BytesPerSecond();
  if (!speed || *speed <= 0) return std::nullopt;
  const std::uint64_t left = total.bytes > bytes_read ? total.bytes - bytes_read : 0;
  return std::chrono::seconds(static_cast<std::int64_t>(static_cast<double>(left) / *speed + 0.5));
}

std::string SpeedText(double bytes_per_second) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / 1e6);
  return text;
}

std::string HoursText(std::chrono::seconds duration) {
  const long long s = duration.count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string ProgressText(const ProgressFigures& figures, const std::string& separator) {
  std::string text = ThousandsText(figures.bytes_read, separator);
  text += " of ";
  const bool growing = !figures.total.final && !figures.total_is_estimate;
  if (!figures.total.final && figures.total_is_estimate) text += '~';
  text += ThousandsText(figures.total.bytes, separator);
  if (growing) text += '+';
  text += " bytes";
  if (!growing) {
    const std::uint64_t total = figures.total.bytes;
    const int percent =
        total == 0 ? 100
                   : static_cast<int>(static_cast<double>(figures.bytes_read) * 100.0 /
                                      static_cast<double>(total));
    char share[16];
    std::snprintf(share, sizeof share, "  %3d%%", percent > 100 ? 100 : percent);
    text += share;
  }
  text += "  ";
  text += figures.bytes_per_second ? SpeedText(*figures.bytes_per_second) : "-- MB/s";
  if (figures.time_left) {
    text += "  ";
    text += HoursText(*figures.time_left);
    text += " left";
  }
  text += "  files ";
  text += ThousandsText(figures.files, separator);
  text += "  errors ";
  text += std::to_string(figures.errors);
  text += "  ";
  text += ElapsedText(figures.elapsed.count());
  return text;
}

}  // namespace quorbin
