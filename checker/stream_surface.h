// The window surface of the command-line checker: log lines go to a descriptor, one per line;
// the readouts are not kept per file but read, when the progress line or a summary needs them,
// from the run's counts (CountsFrom). The
// stream has no capacity limit, so the log is never full and no message is ever shown.
//
// The output is the product, so the first write that fails ends the run (the front end's
// on-failure call stops the worker) and nothing more is written. Lines are gathered in a buffer
// of 64 KiB and written when it fills and at Finish; on a terminal, where a person watches a slow
// run, each line is written as it comes (WriteEachLine).
//
// Where the threads meet: the worker appends; the main thread, once a stop signal came, calls
// Abandon and at the end Finish, or AppendFinalLine when the worker never came back from a
// system call. A timed mutex guards the buffer, so the main thread can give up on it when the
// worker is stuck in a write that holds it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/run_progress.h"
#include "engine/window_surface.h"

namespace quorbin {

struct ReadoutTexts {
  std::string files = "0";
  std::string errors = "0";
  std::string kilobytes = "0";
};

class StreamSurface final : public WindowSurface {
 public:
  using Clock = std::chrono::steady_clock;

  // `fd` stays the caller's. `on_failure` runs on the writing thread at the first failed write.
  explicit StreamSurface(int fd, std::function<void()> on_failure = {});

  LogAppend AppendLogLine(std::string_view line) override;
  void ClearLog() override {}
  void ShowMessageAndWait(std::string_view) override {}
  void SetTickTimer(bool) override {}
  void SetProgressMax(std::uint64_t bytes) override;
  void SetProgressPosition(std::uint64_t bytes) override;
  void StepProgress(std::uint64_t bytes) override;
  void SetFilesText(std::string_view) override {}
  void SetErrorsText(std::string_view) override {}
  void SetKilobytesText(std::string_view) override {}
  void SetElapsedText(std::string_view) override {}
  void SetStartEnabled(bool) override {}
  void SetPauseEnabled(bool) override {}
  void SetStopEnabled(bool) override {}

  // The log's lines are not written from now on (another format, JSON Lines, takes their place);
  // AppendOutput still writes. Call before the run.
  void DropLogLines() { log_lines_ = false; }
  // Every line is written as soon as it is appended, each write led by `clear_first` (the
  // terminal's "return and erase the line", so a line never lands behind a progress line that
  // stands on the same screen line). Call before the run.
  void WriteEachLine(std::string clear_first) {
    each_line_ = true;
    clear_first_ = std::move(clear_first);
  }
  // Text of the front end's own (whole lines, each ending in '\n') into the same buffer, so it
  // stays in order with the log's lines. Thread-safe.
  void AppendOutput(std::string_view text);

  // From now on a write waits no later than `deadline`: a write that cannot go on by then (a
  // reader that stopped reading) is given up and what is left of the buffer dropped. Thread-safe.
  void Abandon(Clock::time_point deadline);
  // Writes what the buffer holds. True when every line reached the descriptor.
  bool Finish();
  // For a worker that cannot be waited for: appends `line` and writes the buffer, if the buffer
  // can be had before the Abandon deadline. True when the line was written.
  bool AppendFinalLine(std::string_view line);
  // The same for text of the front end's own (see AppendOutput).
  bool AppendFinalOutput(std::string_view text);

  // Where Readouts takes the counts from, formatted with `thousands_separator` as the window
  // shows them (the errors without). Call before the run.
  void CountsFrom(const RunProgress& progress, std::string thousands_separator) {
    counts_ = &progress;
    thousands_separator_ = std::move(thousands_separator);
  }
  // The files, errors and kilobytes after the last file logged; "0" each without CountsFrom.
  ReadoutTexts Readouts() const;
  // Progress through the file being read, 0 to 100.
  int FilePercent() const;
  // The errno of the first failed write; 0 while none failed. A write given up by Abandon is no
  // failure.
  int WriteError() const { return write_error_.load(std::memory_order_acquire); }

 private:
  void WriteBufferLocked();

  const int fd_;
  const std::function<void()> on_failure_;
  std::timed_mutex buffer_mutex_;
  std::string buffer_;     // under buffer_mutex_
  std::int64_t lines_ = 0;  // under buffer_mutex_
  bool dropped_ = false;   // under buffer_mutex_: output given up, nothing more is written
  bool log_lines_ = true;  // set before the run
  bool each_line_ = false;  // set before the run
  std::string clear_first_;  // set before the run
  std::atomic<int> write_error_{0};
  std::atomic<bool> abandoning_{false};
  std::atomic<Clock::rep> abandon_deadline_{0};
  std::atomic<std::uint64_t> progress_max_{0};
  std::atomic<std::uint64_t> progress_position_{0};
  const RunProgress* counts_ = nullptr;  // set before the run
  std::string thousands_separator_;     // set before the run
};

}  // namespace quorbin
