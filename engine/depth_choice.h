// DepthChoice: how many read-ahead readers a run keeps at work, chosen while it goes on from how
// fast the files are read (a file and each of its full blocks count one unit).
// No threads and no clock of its own: the caller gives the time with every report, so the rule
// can be followed window by window with made-up rates.
//
// Windows. After every change of depth comes a short settling window whose rate is thrown away:
// readers are starting or idling, and the ring still holds files read at the old depth (a switch
// to none would otherwise begin with a ring of files read already and look faster than it is).
// Then judged windows of at least kJudgedWindow and kJudgedUnits each (the run's first at none
// only kFirstWindow: a tree of a few large files is read one at a time until it ends). A
// depth counts by its best judged window: on a shared machine another process slows a window
// down far more often than anything speeds one up.
//
// The rule:
//   1. none for a window (the sequential engine), then two readers. Readers clearly faster or
//      slower than none (kClearly) decide at once; otherwise each gets kWindowsPerDepth windows
//      (two, back to none, none) and readers are kept only when they beat none by kLeaveNone: a
//      medium that punishes seeks (a disc, a spinning disk), or a machine with no core to spare,
//      stays at none, the files in walk order, one at a time. A run of a few seconds pays for
//      each slow window it tries, and a seek-bound medium takes two or three times as long with
//      two readers;
//   2. from there, double (4, 8, ... the maximum) while a step keeps kKeepClimbing of the best
//      rate judged so far: a device whose queue depth pays (virtio, NVMe, SSD, USB with UAS) shows
//      its gain only over several steps, and more requests in flight rarely cost anything there.
//      A step goes on after its first window when that keeps up, and gets one more look when not;
//   3. the climb ends at the top, at a step that still loses, or after kFlatSteps steps in a row
//      that gain less than kStepGains over the best before them (a queue's gain shrinks with its
//      depth: two flat steps are its plateau). It settles on the shallowest depth whose best
//      window came within kNearBest of the best of all: where the depths are alike, as on a
//      warm cache with a core to spare, every reader past the few the worker can use only adds
//      hand-overs between threads;
//   4. once settled below the top, every kWindowsBeforeProbe judged windows one step deeper is
//      tried (two from none, where readers must again beat none by kLeaveNone), against the
//      better of the settled depth's last two windows, and the climb goes on from there by 2 and
//      3 while it pays: the tree may go from large files to small ones, or the machine's load may
//      change. Settled at two, every other probe (the first) tries none instead: two readers stay
//      only if they still beat it by kLeaveNone: the opening decides on one window when it looks
//      clear, and another process may have slowed that window down. A probe's step is judged by
//      one window: on a seek-bound medium each try costs one slow window in that many, and the
//      next try is never far off.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace quorbin {

class DepthChoice {
 public:
  using Clock = std::chrono::steady_clock;

  // Long enough to hold many files or blocks even on a slow medium and to ride out the jitter of
  // a shared machine, short enough that a run of a few seconds still climbs to its depth early.
  static constexpr Clock::duration kJudgedWindow = std::chrono::milliseconds(50);
  static constexpr Clock::duration kFirstWindow = std::chrono::milliseconds(10);
  static constexpr std::uint64_t kJudgedUnits = 256;
  // Long enough for a ring of files read at the old depth to drain at the new one.
  static constexpr Clock::duration kSettleWindow = std::chrono::milliseconds(20);
  static constexpr std::uint64_t kSettleUnits = 128;
  // Judged windows at each depth, the best of them counting: a shared machine's noise mostly
  // slows a window down (another process had the core, or the disk), seldom speeds it up.
  static constexpr int kWindowsPerDepth = 2;
  // Readers must bring this much more than none to be kept: below it the gain is within the noise
  // of a shared machine, and a medium that punishes seeks must not get more files at once (it
  // loses half or more there). A tenth was too much: warm small files gain 10 to 15 % from two
  // readers on a two-core machine, and the noise of single windows kept them at none.
  static constexpr double kLeaveNone = 1.05;
  // A first window at two readers this much faster or slower than none's decides without more:
  // noise on a shared machine slows a window down by a fifth far less often than that.
  static constexpr double kClearly = 1.25;
  // Past two readers, going deeper stops only where a step clearly loses: beyond the noise of a
  // shared machine, where one judged window may take twice as long as the one before.
  static constexpr double kKeepClimbing = 0.90;
  // A step gains when it brings this much over the best depth before it; this many steps in a row
  // that do not end the climb.
  static constexpr double kStepGains = 1.05;
  static constexpr int kFlatSteps = 2;
  // Settling takes the shallowest depth this close to the best: a twentieth is about the spread of
  // single windows on a shared machine.
  static constexpr double kNearBest = 0.95;
  static constexpr int kWindowsBeforeProbe = 128;

  // `max_depth`: a power of two, at least 2.
  explicit DepthChoice(int max_depth, Clock::time_point start);

  int Depth() const { return depth_; }

  // The worker has got through `units` more by `now`. True when the depth has just changed.
  bool Consumed(std::uint64_t units, Clock::time_point now) { return Add(units) && Look(now); }
  // The same in two steps, so that the clock is read only once enough units have come: Add is
  // true when they have, and Look then ends the window if its time is up too.
  bool Add(std::uint64_t units) {
    window_units_ += units;
    return window_units_ >= (settling_ ? kSettleUnits : kJudgedUnits);
  }
  bool Look(Clock::time_point now);

  // One judged window's rate (units per second) at the current depth; returns the depth for the
  // next window.
  int NextWindow(double rate);

 private:
  static constexpr int kLevels = 7;  // none, 2, 4, ... 64
  enum class Stage { kTryNone, kTryTwo, kTryNoneAgain, kClimb, kSettled, kProbeNone };

  static int LevelOf(int depth);
  static int DepthOf(int level) { return level == 0 ? 0 : 1 << level; }
  // The rate a level is judged by: none's as if it were kLeaveNone faster.
  double Judged(int level) const;
  void Climb(int depth);
  void Settle(int depth);
  // Ends a climb: the shallowest readers' depth within kNearBest of the best judged.
  void SettleNearBest();

  const int max_depth_;
  int depth_ = 0;
  Stage stage_ = Stage::kTryNone;
  // Since the last climb began: the best judged window at each level (0: not tried), and how many.
  std::array<double, kLevels> rates_{};
  std::array<int, kLevels> samples_{};
  int settled_windows_ = 0;
  int flat_steps_ = 0;  // steps of this climb in a row that did not gain
  double last_rate_ = 0;  // the settled depth's window before this one
  // A probe's loss is not looked at again: the next probe comes soon enough, and on a seek-bound
  // medium every window away from none is a slow one.
  bool probing_ = false;
  bool look_down_next_ = true;  // settled at two: the next probe tries none, not four

  // The run starts at none with nothing read at another depth: its first window is judged.
  bool settling_ = false;
  Clock::time_point window_start_;
  std::uint64_t window_units_ = 0;
};

}  // namespace quorbin
