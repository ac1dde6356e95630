// LogLine: the one writer of results-log lines, with the overflow rule.
//
// The worker writes every line but one; the UI thread writes the pause line, possibly while the
// worker is appending too. A mutex keeps each append and the index bookkeeping together, but it
// is never held while the overflow message waits: the UI thread must stay free to show and
// acknowledge that message.
//
// When an append finds the log full, that thread leads the overflow: tick off, message, clear,
// tick on, its own line again. Another thread that meets the full log meanwhile follows: the
// worker waits for the clear and then appends; the message thread (the UI, which may be the one
// that has to show the leader's message) never waits: its line is kept and written right after
// the leader's. So every line reaches the log once, in the order the appends were made, and each
// overflow brings one message.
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

  // Start of a run: no append of this run has happened yet.
  void BeginRun();

  // The index that the previous append returned (-1 after BeginRun).
  std::int64_t LastLogIndex() const;

  // The thread that shows the overflow message (the UI thread); it never waits in LogLine.
  void SetMessageThread(std::thread::id id);

 private:
  void Append(std::string_view line);  // with mutex_ held

  WindowSurface& surface_;
  mutable std::mutex mutex_;
  std::condition_variable cleared_;
  std::int64_t last_log_index_ = 0;
  bool overflow_in_progress_ = false;
  std::uint64_t clear_generation_ = 0;
  std::vector<std::string> held_back_;  // the message thread's lines during an overflow
  std::thread::id message_thread_;
};

}  // namespace quorbin
