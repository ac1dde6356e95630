// LogLine: the one writer of results-log lines, with the overflow rule. Where threads meet:
//
//   who, in LogLine                     waits for                     until / released by
//   ---------------------------------   ---------------------------   -----------------------------
//   worker, first to meet a full log    its overflow message          the user's OK, or the
//   (the leader)                        (ShowMessageAndWait)          surface's shutdown
//   worker, meets the full log while    the leader's clear            the leader's clear and retry,
//   another thread leads                                              or Shutdown here
//   UI thread, pause line               nothing                       -
//     as leader                         its message shows on the next drain; it clears at once
//     while the worker leads            its line is kept and written right after the leader's
//   clear + retry (the leader)          the mutex, briefly            -
//   Shutdown (UI thread, closing)       nothing                       wakes every waiter here
//
// The mutex covers each append and the bookkeeping and is never held while a message waits. So
// every line reaches the log once, in the order the appends were made, and each overflow brings
// one message. After Shutdown nothing waits here and nothing more is written: the window is gone.
//
// The run's closing line shuts the door on the pause line: a pause that comes after it (the
// worker may be waiting at it for an overflow) is refused, so no pause line follows the done line
// and the window does not pause a run that is already over. BeginRun opens it again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/window_surface.h"

namespace quorbin {

class ResultsLog {
 public:
  explicit ResultsLog(WindowSurface& surface) : surface_(surface) {}

  void LogLine(std::string_view line);
  // The done or stopped line: the last of the run.
  void LogClosingLine(std::string_view line);
  // The pause line; false (and nothing written) once the closing line has begun or after
  // Shutdown.
  bool LogPauseLine(std::string_view line);

  // Start of a run: no append of this run has happened yet.
  void BeginRun();

  // The index that the previous append returned (-1 after BeginRun).
  std::int64_t LastLogIndex() const;

  // The thread that shows the overflow message (the UI thread); it never waits in LogLine.
  void SetMessageThread(std::thread::id id);

  // The front end is closing: every wait here ends now, and later lines are dropped.
  void Shutdown();

 private:
  void Write(std::unique_lock<std::mutex>& lock, std::string_view line);
  void Append(std::string_view line);  // with mutex_ held

  WindowSurface& surface_;
  mutable std::mutex mutex_;
  std::condition_variable cleared_;
  std::int64_t last_log_index_ = 0;
  bool overflow_in_progress_ = false;
  bool run_closing_ = false;
  bool shut_down_ = false;
  std::uint64_t clear_generation_ = 0;
  std::vector<std::string> held_back_;  // the message thread's lines during an overflow
  std::thread::id message_thread_;
};

}  // namespace quorbin
