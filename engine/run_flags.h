// The two flags through which the UI thread steers a running worker and its readers.
//
//   UI thread                          worker                       read-ahead readers
//   Hold()      -> held = true         ... reaches a safe point     ... reach a hold point
//                                      (between entries, blocks)    (before a file, between blocks)
//                                      SafePoint(): waits           HoldPoint(): waits
//   Release()   -> held = false, wake  all of them return from the wait and go on where they were
//   Terminate() -> terminated = true   SafePoint() returns false    HoldPoint() returns false
//
// A held worker stays held after Terminate (a paused run that is stopping is still paused until
// released). The per-block check is two atomic loads; the mutex is taken only while held. Any
// number of threads may wait at once: Release wakes them all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <pthread.h>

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
    if (held_.load(std::memory_order_acquire)) WaitWhileHeld(worker_waiting_);
    return !terminated_.load(std::memory_order_acquire);
  }

  // Reader side: the same, counted apart, so Waiting() still tells of the worker alone.
  bool HoldPoint() {
    if (held_.load(std::memory_order_acquire)) WaitWhileHeld(readers_waiting_);
    return !terminated_.load(std::memory_order_acquire);
  }

  // True while the worker sits in a safe point waiting to be released.
  bool Waiting() const;

  // A read-ahead reader, for the time it lives, so that a stop can interrupt a system call it is
  // blocked in as it does the worker's (TWork::Terminate).
  class Interruptible {
   public:
    explicit Interruptible(RunFlags& flags);
    ~Interruptible();
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;

   private:
    RunFlags& flags_;
    pthread_t self_;
  };
  // Sends `signal` to every reader that lives now.
  void InterruptReaders(int signal);
  // How many read-ahead readers sit in a hold point.
  int ReadersWaiting() const;

 private:
  void WaitWhileHeld(int& waiting);

  std::atomic<bool> held_{false};
  std::atomic<bool> terminated_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "Terminate is called from a signal handler");
  mutable std::mutex mutex_;
  std::condition_variable released_;
  int worker_waiting_ = 0;
  int readers_waiting_ = 0;
  // A thread leaves this list before it ends, under the lock, so a signal never meets a thread
  // that is gone.
  std::mutex readers_mutex_;
  std::vector<pthread_t> readers_;
};

}  // namespace quorbin
