#include "engine/results_log.h"

#include "engine/log_lines.h"

namespace quorbin {

void ResultsLog::Append(std::string_view line) {
  last_log_index_ = surface_.AppendLogLine(line).index;
}

void ResultsLog::LogLine(std::string_view line) {
  std::unique_lock lock(mutex_);
  Write(lock, line);
}

void ResultsLog::LogClosingLine(std::string_view line) {
  std::unique_lock lock(mutex_);
  run_closing_ = true;
  Write(lock, line);
}

bool ResultsLog::LogPauseLine(std::string_view line) {
  std::unique_lock lock(mutex_);
  if (run_closing_ || shut_down_) return false;
  Write(lock, line);
  return true;
}

void ResultsLog::Write(std::unique_lock<std::mutex>& lock, std::string_view line) {
  for (;;) {
    if (shut_down_) return;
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
    cleared_.wait(lock, [&] { return clear_generation_ != generation || shut_down_; });
  }

  overflow_in_progress_ = true;
  lock.unlock();
  surface_.SetTickTimer(false);
  // Returns at once on the message thread, which must never wait for its own message.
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
  run_closing_ = false;
}

std::int64_t ResultsLog::LastLogIndex() const {
  std::lock_guard lock(mutex_);
  return last_log_index_;
}

void ResultsLog::SetMessageThread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  message_thread_ = id;
}

void ResultsLog::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
  }
  cleared_.notify_all();
}

}  // namespace quorbin
