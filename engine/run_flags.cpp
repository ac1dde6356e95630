/*
 * Implements the UI thread's hold, release and terminate of a running worker. Hold and Release
 * flip the held flag under the mutex, and WaitWhileHeld sleeps on the condition variable until it
 * clears, counting itself in a caller-given counter meanwhile. Interruptible lists the current
 * thread for its lifetime so that InterruptReaders can signal each listed thread.
 */
#include "engine/run_flags.h"

#include <algorithm>
#include <csignal>

namespace quorbin {

void RunFlags::Hold() {
  std::lock_guard lock(mutex_);
  held_.store(true, std::memory_order_release);
}

void RunFlags::Release() {
  {
    // Clearing under the mutex means a waiter cannot test held and then sleep past this wakeup.
    std::lock_guard lock(mutex_);
    held_.store(false, std::memory_order_release);
  }
  released_.notify_all();
}

void RunFlags::Terminate() { terminated_.store(true, std::memory_order_release); }

bool RunFlags::Waiting() const {
  std::lock_guard lock(mutex_);
  return worker_waiting_ > 0;
}

int RunFlags::ReadersWaiting() const {
  std::lock_guard lock(mutex_);
  return readers_waiting_;
}

RunFlags::Interruptible::Interruptible(RunFlags& flags) : flags_(flags), self_(pthread_self()) {
  std::lock_guard lock(flags_.readers_mutex_);
  flags_.readers_.push_back(self_);
}

RunFlags::Interruptible::~Interruptible() {
  std::lock_guard lock(flags_.readers_mutex_);
  auto& readers = flags_.readers_;
  // The constructor pushed this thread, so the search finds it.
  readers.erase(std::find_if(readers.begin(), readers.end(),
                             [this](pthread_t reader) { return pthread_equal(reader, self_); }));
}

void RunFlags::InterruptReaders(int signal) {
  std::lock_guard lock(readers_mutex_);
  // Holding readers_mutex_ keeps any reader from leaving the list mid-loop.
  for (const pthread_t reader : readers_) pthread_kill(reader, signal);
}

void RunFlags::WaitWhileHeld(int& waiting) {
  std::unique_lock lock(mutex_);
  // Waiting and ReadersWaiting read these counts while the thread sleeps.
  ++waiting;
  released_.wait(lock, [this] { return !held_.load(std::memory_order_acquire); });
  --waiting;
}

}  // namespace quorbin
