// What the window shows of the whole run beyond its fixed readouts' once-per-file rule: the
// kilobytes readout moves at most twice a second while a large file is read (the engine refreshes
// it when a file ends), and the dock entry shows the share of the run done. Updated after each
// drain of the window surface, on the UI thread; reads the engine's progress, which the worker
// writes without a lock.
#pragma once

#include <QLabel>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/launcher_entry.h"
#include "engine/run_progress.h"

namespace quorbin::ui {

class RunProgressView {
 public:
  // Milliseconds on a steady clock.
  using Clock = std::function<std::int64_t()>;
  static constexpr std::int64_t kIntervalMs = 500;

  // `launcher` may be null (no dock entry); it must outlive the view.
  RunProgressView(const RunProgress& progress, QLabel* kilobytes, std::string thousands_separator,
                  LauncherEntry* launcher, Clock clock);

  void Update();

 private:
  const RunProgress& progress_;
  QLabel* const kilobytes_;
  const std::string separator_;
  LauncherEntry* const launcher_;
  const Clock clock_;
  bool running_ = false;
  bool shown_in_run_ = false;  // the readout holds a figure of this run
  std::int64_t last_ms_ = 0;
};

}  // namespace quorbin::ui
