// The window surface on Qt: how the worker thread reaches the window's controls.
//
//   worker thread                          UI thread
//   AppendLogLine / ClearLog  --mutex-->   pending lines          } Drain(), on a 30 ms timer:
//   readout texts, buttons, tick --mutex-> latest values          } applies everything pending
//   progress (per block)      --atomic-->  max and position       } to the widgets in one go
//   ShowMessageAndWait        --mutex-->   message request; waits until the UI acknowledges it
//
// The worker never waits for the UI except in ShowMessageAndWait; the UI thread never waits at
// all (its own message is shown by the next drain, and it goes on at once). The log's line count and size
// are kept here, so an append learns its index (and whether the log had room) at once. A UI
// handler that changes controls the worker also changes (buttons, tick timer) applies the
// worker's pending switches first, so that the two threads' changes land in the order they were
// made.
//
// Shutdown() acknowledges a waiting message and refuses further waits, so closing the window can
// always end the worker.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/window_surface.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorbin::ui {

class Lcd99Readout;
class ResultsMemo;

// The controls the surface drives, all owned by the window.
struct SurfaceControls {
  ResultsMemo* memo = nullptr;
  QTimer* tick_timer = nullptr;
  QProgressBar* progress = nullptr;
  QLabel* files = nullptr;
  QLabel* errors = nullptr;
  QLabel* kilobytes = nullptr;
  Lcd99Readout* elapsed = nullptr;
  QPushButton* start = nullptr;
  QPushButton* pause = nullptr;
  QPushButton* stop = nullptr;
};

class QtWindowSurface final : public QObject, public WindowSurface {
  Q_OBJECT
 public:
  // The log's room: at most `capacity` bytes of text (UTF-8, a line break counted per line) and
  // at most `max_lines` lines. The log keeps a line in its bytes and 4 more, so a full log of a
  // disc with millions of short names stays near 100 MB (bench/window-vs-checker measures it).
  static constexpr std::size_t kDefaultCapacity = 64u << 20;
  static constexpr std::int64_t kDefaultMaxLines = 3'000'000;

  QtWindowSurface(SurfaceControls controls, std::size_t capacity = kDefaultCapacity,
                  std::int64_t max_lines = kDefaultMaxLines, QObject* parent = nullptr);
  ~QtWindowSurface() override;

  // WindowSurface, callable from any thread.
  LogAppend AppendLogLine(std::string_view line) override;
  void ClearLog() override;
  void ShowMessageAndWait(std::string_view text) override;
  void SetTickTimer(bool on) override;
  void SetProgressMax(std::uint64_t bytes) override;
  void SetProgressPosition(std::uint64_t bytes) override;
  void StepProgress(std::uint64_t bytes) override;
  void SetFilesText(std::string_view text) override;
  void SetErrorsText(std::string_view text) override;
  void SetKilobytesText(std::string_view text) override;
  void SetElapsedText(std::string_view text) override;
  void SetStartEnabled(bool enabled) override;
  void SetPauseEnabled(bool enabled) override;
  void SetStopEnabled(bool enabled) override;
  // UI thread: applies everything pending to the widgets now.
  void Drain();
  // UI thread: shows a message that waits for the next drain now, and then the log's clear and
  // lines that came after it, so that they reach the screen in the order they were made: the
  // pause line's overflow is seen before the pause takes effect. Nothing when no message waits.
  void ShowPendingMessage();
  // UI thread: applies only the pending switches of the tick timer and the buttons (cheap: no
  // log lines).
  void ApplySwitches();
  // UI thread: the log's text was replaced outside the surface (the help text at start-up).
  void ResetLogSize(std::int64_t lines, std::size_t bytes);
  // UI thread: the window is closing; nobody will acknowledge a message any more.
  void Shutdown();

  // How the overflow message is shown; the default is a message box of its own. It must call
  // `acknowledge` once the message has been seen (it may do so later, from the event loop).
  using MessagePresenter = std::function<void(const QString& text, std::function<void()> acknowledge)>;
  void SetMessagePresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }

  std::size_t Capacity() const { return capacity_; }

 signals:
  // After every drain; the window uses it to notice the end of a run.
  void Drained();

 private:
  struct Pending {
    bool clear = false;
    std::vector<std::string> lines;
    std::optional<std::string> files, errors, kilobytes, elapsed;
    std::optional<bool> tick, start, pause, stop;
    std::optional<std::string> message;
    bool progress_changed = false;
  };

  void ApplySwitches(Pending& work);
  void Acknowledge();
  void ApplyProgress();

  SurfaceControls controls_;
  const std::size_t capacity_;
  const std::int64_t max_lines_;
  QTimer drain_timer_;
  MessagePresenter presenter_;

  std::mutex mutex_;
  Pending pending_;
  std::int64_t log_lines_ = 0;  // lines in the log, pending ones included
  std::size_t log_bytes_ = 0;
  std::condition_variable acknowledged_;
  std::uint64_t messages_shown_ = 0;
  std::uint64_t messages_acknowledged_ = 0;
  bool shut_down_ = false;

  std::atomic<std::uint64_t> progress_max_{100};
  std::atomic<std::uint64_t> progress_position_{0};
  std::atomic<bool> progress_dirty_{false};
};

}  // namespace quorbin::ui
