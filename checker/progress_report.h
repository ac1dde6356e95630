// The whole run's progress as the checker shows it: a line on standard error rewritten in place,
// and with --json --progress an object in the output at most once a second. Called from the
// runner's main thread while the worker runs; it reads only the run's RunProgress.
#pragma once

#include <chrono>
#include <string>

#include "checker/progress_meter.h"
#include "checker/stream_surface.h"
#include "engine/run_progress.h"

namespace quorbin::checker {

// Back to the start of the terminal's line and erase it.
constexpr const char* kClearLine = "\r\033[K";

class ProgressReport {
 public:
  ProgressReport(bool line, bool json, const RunProgress& progress, std::string separator)
      : line_(line), json_(json), progress_(progress), separator_(std::move(separator)) {}

  void Show(StreamSurface& surface, std::chrono::milliseconds elapsed);
  // The run is over: its last state stays on screen, above the summary.
  void Finish(StreamSurface& surface, std::chrono::milliseconds elapsed);
  // For an end with no time to spare: the line goes.
  void Clear();

 private:
  const bool line_;
  bool json_;
  const RunProgress& progress_;
  const std::string separator_;
  ProgressMeter meter_;
  std::chrono::milliseconds last_json_{-1};
  bool shown_ = false;
};

}  // namespace quorbin::checker
