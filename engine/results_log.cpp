#include "results_log.h"

#include "log_lines.h"

namespace quorbin {

void ResultsLog::LogLine(std::string_view line) {
  for (bool cleared = false;; cleared = true) {
    {
      std::lock_guard lock(mutex_);
      const LogAppend append = surface_.AppendLogLine(line);
      // A line that does not fit even the emptied log would bring the message back forever; the
      // surface's capacity is meant to rule that out, and this guard keeps the run going if not.
      if (append.added || cleared) {
        last_log_index_ = append.index;
        return;
      }
    }
    surface_.SetTickTimer(false);
    surface_.ShowMessageAndWait(log_lines::kOverflowMessage);
    surface_.ClearLog();
    surface_.SetTickTimer(true);
  }
}

void ResultsLog::BeginRun() {
  std::lock_guard lock(mutex_);
  last_log_index_ = -1;
}

std::int64_t ResultsLog::LastLogIndex() const {
  std::lock_guard lock(mutex_);
  return last_log_index_;
}

}  // namespace quorbin
