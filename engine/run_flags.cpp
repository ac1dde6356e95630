#include "run_flags.h"

namespace quorbin {

void RunFlags::Hold() {
  std::lock_guard lock(mutex_);
  held_.store(true, std::memory_order_release);
}

void RunFlags::Release() {
  {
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

void RunFlags::WaitWhileHeld(int& waiting) {
  std::unique_lock lock(mutex_);
  ++waiting;
  released_.wait(lock, [this] { return !held_.load(std::memory_order_acquire); });
  --waiting;
}

}  // namespace quorbin
