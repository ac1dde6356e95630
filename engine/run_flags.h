// The two flags through which the UI thread steers a running worker.
//
//   UI thread                          worker
//   Hold()      -> held = true         ... reaches a safe point (between entries, between blocks)
//                                      SafePoint(): sees held, waits on the condition variable
//   Release()   -> held = false, wake  returns from the wait and goes on where it stopped
//   Terminate() -> terminated = true   SafePoint() returns false: the walk winds up
//
// A held worker stays held after Terminate (a paused run that is stopping is still paused until
// released). The per-block check is two atomic loads; the mutex is taken only while held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorbin {

class RunFlags {
 public:
  void Hold();
  void Release();
  void Terminate();

  bool Held() const { return held_.load(std::memory_order_acquire); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // The flag itself, for the file layer: an interrupted call gives up once it is set.
  const std::atomic<bool>& TerminatedFlag() const { return terminated_; }

  // Worker side: waits here while held; true while the run should go on.
  bool SafePoint() {
    if (held_.load(std::memory_order_acquire)) WaitWhileHeld();
    return !terminated_.load(std::memory_order_acquire);
  }

  // True while the worker sits in a safe point waiting to be released.
  bool Waiting() const;

 private:
  void WaitWhileHeld();

  std::atomic<bool> held_{false};
  std::atomic<bool> terminated_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "Terminate is called from a signal handler");
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool waiting_ = false;
};

}  // namespace quorbin
