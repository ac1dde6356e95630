// --map, --retries and --rescue-to against faultfs's ranged file, whose reads fail with EIO where
// they touch given byte ranges (a request fails whole, as a block device's does). FUSE has no
// device of its own, so the medium's block is 512 bytes: each range is expected widened to
// 512-byte blocks.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuse/faultfs_mount.h"
#include "tests/checker/run_process.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using namespace std::chrono_literals;
using testing::FaultFsMount;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

const std::string kChecker = QUORBIN_CHECKER;
constexpr std::uint64_t kSize = 8 << 20;

struct Range {
  std::uint64_t lo;
  std::uint64_t hi;
};

// One at offset 0, one long one, one across a 32 KiB block boundary, one at the end.
const std::vector<Range> kFixture = {
    {0, 1000}, {100000, 300000}, {2097152 - 100, 2097152 + 100}, {kSize - 5000, kSize}};

std::string RangesOption(const std::vector<Range>& ranges) {
  std::string text = "--ranges=";
  for (const Range& range : ranges) {
    if (text.back() != '=') text += ",";
    text += std::to_string(range.lo) + "-" + std::to_string(range.hi);
  }
  return text;
}

// The fixture's ranges widened to 512-byte blocks (and cut at the file's end).
std::vector<Range> ToTheBlock(const std::vector<Range>& ranges, std::uint64_t size) {
  std::vector<Range> out;
  for (const Range& range : ranges) {
    out.push_back({range.lo / 512 * 512, std::min((range.hi + 511) / 512 * 512, size)});
  }
  return out;
}

std::string UnreadableLines(const std::vector<Range>& ranges, const std::string& suffix = "") {
  std::string text;
  for (const Range& range : ranges) {
    text += "Unreadable: offset=" + std::to_string(range.lo) +
            ", length=" + std::to_string(range.hi - range.lo) + suffix + "\n";
  }
  return text;
}

std::uint64_t Bytes(const std::vector<Range>& ranges) {
  std::uint64_t total = 0;
  for (const Range& range : ranges) total += range.hi - range.lo;
  return total;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* stream = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(stream)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(stream);
  }
  return names;
}

char ByteAt(std::uint64_t offset) { return static_cast<char>(offset * 7 + 1); }

// The copy holds the file's bytes outside `missing` and zeros inside.
void ExpectCopy(const std::string& copy, std::uint64_t size, const std::vector<Range>& missing) {
  const std::string bytes = ReadFile(copy);
  ASSERT_EQ(bytes.size(), size);
  std::uint64_t wrong = 0, first_wrong = 0;
  for (std::uint64_t i = 0; i < size; ++i) {
    bool hole = false;
    for (const Range& range : missing) hole |= i >= range.lo && i < range.hi;
    if (bytes[i] != (hole ? '\0' : ByteAt(i))) {
      if (wrong++ == 0) first_wrong = i;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first wrong byte at " << first_wrong;
}

class RescueFuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse does not exist";
  }
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(fs_.Unmount(&error)) << error;
  }
  void MountWith(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS, options, error)) << error;
  }
  void Remount(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(fs_.Unmount(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(MountWith(options));
  }
  FaultFsMount fs_;
};

// The map equals the fixture's ranges to the block, right after the read-error line, whatever
// the depth of reading ahead; without --map the file's check still ends at its first failure.
TEST_F(RescueFuseTest, TheMapGivesTheFixturesRangesToTheBlock) {
  ASSERT_NO_FATAL_FAILURE(
      MountWith({RangesOption(kFixture), "--ranged-size=" + std::to_string(kSize)}));
  const std::vector<Range> expected = ToTheBlock(kFixture, kSize);
  const std::string dir = fs_.Path("ranged");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ProcessResult result = RunProcess({kChecker, "-j", jobs, "--map", dir});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, ">>>" + dir + "\nfine.bin\t70000\nranged.bin\t" + std::to_string(kSize) +
                              "\nRead error, code=5\n" + UnreadableLines(expected) +
                              "**** Готово ****\n");
    // Kilobytes are what the check read: fine.bin whole, ranged.bin up to its first bad block.
    EXPECT_NE(result.err.find("errors 1, kilobytes 68, unreadable " +
                              std::to_string(Bytes(expected)) + " bytes in 1 files,"),
              std::string::npos)
        << result.err;
  }

  // With a manifest: the damaged file's digest is said to be not verified, before its map.
  TempTree elsewhere;
  const ProcessResult sums =
      RunProcess({kChecker, "--write-sums", elsewhere.Path("m.sha"), "--map", dir});
  EXPECT_EQ(sums.exit_code, 1);
  EXPECT_NE(sums.out.find("Read error, code=5\nRead error, offset=0\nNot verified: ranged.bin\n" +
                          UnreadableLines(expected)),
            std::string::npos)
      << sums.out;

  const ProcessResult plain = RunProcess({kChecker, dir});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.out.find("Unreadable"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.err.find("unreadable"), std::string::npos) << plain.err;

  // JSON: the ranges with their codes, the totals in the summary, and the digest not verified.
  const ProcessResult json = RunProcess({kChecker, "--json", "--hash", "sha256", "--map", dir});
  EXPECT_EQ(json.exit_code, 1);
  std::string ranges;
  for (const Range& range : expected) {
    if (!ranges.empty()) ranges += ",";
    ranges += "{\"offset\":" + std::to_string(range.lo) +
              ",\"length\":" + std::to_string(range.hi - range.lo) +
              ",\"code\":5,\"code_name\":\"EIO\",\"tried\":true}";
  }
  EXPECT_NE(json.out.find("{\"event\":\"not-verified\",\"path\":\"ranged.bin\",\"reason\":"
                          "\"read-error\"}\n{\"event\":\"unreadable\",\"path\":\"ranged.bin\","
                          "\"bytes\":" +
                          std::to_string(Bytes(expected)) + ",\"ranges\":[" + ranges + "]}\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(",\"unreadable_bytes\":" + std::to_string(Bytes(expected)) +
                          ",\"unreadable_files\":1}\n"),
            std::string::npos)
      << json.out;
}

