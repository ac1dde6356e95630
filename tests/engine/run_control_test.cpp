// Steering a run: stop and hold take effect at safe points only; the end of a run; runs in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scan_fixture.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using testing::ScanFixture;
using testing::TempTree;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The closing line of a run that ends normally; tests compare the last logged line against it.
const std::string kDone = "**** Готово ****";
// The closing line written instead when the run is terminated.
const std::string kStopped = "**** Прервано ****";

// Waits (bounded) until the worker sits held in a safe point.
bool WaitUntilHeld(RunFlags& flags) {
  // Polls Waiting() once a millisecond, up to 2000 times (about two seconds), so a worker that
  // never reaches the safe point fails the assertion instead of hanging the test.
  for (int i = 0; i < 2000; ++i) {
    if (flags.Waiting()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Terminate comes from the first step callback, so after the first block of whichever file is read
// first; nothing but the stop line may follow.
TEST(RunControl, StopInTheMiddleOfAFileReadsNoFurtherBlock) {
  TempTree tree;
  tree.MakeFile("large", 1 << 20);
  tree.MakeFile("small", 10);
  ScanFixture scan(tree.Root());
  const Lines lines = scan.Run([&](TWork& work) {
    scan.surface.on_step = [&work](std::uint64_t) { work.Terminate(); };
  });
  // The start directory's line, the entry of the file being read, then kStopped.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), kStopped);
  EXPECT_EQ(lines.size(), 3u) << "no entry after the stop";
  EXPECT_EQ(scan.surface.Steps().size(), 1u) << "one block, then the stop";
  // The interrupted file still counts as one file.
  EXPECT_EQ(scan.session.counters.FileCount, 1u);
  EXPECT_EQ(scan.surface.FilesText(), "1");
  // Only what was read counts: one block of either file.
  EXPECT_EQ(scan.session.counters.TotalBytes, lines[1].rfind("large", 0) == 0 ? 32768u : 10u);
}

TEST(RunControl, StopDeepInTheTreeEndsEveryLevel) {
  TempTree tree;
  tree.MakeDirectory("a");
  tree.MakeDirectory("a/b");
  tree.MakeDirectory("a/b/c");
  // Five one-byte files at each of four levels, so entries remain both before and after the
  // deepest directory's line.
  for (const char* dir : {"", "a/", "a/b/", "a/b/c/"}) {
    for (int i = 0; i < 5; ++i) tree.MakeFile(std::string(dir) + "f" + std::to_string(i), 1);
  }
  ScanFixture scan(tree.Root());
  const std::string deepest = ">>>" + tree.Path("a/b/c");
  const Lines lines = scan.Run([&](TWork& work) {
    // Stops from inside the append of the deepest directory's line.
    scan.surface.on_append = [&work, &deepest](const std::string& line) {
      if (line == deepest) work.Terminate();
    };
  });
  const auto deep = std::find(lines.begin(), lines.end(), deepest);
  ASSERT_NE(deep, lines.end());
  // The stop line follows that line directly: the shallower levels unwind without writing another
  // directory line or entry.
  EXPECT_EQ(std::next(deep), std::prev(lines.end())) << "nothing between the stop and its line";
  EXPECT_EQ(lines.back(), kStopped);
}

TEST(RunControl, StoppedBeforeTheFirstEntry) {
  TempTree tree;
  tree.MakeFile("never", 1);
  ScanFixture scan(tree.Root());
  // Terminated before any entry is read: only the start directory's line and the stop line are
  // written.
  EXPECT_EQ(scan.Run([](TWork& work) { work.Terminate(); }),
            (Lines{">>>" + tree.Root(), kStopped}));
  EXPECT_EQ(scan.session.counters.FileCount, 0u);
}

TEST(RunControl, AHeldWorkerReadsAndWritesNothingUntilReleased) {
  TempTree tree;
  // Ten 32768-byte blocks, so a hold at the first step leaves this file mid-read.
  tree.MakeFile("large", 10 * 32768);
  tree.MakeFile("other", 3);
  ScanFixture scan(tree.Root());
  scan.session.log.BeginRun();
  TWork work(scan.session);
  std::atomic<bool> held_once{false};
  scan.surface.on_step = [&](std::uint64_t) {
    // exchange lets only the first step hold; steps after Release go on without holding again.
    if (!held_once.exchange(true)) work.Hold();  // as Pause would, mid-file
  };
  work.Start(scan.request);
  ASSERT_TRUE(WaitUntilHeld(work.Flags()));
  // Snapshots taken once held; unchanged counts after 50ms show nothing was read or written
  // meanwhile.
  const std::size_t steps = scan.surface.Steps().size();
  const std::size_t events = scan.surface.Events().size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(scan.surface.Steps().size(), steps);
  EXPECT_EQ(scan.surface.Events().size(), events);
  EXPECT_TRUE(work.Held());

  work.Release();
  work.Join();
  EXPECT_FALSE(work.Held());
  EXPECT_EQ(scan.surface.Lines().back(), kDone);
  EXPECT_EQ(scan.session.counters.FileCount, 2u) << "went on where it stopped";
  std::uint64_t bytes = 0;
  for (const auto step : scan.surface.Steps()) bytes += step;
  // The steps sum to both files' sizes: reading resumed at the held block, none repeated or
  // skipped.
  EXPECT_EQ(bytes, 10u * 32768 + 3);
}

TEST(RunControl, HoldBetweenEntriesAndStopWhileHeld) {
  TempTree tree;
  tree.MakeFile("f", 1);
  ScanFixture scan(tree.Root());
  scan.session.log.BeginRun();
  TWork work(scan.session);
  // Holds on the first directory line, before any entry is listed.
  scan.surface.on_append = [&](const std::string& line) {
    if (line.rfind(">>>", 0) == 0) work.Hold();
  };
  work.Start(scan.request);
  ASSERT_TRUE(WaitUntilHeld(work.Flags()));
  EXPECT_EQ(scan.surface.Lines().size(), 1u) << "held before the first entry";

  work.Terminate();  // a held run stays held until released
  std::this_thread::sleep_for(20ms);
  // Terminate alone does not free a held worker; only after Release does it write the stop line.
  EXPECT_TRUE(work.Flags().Waiting());
  work.Release();
  work.Join();
  EXPECT_EQ(scan.surface.Lines(), (Lines{">>>" + tree.Root(), kStopped}));
}

TEST(RunControl, DestroyingAHeldWorkerEndsItCleanly) {
  TempTree tree;
  tree.MakeFile("f", 1 << 20);
  ScanFixture scan(tree.Root());
  scan.session.log.BeginRun();
  {
    TWork work(scan.session);
    // Every step holds, so the destructor must end the held run itself; one step and the stop line
    // show it read no further.
    scan.surface.on_step = [&](std::uint64_t) { work.Hold(); };
    work.Start(scan.request);
    ASSERT_TRUE(WaitUntilHeld(work.Flags()));
  }  // joins without a hang
  EXPECT_EQ(scan.surface.Lines().back(), kStopped);
  EXPECT_EQ(scan.surface.Steps().size(), 1u);
}

TEST(RunControl, TheEndOfARunPutsTheControlsBackInOrder) {
  TempTree tree;
  ScanFixture scan(tree.Root());
  // An empty tree: the run writes only the start line and the done line.
  scan.Run();
  const std::vector<std::string> events = scan.surface.Events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front(), "clear");
  // The run's end in order: the done line, then start enabled and tick, pause and stop disabled.
  EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end()),
            (std::vector<std::string>{"append " + kDone, "start on", "tick off", "pause off",
                                      "stop off"}));
}

