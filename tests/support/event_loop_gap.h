// The longest time a Qt event loop went without running a 5 ms timer, while it runs: how long
// the window stood still. For the tests that prove the window never waits.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace quorbin::testing {

class EventLoopGap {
 public:
  EventLoopGap() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    timer_.start(5);
  }
  // Counts the time since the last tick too: a call that blocks and returns is a gap.
  qint64 LongestMs() const { return std::max(longest_, clock_.elapsed() - last_); }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace quorbin::testing