// The rescue copy: the original outside the ranges, zeros inside, the times kept, the map
// beside it, nothing else left in the destination.
TEST_F(RescueFuseTest, TheRescueCopyHoldsEveryReadableByteAndZerosElsewhere) {
  ASSERT_NO_FATAL_FAILURE(
      MountWith({RangesOption(kFixture), "--ranged-size=" + std::to_string(kSize)}));
  const std::vector<Range> expected = ToTheBlock(kFixture, kSize);
  TempTree dest_parent;
  const std::string dest = dest_parent.Path("rescue");
  const ProcessResult result = RunProcess({kChecker, "--rescue-to", dest, fs_.Path("ranged")});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.out.find("Read error, code=5\n" + UnreadableLines(expected)), std::string::npos)
      << result.out;
  EXPECT_EQ(Entries(dest),
            (std::set<std::string>{".quorbin-rescue.json", "fine.bin", "ranged.bin"}));
  ExpectCopy(dest + "/ranged.bin", kSize, expected);
  ExpectCopy(dest + "/fine.bin", 70000, {});
  for (const char* name : {"fine.bin", "ranged.bin"}) {
    struct stat info;
    ASSERT_EQ(stat((dest + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890) << name;
  }
  const std::string map = ReadFile(dest + "/.quorbin-rescue.json");
  EXPECT_NE(map.find("\"path\":\"fine.bin\",\"path_hex\":\"66696e652e62696e\",\"size\":70000,"
                     "\"unreadable_bytes\":0,\"ranges\":[]}\n"),
            std::string::npos)
      << map;
  EXPECT_NE(
      map.find("\"path\":\"ranged.bin\",\"path_hex\":\"72616e6765642e62696e\",\"size\":" +
               std::to_string(kSize) + ",\"unreadable_bytes\":" + std::to_string(Bytes(expected)) +
               ",\"ranges\":[{\"offset\":0,\"length\":1024,"
               "\"code\":5,\"tried\":true},"),
      std::string::npos)
      << map;

  // The same destination again without --retries: refused, nothing touched.
  const ProcessResult again = RunProcess({kChecker, "--rescue-to", dest, fs_.Path("ranged")});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.err.find("give --retries N"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(dest + "/.quorbin-rescue.json"), map);
}

// After the medium "heals" (mounted again with fewer bad ranges), a second pass with --retries
// reads only the ranges the map lists and completes the copy where it can; what is still bad
// stays zeros and in the map, and good bytes of the first copy are never written over.
TEST_F(RescueFuseTest, ASecondPassAfterHealingFillsInTheCopy) {
  const std::string size_option = "--ranged-size=" + std::to_string(kSize);
  ASSERT_NO_FATAL_FAILURE(MountWith({RangesOption(kFixture), size_option}));
  TempTree dest_parent;
  const std::string dest = dest_parent.Path("rescue");
  ASSERT_EQ(RunProcess({kChecker, "--rescue-to", dest, fs_.Path("ranged")}).exit_code, 1);

  // Healed: the long range and the one across the boundary read now; a new bad range elsewhere
  // (in bytes the first pass read) must not matter, since only the missing ranges are read.
  const std::vector<Range> still_bad = {kFixture[0], kFixture[3]};
  std::vector<Range> healed_medium = still_bad;
  healed_medium.push_back({5000000, 5100000});
  ASSERT_NO_FATAL_FAILURE(Remount({RangesOption(healed_medium), size_option}));
  const ProcessResult second =
      RunProcess({kChecker, "--rescue-to", dest, "--retries", "1", fs_.Path("ranged")});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  const std::vector<Range> recovered = ToTheBlock({kFixture[1], kFixture[2]}, kSize);
  const std::vector<Range> missing = ToTheBlock(still_bad, kSize);
  // Each recovered range of the first map is reported whole, then what is still missing.
  const std::string expected_out = "Recovered: offset=" + std::to_string(recovered[0].lo) +
                                   ", length=" + std::to_string(recovered[0].hi - recovered[0].lo) +
                                   ": ranged.bin\n" +
                                   "Recovered: offset=" + std::to_string(recovered[1].lo) +
                                   ", length=" + std::to_string(recovered[1].hi - recovered[1].lo) +
                                   ": ranged.bin\n" + UnreadableLines(missing, ": ranged.bin");
  EXPECT_EQ(second.out, expected_out);
  EXPECT_NE(second.err.find("unreadable " + std::to_string(Bytes(missing)) + " bytes in 1 files"),
            std::string::npos)
      << second.err;
  ExpectCopy(dest + "/ranged.bin", kSize, missing);
  ExpectCopy(dest + "/fine.bin", 70000, {});
  EXPECT_NE(ReadFile(dest + "/.quorbin-rescue.json")
                .find("\"unreadable_bytes\":" + std::to_string(Bytes(missing)) + ","),
            std::string::npos);

  // Healed whole: a third pass completes the copy and the run is clean.
  ASSERT_NO_FATAL_FAILURE(Remount({"--ranges=8388000-8388001", size_option}));
  const ProcessResult third =
      RunProcess({kChecker, "--rescue-to", dest, "--retries", "2", fs_.Path("ranged")});
  EXPECT_EQ(third.exit_code, 1) << "the end's last block is still bad\n" << third.out;
  ExpectCopy(dest + "/ranged.bin", kSize, ToTheBlock({{8388000, 8388001}}, kSize));
  EXPECT_EQ(Entries(dest),
            (std::set<std::string>{".quorbin-rescue.json", "fine.bin", "ranged.bin"}));
}

// A disc that reads on a later try: the ranges fail until a second after their first failure,
// and a slow file after the ranged one holds the run past that. The last pass (--retries), after
// the whole tree, gets every range back, says so, and completes the copy; the file that stays
// bad (read_error/bad.bin, EIO from 65,536 on) is what the summary still counts.
TEST_F(RescueFuseTest, RetriesAfterTheWholeTreeRecoverWhatReadsOnALaterTry) {
  ASSERT_NO_FATAL_FAILURE(
      MountWith({RangesOption(kFixture), "--ranged-size=" + std::to_string(kSize),
                 "--ranged-heal-ms=1000", "--slow-ms=60", "--slow-size=1048576"}));
  TempTree dest_parent;
  const std::string dest = dest_parent.Path("rescue");
  const ProcessResult result =
      RunProcess({kChecker, "-j", "1", "--retries", "1", "--rescue-to", dest, fs_.Root()});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::vector<Range> expected = ToTheBlock(kFixture, kSize);
  std::string recovered;
  for (const Range& range : expected) {
    recovered += "Recovered: offset=" + std::to_string(range.lo) +
                 ", length=" + std::to_string(range.hi - range.lo) + ": ranged/ranged.bin\n";
  }
  const std::size_t slow_line = result.out.find("slow.bin\t1048576\n");
  const std::size_t recovered_at = result.out.find(recovered + "**** Готово ****\n");
  ASSERT_NE(recovered_at, std::string::npos) << result.out;
  EXPECT_LT(slow_line, recovered_at) << "the retries come after the whole tree";
  EXPECT_NE(result.out.find("ranged.bin\t" + std::to_string(kSize) + "\nRead error, code=5\n" +
                            UnreadableLines(expected) + ">>>" + fs_.Root() + "/slow\n"),
            std::string::npos)
      << "the first pass's map comes at once, before the retries\n"
      << result.out;
  EXPECT_NE(result.err.find("unreadable 134464 bytes in 1 files"), std::string::npos) << result.err;
  ExpectCopy(dest + "/ranged/ranged.bin", kSize, {});
  struct stat info;
  ASSERT_EQ(stat((dest + "/ranged/ranged.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1234567890) << "the retry's writes keep the source's time";
  ExpectCopy(dest + "/read_error/bad.bin", 200000, {{65536, 200000}});
  const std::string map = ReadFile(dest + "/.quorbin-rescue.json");
  EXPECT_NE(
      map.find("\"path\":\"ranged/ranged.bin\",\"path_hex\":\"72616e6765642f72616e6765642e62696e\","
               "\"size\":8388608,\"unreadable_bytes\":0,\"ranges\":[]}"),
      std::string::npos)
      << map;
}

// A drive whose failed reads take 200 ms each: the map still comes out exact, and the growing
// skip keeps the failed reads to a few dozen (about 7 s), where reading each 512-byte block of
// the 4 MB stretch would take over 25 minutes. The time budget itself is proved on a fake clock
// (damage_map_test).
TEST_F(RescueFuseTest, ASlowlyFailingMediumStaysWithinTheBudget) {
  constexpr std::uint64_t kSlowSize = 16 << 20;
  const std::vector<Range> bad = {{40000, 50000}, {3000000, 7000000}, {kSlowSize - 100, kSlowSize}};
  ASSERT_NO_FATAL_FAILURE(MountWith(
      {RangesOption(bad), "--ranged-size=" + std::to_string(kSlowSize), "--ranged-slow-ms=200"}));
  ProcessOptions options;
  options.time_limit = 60s;
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = RunProcess({kChecker, "--map", fs_.Path("ranged")}, options);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Read error, code=5\n" + UnreadableLines(ToTheBlock(bad, kSlowSize)) +
                            "**** Готово ****\n"),
            std::string::npos)
      << result.out;
  EXPECT_LT(took, 15s);
}

// Safety: a destination on the checked medium is refused before anything is read; a name that
// exists in the destination and no map of ours lists is never written over; the first failed
// write ends the run with status 2 and leaves no copy that looks whole.
TEST_F(RescueFuseTest, TheDestinationIsNeverWrittenOverNorLeftWithAHalfCopy) {
  ASSERT_NO_FATAL_FAILURE(
      MountWith({RangesOption(kFixture), "--ranged-size=" + std::to_string(kSize)}));
  const std::string dir = fs_.Path("ranged");

  TempTree tree;
  tree.MakeFile("a.bin", 1000);
  const ProcessResult inside =
      RunProcess({kChecker, "--rescue-to", tree.Path("copy"), tree.Root()});
  EXPECT_EQ(inside.exit_code, 2);
  EXPECT_NE(inside.err.find("the medium being checked"), std::string::npos) << inside.err;
  EXPECT_NE(access(tree.Path("copy").c_str(), F_OK), 0) << "nothing is made in the checked tree";
  const ProcessResult on_medium = RunProcess({kChecker, "--rescue-to", fs_.Path("ok_dir"), dir});
  EXPECT_EQ(on_medium.exit_code, 2) << on_medium.err;

  TempTree taken;
  {
    std::ofstream keep(taken.Path("fine.bin"));
    keep << "mine";
  }
  const ProcessResult refused = RunProcess({kChecker, "--rescue-to", taken.Root(), dir});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.out.find("Not copied, code=17: fine.bin\n"), std::string::npos) << refused.out;
  EXPECT_EQ(ReadFile(taken.Path("fine.bin")), "mine");

  // A map file that this program did not write is no leave to write into the destination.
  TempTree foreign;
  {
    std::ofstream map(foreign.Path(".quorbin-rescue.json"));
    map << "{\"files\":[\"fine.bin\"]}\n";
  }
  const ProcessResult not_ours =
      RunProcess({kChecker, "--rescue-to", foreign.Root(), "--retries", "1", dir});
  EXPECT_EQ(not_ours.exit_code, 2);
  EXPECT_NE(not_ours.err.find("is no rescue map written by this program"), std::string::npos)
      << not_ours.err;
  EXPECT_EQ(Entries(foreign.Root()), (std::set<std::string>{".quorbin-rescue.json"}));

  // Files past 100,000 bytes cannot be written (EFBIG): fine.bin is copied, ranged.bin is not.
  TempTree small;
  ProcessOptions limited;
  limited.in_child = [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const ProcessResult full = RunProcess({kChecker, "--rescue-to", small.Root(), dir}, limited);
  EXPECT_EQ(full.exit_code, 2) << full.err;
  EXPECT_NE(full.out.find("Rescue write error, code=27: ranged.bin\n"), std::string::npos)
      << full.out;
  EXPECT_EQ(Entries(small.Root()), (std::set<std::string>{".quorbin-rescue.json", "fine.bin"}));
  ExpectCopy(small.Path("fine.bin"), 70000, {});
}

}  // namespace
}  // namespace quorbin
