// The window surface of the command-line checker: log lines go straight to a stream, one per
// line; the readouts are kept as latest values for the progress line. The stream has no capacity
// limit, so the log is never full and no message is ever shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "window_surface.h"

namespace quorbin {

struct ReadoutTexts {
  std::string files = "0";
  std::string errors = "0";
  std::string kilobytes = "0";
};

class StreamSurface final : public WindowSurface {
 public:
  // `out` nullptr: the log's lines are dropped (another writer owns the output).
  // `keep_readouts`: keep the readouts' texts for a progress line; without one they are dropped.
  StreamSurface(std::FILE* out, std::string start_directory, bool keep_readouts = true)
      : out_(out), start_directory_(std::move(start_directory)), keep_readouts_(keep_readouts) {}

  LogAppend AppendLogLine(std::string_view line) override;
  void ClearLog() override {}
  void ShowMessageAndWait(std::string_view) override {}
  void SetTickTimer(bool) override {}
  void SetProgressMax(std::uint64_t bytes) override;
  void SetProgressPosition(std::uint64_t bytes) override;
  void StepProgress(std::uint64_t bytes) override;
  void SetFilesText(std::string_view text) override;
  void SetErrorsText(std::string_view text) override;
  void SetKilobytesText(std::string_view text) override;
  void SetElapsedText(std::string_view) override {}
  void SetStartEnabled(bool) override {}
  void SetPauseEnabled(bool) override {}
  void SetStopEnabled(bool) override {}
  std::string OpenDirectory() override { return start_directory_; }

  ReadoutTexts Readouts() const;
  // Progress through the file being read, 0 to 100.
  int FilePercent() const;
  // False once a write to the stream failed.
  bool WriteOk() const { return write_ok_.load(std::memory_order_relaxed); }

 private:
  std::FILE* out_;
  const std::string start_directory_;
  const bool keep_readouts_;
  std::int64_t lines_ = 0;  // only the worker appends
  std::atomic<bool> write_ok_{true};
  std::atomic<std::uint64_t> progress_max_{0};
  std::atomic<std::uint64_t> progress_position_{0};
  mutable std::mutex readouts_mutex_;
  ReadoutTexts readouts_;
};

}  // namespace quorbin