TEST(RunControl, EveryRunCountsFromZero) {
  TempTree tree;
  tree.MakeFile("f", 4096);
  ScanFixture scan(tree.Root());
  // Nonzero counters before the first run; the values asserted after two runs show each run resets
  // them instead of adding.
  scan.session.counters = {5, 2, 9 * 1024, 9};  // as if an earlier run had counted these
  scan.Run();
  scan.Run();
  EXPECT_EQ(scan.session.counters.FileCount, 1u);
  EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
  // 4096 bytes count as 4 kilobytes.
  EXPECT_EQ(scan.session.counters.TotalKB, 4u);
  EXPECT_EQ(scan.surface.FilesText(), "1");
  EXPECT_EQ(scan.surface.ErrorsText(), "0");
  EXPECT_EQ(scan.surface.Lines(), (Lines{">>>" + tree.Root(), "f\t4,096", kDone}));
}

TEST(RunControl, AnOverflowAtTheClosingLineLeavesItAlone) {
  TempTree tree;
  tree.MakeFile("f", 1);
  ScanFixture scan(tree.Root());
  // Two lines fill the log (start line and entry), so the done line overflows it: one message, one
  // clear, and the done line alone at index 0.
  scan.surface.SetCapacity(2);
  scan.Run();
  EXPECT_EQ(scan.surface.Lines(), (Lines{kDone}));
  EXPECT_EQ(scan.surface.Messages(), 1);
  EXPECT_EQ(scan.session.log.LastLogIndex(), 0);
}

}  // namespace
}  // namespace quorbin
