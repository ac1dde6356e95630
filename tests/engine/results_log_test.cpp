#include "engine/results_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/log_lines.h"
#include "tests/support/recording_surface.h"

namespace quorbin {
namespace {

using testing::RecordingSurface;
using Lines = std::vector<std::string>;

const std::string kOverflow(log_lines::kOverflowMessage);

// The overflow message as a person leaves it: it stays up, holding the thread that showed it,
// until the test acknowledges it.
class HeldMessage {
 public:
  explicit HeldMessage(RecordingSurface& surface) {
    surface.on_message = [this] {
      std::unique_lock lock(mutex_);
      up_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return acknowledged_; });
    };
  }
  void WaitUntilUp() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return up_; });
  }
  void Acknowledge() {
    {
      std::lock_guard lock(mutex_);
      acknowledged_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool up_ = false;
  bool acknowledged_ = false;
};


TEST(ResultsLog, AppendsLinesAndTracksTheLastIndex) {
  RecordingSurface surface;
  ResultsLog log(surface);
  log.BeginRun();
  EXPECT_EQ(log.LastLogIndex(), -1);
  log.LogLine("one");
  log.LogLine("two");
  EXPECT_EQ(surface.Lines(), (Lines{"one", "two"}));
  EXPECT_EQ(log.LastLogIndex(), 1);
  EXPECT_EQ(surface.Messages(), 0);
}

TEST(ResultsLog, ARunAfterASingleLineLogStartsWithoutAMessage) {
  RecordingSurface surface;
  ResultsLog log(surface);
  log.BeginRun();
  log.LogLine("only line");
  ASSERT_EQ(log.LastLogIndex(), 0);
  surface.ClearLog();
  log.BeginRun();
  log.LogLine("first of the next run");  // index 0 again
  EXPECT_EQ(surface.Messages(), 0);
  EXPECT_EQ(surface.Lines(), (Lines{"first of the next run"}));
}

TEST(ResultsLog, AFullLogIsClearedOnceAndTheLineThatFoundNoRoomIsKept) {
  RecordingSurface surface;
  surface.SetCapacity(3);
  ResultsLog log(surface);
  log.BeginRun();
  for (const char* line : {"l1", "l2", "l3", "l4", "l5"}) log.LogLine(line);

  EXPECT_EQ(surface.Messages(), 1);
  EXPECT_EQ(surface.Lines(), (Lines{"l4", "l5"}));
  EXPECT_EQ(surface.ShownLines(), (Lines{"l1", "l2", "l3", "l4", "l5"}));
  EXPECT_EQ(log.LastLogIndex(), 1);

  // The rule's steps, in order, around the append that found no room.
  const std::vector<std::string> events = surface.Events();
  const auto full = std::find(events.begin(), events.end(), "append l4");
  ASSERT_NE(full, events.end());
  EXPECT_EQ(std::vector<std::string>(full, full + 6),
            (std::vector<std::string>{"append l4", "tick off", "message " + kOverflow, "clear",
                                      "tick on", "append l4"}));
}

TEST(ResultsLog, EveryOverflowHasItsOwnMessage) {
  RecordingSurface surface;
  surface.SetCapacity(2);
  ResultsLog log(surface);
  log.BeginRun();
  for (int i = 0; i < 7; ++i) log.LogLine("line " + std::to_string(i));
  // 0 1 | full at 2: 2 3 | full at 4: 4 5 | full at 6: 6
  EXPECT_EQ(surface.Messages(), 3);
  EXPECT_EQ(surface.Lines(), (Lines{"line 6"}));
  EXPECT_EQ(log.LastLogIndex(), 0);
  EXPECT_EQ(surface.ShownLines().size(), 7u);
}

TEST(ResultsLog, ALineThatFitsNoLogAtAllDoesNotLoopForever) {
  RecordingSurface surface;
  surface.SetCapacity(0);
  ResultsLog log(surface);
  log.BeginRun();
  log.LogLine("never fits");
  log.LogLine("nor this");
  EXPECT_EQ(surface.Messages(), 2);
  EXPECT_TRUE(surface.Lines().empty());
}

TEST(ResultsLog, TwoThreadsAppendingThroughOverflowsLoseNoLine) {
  RecordingSurface surface;
  surface.SetCapacity(64);
  ResultsLog log(surface);
  log.BeginRun();
  constexpr int kPerThread = 3000;
  auto writer = [&](const char* prefix) {
    for (int i = 0; i < kPerThread; ++i) log.LogLine(prefix + std::to_string(i));
  };
  std::thread worker(writer, "w");
  std::thread ui(writer, "u");
  worker.join();
  ui.join();

  std::vector<std::string> shown = surface.ShownLines();
  ASSERT_EQ(shown.size(), 2u * kPerThread);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a line twice";
  // Each clear empties a full log: the number of messages follows from the capacity.
  EXPECT_EQ(surface.Messages(), (2 * kPerThread - 1) / 64);
}

// The UI thread writes the pause line while the worker waits for the overflow message that only
// the UI thread can acknowledge: the UI must not block, and both lines must reach the log.
TEST(ResultsLog, TheMessageThreadNeverWaitsForAnOverflowInProgress) {
  testing::RecordingSurface surface;
  surface.SetCapacity(2);
  ResultsLog log(surface);
  log.SetMessageThread(std::this_thread::get_id());
  log.BeginRun();
  log.LogLine("first");
  log.LogLine("second");

  HeldMessage message(surface);
  std::thread worker([&] { log.LogLine("worker line"); });
  message.WaitUntilUp();
  log.LogLine("pause line");  // returns although the overflow is not over
  message.Acknowledge();
  worker.join();

  EXPECT_EQ(surface.Messages(), 1);
  EXPECT_EQ(surface.ShownLines(),
            (std::vector<std::string>{"first", "second", "worker line", "pause line"}));
  EXPECT_EQ(surface.Lines(), (std::vector<std::string>{"worker line", "pause line"}));
}

// A worker that meets a full log while another thread's overflow message is up waits for the
// clear; closing the window must end that wait although the message is never acknowledged.
TEST(ResultsLog, ShutdownEndsTheWaitForAClearThatNeverComes) {
  testing::RecordingSurface surface;
  surface.SetCapacity(2);
  ResultsLog log(surface);
  log.BeginRun();
  log.LogLine("first");
  log.LogLine("second");

  HeldMessage message(surface);
  std::thread leader([&] { log.LogLine("leader"); });
  message.WaitUntilUp();
  std::mutex follower_mutex;
  std::condition_variable follower_changed;
  bool follower_done = false;
  std::thread follower([&] {
    log.LogLine("follower");
    std::lock_guard lock(follower_mutex);
    follower_done = true;
    follower_changed.notify_all();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it reach the wait
  log.Shutdown();
  bool ended = false;
  {
    std::unique_lock lock(follower_mutex);
    ended = follower_changed.wait_for(lock, std::chrono::seconds(2), [&] { return follower_done; });
  }
  message.Acknowledge();  // lets the leader go either way, so the test itself never hangs
  follower.join();
  leader.join();
  EXPECT_TRUE(ended) << "the follower still waited after Shutdown";
  // Nothing is written after Shutdown: the window that would show it is gone.
  log.LogLine("after shutdown");
  const std::vector<std::string> shown = surface.ShownLines();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "after shutdown"), 0);
}

// The pause line is refused once the run's closing line has begun, whether that line went in at
// once or waits for the overflow message it brought up; the next run takes pause lines again.
TEST(ResultsLog, NoPauseLineOnceTheClosingLineHasBegun) {
  for (const bool closing_line_waits : {false, true}) {
    SCOPED_TRACE(closing_line_waits ? "closing line waits for the message" : "closing line in");
    testing::RecordingSurface surface;
    surface.SetCapacity(closing_line_waits ? 1 : 10);
    ResultsLog log(surface);
    log.SetMessageThread(std::this_thread::get_id());
    log.BeginRun();
    log.LogLine("entry");

    HeldMessage message(surface);
    std::thread worker([&] { log.LogClosingLine("done"); });
    if (closing_line_waits) {
      message.WaitUntilUp();
    } else {
      worker.join();
    }
    EXPECT_FALSE(log.LogPauseLine("pause"));
    message.Acknowledge();
    if (worker.joinable()) worker.join();
    const std::vector<std::string> lines = surface.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "done");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "pause"), 0);

    log.BeginRun();
    EXPECT_TRUE(log.LogPauseLine("pause"));
  }
}

}  // namespace
}  // namespace quorbin
