// LogLine: the one writer of results-log lines, with the overflow rule.
//
// The worker writes every line but one; the UI thread writes the pause line, possibly while the
// worker is appending too. A mutex keeps each append and the index bookkeeping together. It is
// never held while the overflow message waits, because the UI thread that must show and
// acknowledge that message may itself be about to write the pause line.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "window_surface.h"

namespace quorbin {

class ResultsLog {
 public:
  explicit ResultsLog(WindowSurface& surface) : surface_(surface) {}

  // Appends `line`. When the log has no room for it: tick timer off, the overflow message (waits
  // for its acknowledgement), log cleared, tick timer on, and the same line written again, so no
  // line is lost.
  void LogLine(std::string_view line);

  // Start of a run: no append of this run has happened yet.
  void BeginRun();

  // The index that the previous append returned (-1 after BeginRun).
  std::int64_t LastLogIndex() const;

 private:
  WindowSurface& surface_;
  mutable std::mutex mutex_;
  std::int64_t last_log_index_ = 0;
};

}  // namespace quorbin
