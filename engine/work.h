// TWork: the worker thread of one run.
//
// Created held: no thread runs until Start, which hands it the run's request, so the owner can set
// everything up first. Release, Hold and Terminate then steer it through RunFlags; holds and stops take effect
// only at the walk's safe points. Execute is the thread's whole body.
//
// The owner keeps the object until Finished() and then destroys it (the destructor joins, which
// returns at once by then); this takes the place of a thread that frees itself, so nothing ever
// uses a freed worker. Destroying a worker that is still running stops it: terminate, release,
// join. It never waits for the UI thread on that path, so a front end that is shutting down must
// first release anything the worker may be waiting on (the overflow message).
//
// A stop must also reach a worker that waits inside a system call (a read that a scratched disc
// holds for minutes, a write to a pipe nobody reads): Terminate sends the worker thread (and every
// read-ahead reader) InterruptSignal, whose handler does nothing and is installed without SA_RESTART, so the call
// returns EINTR and the file layer, seeing the flag, gives it up. Where the kernel lets no
// signal end the wait (an unanswering hard network mount ends only for a fatal signal; a FUSE
// read that its file system has taken on and ignores interrupts is waited out by the kernel even
// for a process that exits), the worker cannot be waited for: a front end that must end in
// bounded time waits with WaitFinished and, if the worker has not finished, goes on without it
// (the checker does its scan in a child process for this).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "engine/run_flags.h"
#include "engine/scan_session.h"

namespace quorbin {

class TWork {
 public:
  explicit TWork(ScanSession& session) : session_(session) {}
  TWork(const TWork&) = delete;
  TWork& operator=(const TWork&) = delete;
  ~TWork();

  // Starts the thread on `request`; once only.
  void Start(RunRequest request);
  // Ends a hold.
  void Release() { flags_.Release(); }
  void Hold() { flags_.Hold(); }
  // Sets the terminate flag and interrupts a system call the worker is blocked in. Safe to call
  // at any time from any thread, before the start and after the end too; not from a signal
  // handler (it takes a lock).
  void Terminate();
  bool Held() const { return flags_.Held(); }
  bool Terminated() const { return flags_.Terminated(); }

  bool Started() const { return thread_.joinable(); }
  // True once Execute has returned.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits up to `timeout` for Execute to return; true when it has.
  bool WaitFinished(std::chrono::milliseconds timeout);
  // Waits for Execute to return (at once if it never started).
  void Join();

  RunFlags& Flags() { return flags_; }

  // The signal that Terminate sends the worker: a real-time signal that nothing else in the
  // program uses. Its handler is installed once, at the first Start.
  static int InterruptSignal();

 private:
  void Execute();
  void InterruptWorker();

  ScanSession& session_;
  RunRequest request_;  // set before the thread starts, then the thread's alone
  RunFlags flags_;
  std::thread thread_;
  // The thread's handle, kept apart from thread_ so that Terminate never reads thread_ while
  // the owner joins it; 0 before the start.
  std::atomic<pthread_t> handle_{0};
  std::atomic<bool> finished_{false};
  std::mutex finished_mutex_;
  std::condition_variable finished_signal_;
};

}  // namespace quorbin
