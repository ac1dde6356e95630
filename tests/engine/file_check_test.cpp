// The file check: blocks, counters, texts and readouts, on real files.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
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

struct BlockCase {
  std::uint64_t size;
  std::vector<std::uint64_t> steps;  // bytes delivered by each read, in order
  std::uint64_t kilobytes;
};

TEST(FileCheck, ReadsInBlocksUntilAShortOneAndCountsWholeKilobytes) {
  const BlockCase cases[] = {
      {0, {0}, 0},
      {1, {1}, 0},
      {1023, {1023}, 0},
      {1024, {1024}, 1},
      {2047, {2047}, 1},
      {32767, {32767}, 31},
      {32768, {32768, 0}, 32},
      {32769, {32768, 1}, 32},
      {65536, {32768, 32768, 0}, 64},
      {100000, {32768, 32768, 32768, 1696}, 97},
  };
  for (const BlockCase& c : cases) {
    TempTree tree;
    tree.MakeFile("f", c.size);
    ScanFixture scan(tree.Root());
    const std::vector<std::string> lines = scan.Run();
    ASSERT_EQ(lines.size(), 3u) << c.size;
    EXPECT_EQ(scan.surface.Steps(), c.steps) << c.size;
    EXPECT_EQ(scan.session.counters.TotalKB, c.kilobytes) << c.size;
    EXPECT_EQ(scan.session.counters.FileCount, 1u);
    EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
  }
}

struct ManyFilesCase {
  int files;
  std::uint64_t size;
  std::uint64_t kilobytes;  // of all their bytes together
  const char* shown;
};

// The kilobytes are the bytes read, summed over the files and divided once: files under a
// kilobyte each still add up to what they hold.
TEST(FileCheck, ManySmallFilesAddUpToTheKilobytesOfAllTheirBytes) {
  const ManyFilesCase cases[] = {
      {10, 1000, 9, "9"},
      {100, 599, 58, "58"},
      {3, 1023, 2, "2"},
      {1, 1023, 0, "0"},
      {1500, 1000, 1464, "1,464"},
      {4, 1536, 6, "6"},  // a kilobyte and a half each
  };
  for (const ManyFilesCase& c : cases) {
    TempTree tree;
    for (int i = 0; i < c.files; ++i) tree.MakeFile("f" + std::to_string(i), c.size);
    ScanFixture scan(tree.Root());
    scan.Run();
    EXPECT_EQ(scan.session.counters.FileCount, static_cast<std::uint64_t>(c.files));
    EXPECT_EQ(scan.session.counters.TotalBytes, c.files * c.size) << c.files << " x " << c.size;
    EXPECT_EQ(scan.session.counters.TotalKB, c.kilobytes) << c.files << " x " << c.size;
    EXPECT_EQ(scan.surface.KilobytesText(), c.shown) << c.files << " x " << c.size;
  }
}

// What one file does on the surface, in order: its line, the progress bar through it, then the
// four readouts.
TEST(FileCheck, SurfaceOperationsOfOneFileInOrder) {
  TempTree tree;
  tree.MakeFile("data.bin", 40000);
  ScanFixture scan(tree.Root());
  scan.session.ElapsedTime.store(83'000);
  scan.Run();
  const std::vector<std::string> events = scan.surface.Events();
  const auto first = std::find(events.begin(), events.end(), "append data.bin\t40,000");
  ASSERT_NE(first, events.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 10),
            (std::vector<std::string>{"append data.bin\t40,000", "progress max 40000",
                                      "progress position 0", "step 32768", "step 7232",
                                      "progress position 0", "files 1", "errors 0",
                                      "elapsed 01:23", "kilobytes 39"}));
}

TEST(FileCheck, ThousandsSeparatorsInTheFileLineAndReadoutsButNotInErrors) {
  TempTree tree;
  tree.MakeFile("big", 1'234'567);
  tree.MakeDirectory("many");
  for (int i = 0; i < 999; ++i) tree.MakeFile("many/" + std::to_string(i), 0);
  ScanFixture scan(tree.Root(), "\u00A0");
  const std::vector<std::string> lines = scan.Run();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "big\t1\u00A0234\u00A0567"), lines.end());
  EXPECT_EQ(scan.surface.FilesText(), "1\u00A0000");
  EXPECT_EQ(scan.surface.KilobytesText(), "1\u00A0205");
  EXPECT_EQ(scan.surface.ErrorsText(), "0");
}

TEST(FileCheck, SizesPast4GiBAreNotWrapped) {
  TempTree tree;
  const std::string path = tree.Path("sparse");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const std::uint64_t size = (5ull << 30) + 7;  // 5 GiB and a little, sparse
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    GTEST_SKIP() << "no sparse files here";
  }
  close(fd);
  // Small files listed ahead of it keep the worker busy while the readers open it and read on.
  for (int i = 0; i < 8; ++i) tree.MakeFile("small" + std::to_string(i), 10);
  // The worker's own check, and a replay whose reader runs ahead of the stop.
  for (const int depth : {1, 4}) {
    SCOPED_TRACE("read_ahead " + std::to_string(depth));
    ScanFixture scan(tree.Root());
    scan.request.read_ahead = depth;
    // The size is taken before reading: one block is enough.
    const std::vector<std::string> lines = scan.Run([&](TWork& work) {
      scan.surface.on_step = [&work](std::uint64_t bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (bytes == 32768) work.Terminate();
      };
    });
    const auto sparse = std::find(lines.begin(), lines.end(), "sparse\t5,368,709,127");
    ASSERT_NE(sparse, lines.end()) << ::testing::PrintToString(lines);
    const std::uint64_t small_before = static_cast<std::uint64_t>(sparse - lines.begin()) - 1;
    const std::vector<std::string> events = scan.surface.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "progress max 5368709127"), events.end());
    // Stopped after its first block: the kilobytes are those of the small files and the one
    // block the log got to, not the size, and not what a reader fetched past the stop.
    EXPECT_EQ(scan.session.counters.TotalBytes, small_before * 10 + 32768);
    EXPECT_EQ(scan.surface.KilobytesText(), "32");
  }
}

TEST(FileCheck, ReadingChangesNoAccessTime) {
  TempTree tree;
  tree.MakeFile("old", 5000);
  // An access time before the modification time: even relatime would move it on a read.
  const timespec times[2] = {{1'000'000'000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("old").c_str(), times, 0), 0);
  ScanFixture scan(tree.Root());
  scan.Run();
  struct stat after;
  ASSERT_EQ(stat(tree.Path("old").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, 1'000'000'000);
  EXPECT_EQ(scan.session.counters.FileCount, 1u);
}

}  // namespace
}  // namespace quorbin
