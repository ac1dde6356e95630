#include "stream_surface.h"

namespace quorbin {

// Only the worker writes to the stream while a run lasts, so its lock is not needed.
LogAppend StreamSurface::AppendLogLine(std::string_view line) {
  if (out_ == nullptr) return LogAppend{lines_++, true};
  if (fwrite_unlocked(line.data(), 1, line.size(), out_) != line.size() ||
      fputc_unlocked('\n', out_) == EOF) {
    write_ok_.store(false, std::memory_order_relaxed);
  }
  return LogAppend{lines_++, true};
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

void StreamSurface::SetFilesText(std::string_view text) {
  if (!keep_readouts_) return;
  std::lock_guard lock(readouts_mutex_);
  readouts_.files.assign(text);
}

void StreamSurface::SetErrorsText(std::string_view text) {
  if (!keep_readouts_) return;
  std::lock_guard lock(readouts_mutex_);
  readouts_.errors.assign(text);
}

void StreamSurface::SetKilobytesText(std::string_view text) {
  if (!keep_readouts_) return;
  std::lock_guard lock(readouts_mutex_);
  readouts_.kilobytes.assign(text);
}

ReadoutTexts StreamSurface::Readouts() const {
  std::lock_guard lock(readouts_mutex_);
  return readouts_;
}

int StreamSurface::FilePercent() const {
  const std::uint64_t max = progress_max_.load(std::memory_order_relaxed);
  const std::uint64_t position = progress_position_.load(std::memory_order_relaxed);
  if (max == 0) return 0;
  if (position >= max) return 100;
  return static_cast<int>(position * 100.0 / static_cast<double>(max));
}

}  // namespace quorbin
