#include "results_log.h"

#include "log_lines.h"

namespace quorbin {

void ResultsLog::Append(std::string_view line) {
  last_log_index_ = surface_.AppendLogLine(line).index;
}

void ResultsLog::LogLine(std::string_view line) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const LogAppend append = surface_.AppendLogLine(line);
    if (append.added) {
      last_log_index_ = append.index;
      return;
    }
    if (!overflow_in_progress_) break;  // this thread leads the overflow
    if (std::this_thread::get_id() == message_thread_) {
      held_back_.emplace_back(line);
      return;
    }
    const std::uint64_t generation = clear_generation_;
    cleared_.wait(lock, [&] { return clear_generation_ != generation; });
  }

  overflow_in_progress_ = true;
  lock.unlock();
  surface_.SetTickTimer(false);
  surface_.ShowMessageAndWait(log_lines::kOverflowMessage);
  lock.lock();
  surface_.ClearLog();
  surface_.SetTickTimer(true);
  // Into the emptied log; a line that does not fit even there is not retried, or the message
  // would come back forever.
  Append(line);
  for (const std::string& held : held_back_) Append(held);
  held_back_.clear();
  overflow_in_progress_ = false;
  ++clear_generation_;
  lock.unlock();
  cleared_.notify_all();
}

void ResultsLog::BeginRun() {
  std::lock_guard lock(mutex_);
  last_log_index_ = -1;
}

std::int64_t ResultsLog::LastLogIndex() const {
  std::lock_guard lock(mutex_);
  return last_log_index_;
}

void ResultsLog::SetMessageThread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  message_thread_ = id;
}

}  // namespace quorbin
