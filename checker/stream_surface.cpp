#include "checker/stream_surface.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "engine/number_text.h"

namespace quorbin {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

StreamSurface::StreamSurface(int fd, std::function<void()> on_failure)
    : fd_(fd), on_failure_(std::move(on_failure)) {
  buffer_.reserve(kBufferSize);
}

LogAppend StreamSurface::AppendLogLine(std::string_view line) {
  std::lock_guard lock(buffer_mutex_);
  if (!dropped_ && log_lines_) {
    if (each_line_ && buffer_.empty()) buffer_.append(clear_first_);
    buffer_.append(line);
    buffer_.push_back('\n');
    if (each_line_ || buffer_.size() >= kBufferSize) WriteBufferLocked();
  }
  return LogAppend{lines_++, true};
}

void StreamSurface::AppendOutput(std::string_view text) {
  std::lock_guard lock(buffer_mutex_);
  if (dropped_) return;
  if (each_line_ && buffer_.empty()) buffer_.append(clear_first_);
  buffer_.append(text);
  if (each_line_ || buffer_.size() >= kBufferSize) WriteBufferLocked();
}

void StreamSurface::WriteBufferLocked() {
  std::size_t done = 0;
  while (done < buffer_.size() && !dropped_) {
    std::size_t chunk = buffer_.size() - done;
    if (abandoning_.load(std::memory_order_acquire)) {
      // Wait for room no later than the deadline (past it, take only room there is now), and
      // then write no more than a pipe takes whole, so the write itself cannot block again.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          Clock::time_point(Clock::duration(abandon_deadline_.load())) - Clock::now());
      pollfd ready{fd_, POLLOUT, 0};
      if (poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1 ||
          (ready.revents & POLLOUT) == 0) {
        dropped_ = true;
        break;
      }
      if (chunk > PIPE_BUF) chunk = PIPE_BUF;
    }
    const ssize_t written = write(fd_, buffer_.data() + done, chunk);
    if (written >= 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;  // a stop interrupted it: the loop looks at Abandon again
    int expected = 0;
    write_error_.compare_exchange_strong(expected, errno, std::memory_order_acq_rel);
    dropped_ = true;
    if (on_failure_) on_failure_();
  }
  buffer_.clear();
}

void StreamSurface::Abandon(Clock::time_point deadline) {
  abandon_deadline_.store(deadline.time_since_epoch().count());
  abandoning_.store(true, std::memory_order_release);
}

bool StreamSurface::Finish() {
  std::lock_guard lock(buffer_mutex_);
  WriteBufferLocked();
  return !dropped_;
}

bool StreamSurface::AppendFinalLine(std::string_view line) {
  if (!log_lines_) return AppendFinalOutput({});
  std::string text(line);
  text.push_back('\n');
  return AppendFinalOutput(text);
}

bool StreamSurface::AppendFinalOutput(std::string_view text) {
  const Clock::time_point deadline(Clock::duration(abandon_deadline_.load()));
  std::unique_lock lock(buffer_mutex_, deadline);
  if (!lock.owns_lock() || dropped_) return false;
  buffer_.append(text);
  WriteBufferLocked();
  return !dropped_;
}

void StreamSurface::SetProgressMax(std::uint64_t bytes) {
  progress_max_.store(bytes, std::memory_order_relaxed);
}

void StreamSurface::SetProgressPosition(std::uint64_t bytes) {
  progress_position_.store(bytes, std::memory_order_relaxed);
}

void StreamSurface::StepProgress(std::uint64_t bytes) {
  progress_position_.fetch_add(bytes, std::memory_order_relaxed);
}

ReadoutTexts StreamSurface::Readouts() const {
  if (counts_ == nullptr) return {};
  return {ThousandsText(counts_->Files(), thousands_separator_),
          ThousandsText(counts_->Errors(), {}),
          ThousandsText(counts_->Kilobytes(), thousands_separator_)};
}

int StreamSurface::FilePercent() const {
  const std::uint64_t max = progress_max_.load(std::memory_order_relaxed);
  const std::uint64_t position = progress_position_.load(std::memory_order_relaxed);
  if (max == 0) return 0;
  if (position >= max) return 100;
  return static_cast<int>(position * 100.0 / static_cast<double>(max));
}

}  // namespace quorbin
