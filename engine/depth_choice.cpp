/*
 * Carries out the depth rule window by window. Add counts units, and Look closes a window once
 * both its units and its time are enough. Look discards a settling window's rate and passes a
 * judged window's rate to NextWindow. NextWindow keeps the best rate at each level and moves
 * through the stages; a changed depth makes Look start a settling window.
 */
#include "engine/depth_choice.h"

#include <algorithm>

namespace quorbin {

DepthChoice::DepthChoice(int max_depth, Clock::time_point start)
    : max_depth_(std::clamp(max_depth, 2, DepthOf(kLevels - 1))), window_start_(start) {}

int DepthChoice::LevelOf(int depth) {
  int level = 0;
  while (DepthOf(level) < depth) ++level;
  return level;
}

bool DepthChoice::Look(Clock::time_point now) {
  const auto span = now - window_start_;
  if (settling_) {
    // Add(0) checks the unit count again without adding to it.
    if (!Add(0) || span < kSettleWindow) return false;
    settling_ = false;
  } else {
    const bool first = stage_ == Stage::kTryNone;
    if (!Add(0) || span < (first ? kFirstWindow : kJudgedWindow)) return false;
    const int before = depth_;
    // For example, 300 units over 0.06 s is a rate of 5000 units per second.
    NextWindow(static_cast<double>(window_units_) /
               std::chrono::duration<double>(span).count());
    settling_ = depth_ != before;
  }
  window_start_ = now;
  window_units_ = 0;
  return settling_;
}

double DepthChoice::Judged(int level) const {
  // None at 1000 is judged as 1050, so readers must beat it by a twentieth.
  return level == 0 ? rates_[0] * kLeaveNone : rates_[level];
}

void DepthChoice::Settle(int depth) {
  depth_ = depth;
  stage_ = Stage::kSettled;
  settled_windows_ = 0;
  last_rate_ = 0;
  probing_ = false;
}

void DepthChoice::SettleNearBest() {
  double best = 0;
  for (int level = 1; level < kLevels; ++level) {
    if (samples_[level] > 0) best = std::max(best, rates_[level]);
  }
  for (int level = 1; level < kLevels; ++level) {
    // Levels are scanned upward, so the shallowest qualifies: with a best of 1000 at 8 readers,
    // 960 at 4 settles at 4.
    if (samples_[level] > 0 && rates_[level] >= best * kNearBest) {
      Settle(DepthOf(level));
      return;
    }
  }
}

void DepthChoice::Climb(int depth) {
  if (stage_ != Stage::kClimb) flat_steps_ = 0;
  depth_ = depth;
  stage_ = Stage::kClimb;
}

int DepthChoice::NextWindow(double rate) {
  const int level = LevelOf(depth_);
  // A window in which nothing at all was got through still says something: the slowest rate.
  rate = std::max(rate, 1e-9);
  if (stage_ == Stage::kSettled) {
    const double recent = std::max(rate, last_rate_);
    last_rate_ = rate;
    // Two readers look at none every other probe: one slow first window at none could have left
    // a seek-bound medium at two.
    const bool down = depth_ == 2 && (look_down_next_ || depth_ >= max_depth_);
    // At the maximum depth, only the downward probe from two (a maximum of 2) goes on.
    if (++settled_windows_ < kWindowsBeforeProbe || (depth_ >= max_depth_ && !down)) return depth_;
    // The probe is judged against the settled depth's last two windows.
    rates_.fill(0);
    samples_.fill(0);
    rates_[level] = recent;
    samples_[level] = kWindowsPerDepth;
    if (depth_ == 2) look_down_next_ = !look_down_next_;
    if (down) {
      depth_ = 0;
      stage_ = Stage::kProbeNone;
    } else {
      Climb(depth_ == 0 ? 2 : depth_ * 2);
    }
    probing_ = true;
    return depth_;
  }
  rates_[level] = std::max(rates_[level], rate);
  ++samples_[level];
  switch (stage_) {
    case Stage::kTryNone:
      depth_ = 2;
      stage_ = Stage::kTryTwo;
      break;
    case Stage::kTryTwo: {
      const double two = rates_[level];
      const double none = rates_[0];
      // With none at 1000, two at 1250 climbs to 4, and two at 800 settles at none, since 800 ×
      // 1.25 ≤ 1000.
      if (two >= none * kClearly) {
        Climb(4);
      } else if (two * kClearly <= none) {
        Settle(0);
      } else if (samples_[level] >= kWindowsPerDepth) {
        depth_ = 0;
        stage_ = Stage::kTryNoneAgain;
      }
      break;
    }
    case Stage::kTryNoneAgain:
      if (rates_[LevelOf(2)] >= Judged(0)) {
        Climb(4);
      } else {
        Settle(0);
      }
      break;
    case Stage::kClimb: {
      const int below = level - 1;
      double best_other = 0;
      for (int other = 0; other < kLevels; ++other) {
        if (other != level && samples_[other] > 0) best_other = std::max(best_other, Judged(other));
      }
      // Readers must pay for themselves; past them, a step goes on unless it clearly loses.
      const double needed = below == 0 ? Judged(0) : best_other * kKeepClimbing;
      if (rates_[level] >= needed) {
        // Against a best of 1000, a step at 1040 counts as flat and one at 1060 resets the count.
        flat_steps_ = rates_[level] >= best_other * kStepGains ? 0 : flat_steps_ + 1;
        if (depth_ < max_depth_ && flat_steps_ < kFlatSteps) {
          Climb(depth_ * 2);
        } else {
          SettleNearBest();
        }
      } else if (samples_[level] >= kWindowsPerDepth || probing_) {
        // Two readers that lost to none leave none; past them, readers have paid.
        if (below == 0) {
          Settle(0);
        } else {
          SettleNearBest();
        }
      }
      break;
    }
    case Stage::kProbeNone: {
      // After a probe at none, two readers stay only if their recent rate beats none's judged
      // rate.
      Settle(rates_[LevelOf(2)] >= Judged(0) ? 2 : 0);
      break;
    }
    case Stage::kSettled:
      break;
  }
  return depth_;
}

}  // namespace quorbin
