// A window surface for tests: records every operation in order, keeps the log's lines with an
// optional capacity (in lines), and lets a test act from inside an operation through hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/window_surface.h"

namespace quorbin::testing {

class RecordingSurface : public WindowSurface {
 public:
  // Log capacity in lines; an append to a full log adds nothing. Unlimited when unset.
  void SetCapacity(std::optional<std::size_t> lines) {
    std::lock_guard lock(mutex_);
    capacity_ = lines;
  }

  // Called on the worker thread from inside StepProgress, after the step was recorded.
  std::function<void(std::uint64_t bytes)> on_step;
  // Called from inside ShowMessageAndWait, after it was recorded; returning acknowledges.
  std::function<void()> on_message;
  // Called from inside AppendLogLine, after the line was recorded.
  std::function<void(const std::string& line)> on_append;

  LogAppend AppendLogLine(std::string_view line) override {
    std::unique_lock lock(mutex_);
    const LogAppend result{static_cast<std::int64_t>(lines_.size()),
                           !capacity_ || lines_.size() < *capacity_};
    if (result.added) {
      lines_.emplace_back(line);
      shown_lines_.emplace_back(line);
    }
    all_lines_.emplace_back(line);
    events_.push_back("append " + std::string(line));
    lock.unlock();
    if (on_append) on_append(std::string(line));
    return result;
  }
  void ClearLog() override { Record("clear", [&] { lines_.clear(); }); }
  void ShowMessageAndWait(std::string_view text) override {
    Record("message " + std::string(text), [&] { ++messages_; });
    if (on_message) on_message();
  }
  void SetTickTimer(bool on) override { Record(on ? "tick on" : "tick off"); }
  void SetProgressMax(std::uint64_t bytes) override {
    Record("progress max " + std::to_string(bytes));
  }
  void SetProgressPosition(std::uint64_t bytes) override {
    Record("progress position " + std::to_string(bytes));
  }
  void StepProgress(std::uint64_t bytes) override {
    Record("step " + std::to_string(bytes), [&] { steps_.push_back(bytes); });
    if (on_step) on_step(bytes);
  }
  void SetFilesText(std::string_view text) override {
    Record("files " + std::string(text), [&] { files_ = text; });
  }
  void SetErrorsText(std::string_view text) override {
    Record("errors " + std::string(text), [&] { errors_ = text; });
  }
  void SetKilobytesText(std::string_view text) override {
    Record("kilobytes " + std::string(text), [&] { kilobytes_ = text; });
  }
  void SetElapsedText(std::string_view text) override {
    Record("elapsed " + std::string(text), [&] { elapsed_ = text; });
  }
  void SetStartEnabled(bool on) override { Record(on ? "start on" : "start off"); }
  void SetPauseEnabled(bool on) override { Record(on ? "pause on" : "pause off"); }
  void SetStopEnabled(bool on) override { Record(on ? "stop on" : "stop off"); }

  // What the log shows now.
  std::vector<std::string> Lines() const { return Locked(lines_); }
  // Every line that the log took, across clears, in order.
  std::vector<std::string> ShownLines() const { return Locked(shown_lines_); }
  // Every line ever offered to the log, shown or not.
  std::vector<std::string> OfferedLines() const { return Locked(all_lines_); }
  std::vector<std::string> Events() const { return Locked(events_); }
  std::vector<std::uint64_t> Steps() const { return Locked(steps_); }
  int Messages() const { return Locked(messages_); }
  std::string FilesText() const { return Locked(files_); }
  std::string ErrorsText() const { return Locked(errors_); }
  std::string KilobytesText() const { return Locked(kilobytes_); }
  std::string ElapsedText() const { return Locked(elapsed_); }

 private:
  void Record(std::string event, const std::function<void()>& effect = {}) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    if (effect) effect();
  }
  template <typename T>
  T Locked(const T& value) const {
    std::lock_guard lock(mutex_);
    return value;
  }

  mutable std::mutex mutex_;
  std::optional<std::size_t> capacity_;
  std::vector<std::string> lines_;
  std::vector<std::string> shown_lines_;
  std::vector<std::string> all_lines_;
  std::vector<std::string> events_;
  std::vector<std::uint64_t> steps_;
  int messages_ = 0;
  std::string files_ = "0", errors_ = "0", kilobytes_ = "0", elapsed_ = "--:--";
};

}  // namespace quorbin::testing
