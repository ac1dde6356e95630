// LogLine: the one writer of results-log lines, with the overflow rule. Where the threads meet:
//
//   who                      waits for                      until                released by
//   worker, log full, leads  the overflow message           it is acknowledged   the user; Shutdown
//   worker, log full, other  the leader's clear             clear + its retry    the leader; Shutdown
//   UI thread (pause line)   nobody                         -                    -
//   message (UI, async)      -                              the user's OK        -
//   clear + retry            the log's mutex, briefly       the line is in       -
//   Shutdown (UI, closing)   nobody                         -                    -
//
// The mutex is held for each append and the bookkeeping, never while a message waits. The UI
// thread never waits here: when it leads an overflow, its message is shown without waiting and
// the clear follows at once; when it meets an overflow another thread leads, its line is kept and
// written right after the leader's. So every line reaches the log once, in the order the appends
// were made, and each overflow brings one message. After Shutdown nothing waits and nothing more
// is written: the window is going away.
//
// The run's closing line shuts the door on the pause line: a pause that comes after it (the
// worker may be waiting at it for an overflow) is refused, so no pause line follows the done line
// and the window does not pause a run that is already over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "window_surface.h"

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
