// The read-ahead depth rule, window by window, without threads or a real clock: first judged rates
// fed straight in with the depth expected after each, then whole runs on modelled media through
// the windowing (settling windows, minimum spans and units) with a made-up clock.
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/depth_choice.h"

namespace quorbin {
namespace {

constexpr int kMax = 32;
constexpr int kProbe = DepthChoice::kWindowsBeforeProbe;

// `windows` judged windows of `rate`; the depth must stay where it was until the last of them,
// and be `depth` after it.
struct Windows {
  int windows;
  double rate;
  int depth;
};

struct RateCase {
  std::string name;
  std::vector<Windows> sequence;
};

// The opening every climb shares: one window at none, then two readers twice as fast.
const std::vector<Windows> kReadersPay = {{1, 100, 2}, {1, 200, 4}};

std::vector<Windows> After(std::vector<Windows> first, const std::vector<Windows>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

const RateCase kRateCases[] = {
    {"SeekBoundMediumGoesBackToNoneAfterOneWindow",  // two at once take nearly twice as long
     {{1, 190, 2}, {1, 100, 0}, {kProbe - 1, 190, 0}}},
    {"ReadersGainingLessThanATwentiethStayAtNone",
     {{1, 100, 2}, {1, 104, 2}, {1, 104, 0}, {1, 100, 0}, {kProbe - 1, 100, 0}}},
    {"ReadersGainingMoreThanATwentiethLeaveNone",
     {{1, 100, 2}, {1, 106, 2}, {1, 106, 0}, {1, 100, 4}}},
    {"ReadersAreJudgedByTheirBestWindow",  // a slow first window does not doom them
     {{1, 100, 2}, {1, 85, 2}, {1, 110, 0}, {1, 100, 4}}},
    {"NoneIsJudgedByItsBestWindowToo", {{1, 85, 2}, {1, 100, 2}, {1, 100, 0}, {1, 101, 0}}},
    {"ReadersClearlySlowerThanNoneDecideAtOnce", {{1, 125, 2}, {1, 100, 0}}},
    {"ReadersClearlyFasterThanNoneDecideAtOnce", {{1, 100, 2}, {1, 125, 4}}},
    {"ClimbingToTheTopWhileStepsPayAndStayingThere",
     After(kReadersPay, {{1, 300, 8}, {1, 400, 16}, {1, 500, 32}, {1, 600, 32}, {300, 600, 32}})},
    {"AStepThatLosesALittleStillClimbs",  // 0.9 of the best is no loss, one flat step no end
     After(kReadersPay, {{1, 300, 8}, {1, 275, 16}, {1, 400, 32}, {1, 500, 32}})},
    {"TwoFlatStepsEndTheClimbOnTheShallowestNearTheBest",  // 4 is within a twentieth of 8
     After(kReadersPay, {{1, 300, 8}, {1, 310, 16}, {1, 305, 4}, {kProbe - 1, 300, 4}})},
    {"AtTheTopTheShallowestNearTheBestIsKept",
     After(kReadersPay, {{1, 300, 8}, {1, 400, 16}, {1, 500, 32}, {1, 510, 16}})},
    {"AStepThatLosesTwiceFallsBack",
     After(kReadersPay, {{1, 300, 8}, {1, 200, 8}, {1, 250, 4}, {kProbe - 1, 300, 4}})},
    {"AStepThatLosesOnceIsLookedAtAgain",
     After(kReadersPay, {{1, 300, 8}, {1, 100, 8}, {1, 290, 16}})},
    {"AFallBackToTwoReaders",
     After(kReadersPay, {{1, 150, 4}, {1, 150, 2}, {kProbe - 1, 200, 2}})},
    {"SettledAtTwoEveryOtherProbeLooksAtNoneAndKeepsTwoWhileTheyPay",
     After(kReadersPay, {{1, 150, 4}, {1, 150, 2}, {kProbe, 200, 0}, {1, 150, 2},
                         {kProbe, 200, 4}, {1, 100, 2}, {kProbe, 200, 0}})},
    {"AFirstWindowAtNoneSlowedByNoiseIsMendedByAProbe",  // a seek-bound medium, none's first
                                                           // window slowed to a third
     {{1, 60, 2}, {1, 100, 4}, {1, 60, 4}, {1, 60, 2}, {kProbe, 100, 0}, {1, 190, 0},
      {kProbe - 1, 190, 0}}},
    {"TheProbeFromNoneGoesBackAtOnceWhenTwoStillLose",
     {{1, 190, 2}, {1, 100, 0}, {kProbe, 190, 2}, {1, 100, 0}, {kProbe, 190, 2}, {1, 100, 0}}},
    {"TheProbeFromNoneClimbsOnWhenTheMediumHasChanged",
     {{1, 190, 2}, {1, 100, 0},
      {kProbe, 190, 2}, {1, 400, 4}, {1, 600, 8}, {1, 700, 16}, {1, 300, 8}}},
    {"TheProbeFromASettledDepthClimbsOnWhileItPays",
     After(kReadersPay, {{1, 300, 8}, {1, 200, 8}, {1, 250, 4},
                         {kProbe, 300, 8}, {1, 400, 16}, {1, 500, 32}, {kProbe + 5, 600, 32}})},
    {"TheProbeIsJudgedAgainstTheSettledDepthsLastWindows",
     After(kReadersPay, {{1, 150, 4}, {1, 150, 2},
                         {kProbe - 2, 100, 2}, {1, 300, 2}, {1, 100, 0}, {1, 260, 2}})},
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class DepthRule : public ::testing::TestWithParam<RateCase> {};

TEST_P(DepthRule, FollowsTheRateSequence) {
  DepthChoice choice(kMax, DepthChoice::Clock::time_point{});
  ASSERT_EQ(choice.Depth(), 0) << "the run starts with none, as the sequential engine";
  int window = 0;
  for (const Windows& run : GetParam().sequence) {
    const int before = choice.Depth();
    for (int i = 0; i < run.windows; ++i) {
      ++window;
      const int depth = choice.NextWindow(run.rate);
      ASSERT_EQ(depth, choice.Depth());
      ASSERT_EQ(depth, i + 1 < run.windows ? before : run.depth)
          << "after window " << window << " (rate " << run.rate << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, DepthRule, ::testing::ValuesIn(kRateCases),
                         [](const auto& info) { return info.param.name; });

TEST(DepthRule, NeverGoesPastItsMaximum) {
  DepthChoice choice(8, DepthChoice::Clock::time_point{});
  for (double rate : {100.0, 200.0}) choice.NextWindow(rate);
  ASSERT_EQ(choice.Depth(), 4);
  EXPECT_EQ(choice.NextWindow(300), 8);
  EXPECT_EQ(choice.NextWindow(400), 8);
  for (int i = 0; i < 3 * kProbe; ++i) ASSERT_EQ(choice.NextWindow(400 + i), 8);
}

// A whole run on a modelled medium, through Consumed and a made-up clock: every file is two units
// and takes as long as the medium's rate at the current depth says. After a change the ring still
// holds files read at the old depth, so the next files come at the old depth's rate: the settling
// window must keep them out of the judged one. The run must end on the expected depth and get
// through at least `efficiency` of what the medium's fastest depth would have in the same time,
// the climb and the probes included.
struct Medium {
  std::string name;
  std::map<int, double> units_per_second;  // by depth
  int settles_at;
  double efficiency;
};

void PrintTo(const Medium& m, std::ostream* out) { *out << m.name; }

constexpr int kRingFiles = 64;
constexpr double kRunSeconds = 30;

class DepthOnAMedium : public ::testing::TestWithParam<Medium> {};

TEST_P(DepthOnAMedium, SettlesOnADepthNearTheFastest) {
  const Medium& medium = GetParam();
  DepthChoice::Clock::time_point now{};
  const auto run_end = now + std::chrono::duration_cast<DepthChoice::Clock::duration>(
                                 std::chrono::duration<double>(kRunSeconds));
  DepthChoice choice(kMax, now);
  int depth = choice.Depth();
  int old_depth = depth;
  int carried = 0;  // files still to come at the old depth's rate
  double units = 0;
  while (now < run_end) {
    const double rate = medium.units_per_second.at(carried > 0 ? old_depth : depth);
    if (carried > 0) --carried;
    now += std::chrono::duration_cast<DepthChoice::Clock::duration>(
        std::chrono::duration<double>(2.0 / rate));
    units += 2;
    if (choice.Consumed(2, now)) {
      EXPECT_NE(choice.Depth(), depth) << "a change reported where there was none";
      old_depth = depth;
      depth = choice.Depth();
      carried = kRingFiles;
    } else {
      ASSERT_EQ(choice.Depth(), depth) << "a change not reported";
    }
  }
  EXPECT_EQ(depth, medium.settles_at);
  double fastest = 0;
  for (const auto& [d, rate] : medium.units_per_second) fastest = std::max(fastest, rate);
  EXPECT_GE(units / (fastest * kRunSeconds), medium.efficiency);
}

const Medium kMedia[] = {
    // Two files at once take 1.9 times as long, four 3.1 times: the probes must cost little.
    {"SeekBound", {{0, 2000}, {2, 1050}, {4, 650}, {8, 400}, {16, 250}, {32, 150}}, 0, 0.97},
    // No core to spare: readers only add the hand-over between threads.
    {"NoCoreToSpare", {{0, 20000}, {2, 19000}, {4, 18800}, {8, 18600}, {16, 18400}, {32, 18000}},
     0, 0.97},
    // A queue that pays up to sixteen requests in flight; thirty-two is no better.
    {"QueueDepthPays", {{0, 3800}, {2, 6000}, {4, 10000}, {8, 16000}, {16, 18000}, {32, 17500}},
     16, 0.93},
    // More requests in flight hurt past eight.
    {"QueuePeaksAtEight", {{0, 3800}, {2, 6000}, {4, 10000}, {8, 16000}, {16, 12000}, {32, 9000}},
     8, 0.93},
    // A warm cache with a core free: two readers are all the worker can use; more cost a little.
    {"TwoReadersKeepTheWorkerBusy",
     {{0, 30000}, {2, 45000}, {4, 45500}, {8, 44000}, {16, 43000}, {32, 42000}}, 2, 0.97},
};

INSTANTIATE_TEST_SUITE_P(Media, DepthOnAMedium, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return info.param.name; });

TEST(DepthWindows, TheFirstWindowIsJudgedAndEveryChangeSettlesFirst) {
  using std::chrono::milliseconds;
  const DepthChoice::Clock::time_point start{};
  DepthChoice choice(kMax, start);
  const std::uint64_t window_units = DepthChoice::kJudgedUnits + 10;
  // Nothing was read at another depth before the start: the first window is judged, and a short
  // one. Judged windows need both their span and their units.
  const auto first_end = start + DepthChoice::kFirstWindow + milliseconds(1);
  EXPECT_FALSE(choice.Consumed(DepthChoice::kJudgedUnits, first_end - milliseconds(2)));
  EXPECT_TRUE(choice.Consumed(10, first_end));  // judged at none: on to two
  EXPECT_EQ(choice.Depth(), 2);
  // What was read at the old depth comes in at once: the settling window swallows it, however
  // fast, until it has lasted and held enough.
  EXPECT_FALSE(choice.Consumed(100000, first_end + milliseconds(1)));
  const auto settled = first_end + DepthChoice::kSettleWindow;
  EXPECT_FALSE(choice.Consumed(10, settled));  // settled; a judged window opens
  // Later windows are full ones. Two readers at several times none's rate in their first
  // window: on to four at once.
  EXPECT_FALSE(choice.Consumed(10 * window_units, settled + DepthChoice::kJudgedWindow -
                                                      milliseconds(1)));
  EXPECT_TRUE(choice.Consumed(0, settled + DepthChoice::kJudgedWindow + milliseconds(1)));
  EXPECT_EQ(choice.Depth(), 4);
}

}  // namespace
}  // namespace quorbin
