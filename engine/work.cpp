/*
 * Starts and stops the worker thread that runs one scan. Start keeps the request, installs a
 * do-nothing handler for the interrupt signal once per process, and launches Execute. Execute
 * clears the log and counters, walks the tree through a ScanRun, then writes the closing line and
 * resets the run buttons. Terminate sets the stop flag and sends the signal so blocked calls
 * return with EINTR. finished_mutex_ orders that signal against Execute's end.
 */
#include "engine/work.h"

#include <csignal>

#include "engine/log_lines.h"
#include "engine/scan_run.h"

namespace quorbin {
namespace {

void IgnoreInterrupt(int) {}

void InstallInterruptHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = IgnoreInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the interrupted call must come back with EINTR
    sigaction(TWork::InterruptSignal(), &action, nullptr);
  });
}

}  // namespace

int TWork::InterruptSignal() { return SIGRTMIN + 4; }

TWork::~TWork() {
  if (!thread_.joinable()) return;
  Terminate();
  flags_.Release();
  thread_.join();
}

// A second Start while the thread is still joinable is ignored; Join must come first.
void TWork::Start(RunRequest request) {
  if (thread_.joinable()) return;
  request_ = std::move(request);
  InstallInterruptHandler();
  thread_ = std::thread([this] { Execute(); });
  handle_.store(thread_.native_handle(), std::memory_order_release);
}

void TWork::Terminate() {
  flags_.Terminate();
  InterruptWorker();
}

void TWork::InterruptWorker() {
  // Under finished_mutex_ Execute cannot return meanwhile, so the thread still exists (it is
  // joined only after Execute has returned) and the signal cannot reach a thread that is gone.
  std::lock_guard lock(finished_mutex_);
  // A default handle means Start has not stored it yet; release and acquire make a stored one
  // visible here.
  const pthread_t handle = handle_.load(std::memory_order_acquire);
  if (handle == pthread_t{} || Finished()) return;
  pthread_kill(handle, InterruptSignal());
  flags_.InterruptReaders(InterruptSignal());
}

void TWork::Join() {
  if (thread_.joinable()) thread_.join();
}

void TWork::Execute() {
  WindowSurface& surface = session_.surface;
  surface.ClearLog();
  session_.counters = ScanCounters{};
  {
    // The run's scope closes before the closing line, so its destructor joins the readers first.
    ScanRun run(session_, flags_, request_);
    run.WalkFrom(request_.directory, request_.mount);
  }
  if (request_.observer != nullptr) request_.observer->WalkEnded(flags_.Terminated());
  session_.log.LogClosingLine(flags_.Terminated() ? log_lines::kStopped : log_lines::kDone);
  surface.SetStartEnabled(true);
  surface.SetTickTimer(false);
  surface.SetPauseEnabled(false);
  surface.SetStopEnabled(false);
  {
    // Set under the mutex, so InterruptWorker sends no signal once Execute is about to return.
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
