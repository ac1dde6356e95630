// The checker's whole-run progress: how fast the run reads (a moving average over the last few
// seconds, so a pause or a slow stretch shows soon and one slow file does not hide for long) and
// the time left at that speed, and the terminal line that shows them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/run_progress.h"

namespace quorbin {

class ProgressMeter {
 public:
  // How far back the speed looks.
  static constexpr std::chrono::milliseconds kWindow{5000};

  // Bytes read by `elapsed` since the run began; samples come in time order.
  void Sample(std::chrono::milliseconds elapsed, std::uint64_t bytes_read);
  // Bytes per second over the window; nullopt until two samples lie at least a fifth of a second
  // apart.
  std::optional<double> BytesPerSecond() const;
  // At the current speed; nullopt without a speed, without a final or estimated total, or when
  // nothing is being read.
  std::optional<std::chrono::seconds> TimeLeft(std::uint64_t bytes_read, const RunTotal& total,
                                               bool total_is_estimate) const;

 private:
  struct Point {
    std::chrono::milliseconds at{0};
    std::uint64_t bytes = 0;
  };
  static constexpr std::size_t kPoints = 64;
  Point points_[kPoints];
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

struct ProgressFigures {
  std::uint64_t bytes_read = 0;
  RunTotal total;
  // The total is the file system's used space, taken before the walk found the files.
  bool total_is_estimate = false;
  std::uint64_t files = 0;
  std::uint64_t errors = 0;
  std::optional<double> bytes_per_second;
  std::optional<std::chrono::seconds> time_left;
  std::chrono::milliseconds elapsed{0};
};

// "1,234,567 of 4,700,000 bytes  26%  15.9 MB/s  0:00:12 left  files 31  errors 0  00:04": a
// total still growing is shown with a "+" and no share or time left (both would promise too
// much); an estimated one with a "~".
std::string ProgressText(const ProgressFigures& figures, const std::string& thousands_separator);

// "15.9 MB/s" (decimal megabytes, as disc speeds are given).
std::string SpeedText(double bytes_per_second);

// H:MM:SS.
std::string HoursText(std::chrono::seconds duration);

}  // namespace quorbin
