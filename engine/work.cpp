#include "work.h"

#include "log_lines.h"
#include "scan_run.h"

namespace quorbin {

TWork::~TWork() {
  if (!thread_.joinable()) return;
  flags_.Terminate();
  flags_.Release();
  thread_.join();
}

void TWork::Release() {
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Execute(); });
    return;
  }
  flags_.Release();
}

void TWork::Join() {
  if (thread_.joinable()) thread_.join();
}

void TWork::Execute() {
  WindowSurface& surface = session_.surface;
  surface.ClearLog();
  session_.counters.TotalKB = 0;
  {
    ScanRun run(session_, flags_);
    run.WalkFrom(surface.OpenDirectory());
  }
  session_.log.LogClosingLine(flags_.Terminated() ? log_lines::kStopped : log_lines::kDone);
  surface.SetStartEnabled(true);
  surface.SetTickTimer(false);
  surface.SetPauseEnabled(false);
  surface.SetStopEnabled(false);
  {
    std::lock_guard lock(finished_mutex_);
    finished_.store(true, std::memory_order_release);
  }
  finished_signal_.notify_all();
}

bool TWork::WaitFinished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(finished_mutex_);
  return finished_signal_.wait_for(lock, timeout, [this] { return Finished(); });
}

}  // namespace quorbin
