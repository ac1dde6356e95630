// Work that may block (a listing, a probe of a medium) run on a thread of its own, its result handed
// back on this object's thread: the window never waits for a disc.
//
// Threads: each run gets a thread started for it and left to end by itself; nothing ever waits
// for it. The object and its threads share one small channel: under its mutex a thread posts its
// result to the object (a queued call, so it arrives on the object's thread), and only while the
// object still exists; the destructor takes the same mutex to say it is gone. A newer run
// supersedes the older ones through the channel's counter, which the work may read as it goes
// (`superseded`): a superseded run posts nothing. A thread stuck in the kernel on a bad disc
// therefore holds neither the window nor the end of the program.
#pragma once

#include <QObject>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorbin::ui {

template <typename Result>
class LatestOnThread : public QObject {
 public:
  // Called on this object's thread with each result that is still wanted.
  using Receiver = std::function<void(Result&& result)>;
  // What a run that could get no thread delivers, from the error.
  using NoThread = std::function<Result(int error)>;

  LatestOnThread(Receiver receiver, NoThread no_thread, QObject* parent = nullptr)
      : QObject(parent),
        receiver_(std::move(receiver)),
        no_thread_(std::move(no_thread)),
        channel_(std::make_shared<Channel>()) {
    channel_->owner = this;
  }
  ~LatestOnThread() override {
    const std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->owner = nullptr;
    channel_->newest.fetch_add(1);  // whatever runs now is wanted no more
  }
  LatestOnThread(const LatestOnThread&) = delete;
  LatestOnThread& operator=(const LatestOnThread&) = delete;

  // Runs `work(superseded)` on a thread of its own; its result reaches the receiver unless
  // another Start or Cancel comes first. `work` is moved to the thread.
  template <typename Work>
  void Start(Work work) {
    const unsigned generation = ++generation_;
    channel_->newest.store(generation);
    busy_ = true;
    auto run = [channel = channel_, generation, work = std::move(work)]() mutable {
      const std::function<bool()> superseded = [&] {
        return channel->newest.load() != generation;
      };
      auto result = std::make_shared<Result>(work(superseded));
      const std::lock_guard<std::mutex> lock(channel->mutex);
      if (channel->owner == nullptr || superseded()) return;
      LatestOnThread* owner = channel->owner;
      // Posted under the mutex: the object cannot be destroyed in between, and a call still
      // queued when it is destroyed is dropped with it.
      QMetaObject::invokeMethod(
          owner, [owner, generation, result] { owner->Deliver(generation, *result); },
          Qt::QueuedConnection);
    };
    try {
      std::thread(std::move(run)).detach();
    } catch (const std::system_error& error) {
      // No thread to be had: the failure arrives as a result would, never in the caller's lap.
      auto result = std::make_shared<Result>(
          no_thread_(error.code().value() != 0 ? error.code().value() : EAGAIN));
      QMetaObject::invokeMethod(
          this, [this, generation, result] { Deliver(generation, *result); },
          Qt::QueuedConnection);
    }
  }

  // The run under way is wanted no more: its result is never handed over.
  void Cancel() {
    ++generation_;
    channel_->newest.store(generation_);
    busy_ = false;
  }

  // A run has been started and neither delivered nor cancelled.
  bool Busy() const { return busy_; }

 private:
  struct Channel {
    std::mutex mutex;
    LatestOnThread* owner = nullptr;  // null once the object is gone
    std::atomic<unsigned> newest{0};  // the generation still wanted
  };

  void Deliver(unsigned generation, Result& result) {
    if (generation != generation_) return;
    busy_ = false;
    if (receiver_) receiver_(std::move(result));
  }

  Receiver receiver_;
  NoThread no_thread_;
  std::shared_ptr<Channel> channel_;
  unsigned generation_ = 0;
  bool busy_ = false;
};

}  // namespace quorbin::ui
