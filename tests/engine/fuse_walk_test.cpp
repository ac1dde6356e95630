// The walk and the file check against real kernel errors: every test mounts its own faultfs
// (see faultfs.c for the tree) and scans all of it or one of its directories.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuse/faultfs_mount.h"
#include "engine/log_lines.h"
#include "engine/posix_files.h"
#include "tests/support/recording_surface.h"
#include "engine/scan_session.h"
#include "engine/work.h"

namespace quorbin::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kDone(log_lines::kDone);
const std::string kStopped(log_lines::kStopped);
using namespace std::chrono_literals;
constexpr std::uint64_t kBlock = posix::kBlockSize;

// What one run left behind.
struct RunRecord {
  Lines lines;
  std::vector<std::uint64_t> steps;
  ScanCounters counters;
  std::string files_text, errors_text, kilobytes_text;
};

// One whole run from `start`, as the window starts it, with "," between thousands.
RunRecord ScanFrom(const std::string& start) {
  RecordingSurface surface;
  ScanSession session(surface);
  session.thousands_separator = ",";
  session.log.BeginRun();
  TWork work(session);
  work.Start({start});
  work.Join();
  return {surface.Lines(), surface.Steps(), session.counters, surface.FilesText(),
          surface.ErrorsText(), surface.KilobytesText()};
}

class FuseWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) {
      GTEST_SKIP() << "/dev/fuse does not exist: this kernel or container offers no FUSE, so "
                      "faultfs cannot be mounted";
    }
  }

  void TearDown() override {
    std::string error;
    EXPECT_TRUE(fs_.Unmount(&error)) << error;
  }

  void MountWith(const std::vector<std::string>& options = {}) {
    std::string error;
    ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS, options, error)) << error;
  }

  std::string Dir(const std::string& relative) const { return ">>>" + fs_.Path(relative); }

  FaultFsMount fs_;
};

// The whole tree: each fault shows where the listing puts it and the walk goes on past it.
TEST_F(FuseWalkTest, WholeTreeReportsEveryFaultInListingOrderAndGoesOn) {
  ASSERT_NO_FATAL_FAILURE(MountWith());
  const RunRecord run = ScanFrom(fs_.Root());

  EXPECT_EQ(run.lines, (Lines{">>>" + fs_.Root(),
                              "good.bin\t100,000",
                              Dir("open_refused"),
                              "Open error, code=13\tdenied.bin",
                              Dir("read_error"),
                              "bad.bin\t200,000",
                              "Read error, code=5",
                              Dir("short_reads"),
                              "short.bin\t100,000",
                              Dir("unlistable"),
                              "List error, code=13",
                              Dir("list_fails"),
                              "List error, code=5",
                              Dir("part_listed"),
                              "first.bin\t10",
                              "second.bin\t20",
                              "List error, code=5",
                              Dir("ok_dir"),
                              "inside.bin\t5,000",
                              kDone}));
  // Files: good, denied, bad, short, first, second, inside. Errors: the refused open, the read
  // error and the three directories. Kilobytes: of the bytes read, 100,000 + 65,536 (bad.bin up
  // to its bad block) + 100,000 + 10 + 20 + 5,000 (the refused file has none).
  EXPECT_EQ(run.counters.FileCount, 7u);
  EXPECT_EQ(run.counters.ErrorCount, 5u);
  EXPECT_EQ(run.counters.TotalKB, 270566u / 1024);
  EXPECT_EQ(run.files_text, "7");
  EXPECT_EQ(run.errors_text, "5");
  EXPECT_EQ(run.kilobytes_text, "264");
}

// The counts a front end reads from the run's progress, and the total of the sizes the opens
// gave, are the same whether the surface shows readout texts or not and whoever opens the files;
// without the texts the surface gets none. The total is the sizes of the files that opened (the
// refused one's 10 bytes are never read, so they are not waited for), exact once the run is over.
TEST_F(FuseWalkTest, TheCountsAndTheTotalComeWithAndWithoutReadoutTexts) {
  ASSERT_NO_FATAL_FAILURE(MountWith());
  struct Case {
    bool readouts_shown;
    int depth;
  };
  const Case cases[] = {{true, 1}, {false, 1}, {true, 4}, {false, 4}};
  // good, bad, short, first, second, inside: everything that opened.
  const std::uint64_t opened_sizes = 100'000 + 200'000 + 100'000 + 10 + 20 + 5'000;
  Lines first_lines;
  for (const Case& c : cases) {
    const std::string what = std::string(c.readouts_shown ? "texts" : "no texts") + ", -j " +
                             std::to_string(c.depth);
    RecordingSurface surface;
    ScanSession session(surface);
    session.thousands_separator = ",";
    session.count_total = true;
    session.readouts_shown = c.readouts_shown;
    session.log.BeginRun();
    TWork work(session);
    RunRequest request{fs_.Root()};
    request.read_ahead = c.depth;
    work.Start(request);
    work.Join();

    EXPECT_EQ(session.progress.Files(), 7u) << what;
    EXPECT_EQ(session.progress.Errors(), 5u) << what;
    EXPECT_EQ(session.progress.Kilobytes(), 270566u / 1024) << what;
    const RunTotal total = session.progress.Total();
    EXPECT_EQ(total.bytes, opened_sizes) << what;
    EXPECT_TRUE(total.final) << what;
    EXPECT_EQ(session.progress.BytesRead(), 270566u) << what;

    const std::vector<std::string> events = surface.Events();
    const auto is_readout = [](const std::string& e) {
      return e.rfind("files ", 0) == 0 || e.rfind("errors ", 0) == 0 ||
             e.rfind("kilobytes ", 0) == 0 || e.rfind("elapsed ", 0) == 0;
    };
    const auto readout_calls = std::count_if(events.begin(), events.end(), is_readout);
    if (c.readouts_shown) {
      // One refresh per file and per listing error, four texts each.
      EXPECT_EQ(readout_calls, 4 * (7 + 3)) << what;
      EXPECT_EQ(surface.FilesText(), "7") << what;
      EXPECT_EQ(surface.ErrorsText(), "5") << what;
      EXPECT_EQ(surface.KilobytesText(), "264") << what;
    } else {
      EXPECT_EQ(readout_calls, 0) << what;
    }
    // The log itself does not depend on it.
    if (first_lines.empty()) first_lines = surface.Lines();
    EXPECT_EQ(surface.Lines(), first_lines) << what;
  }
  EXPECT_EQ(first_lines.size(), 20u);
}

// --- A refused open: an error line naming the file instead of its line, the file counted. ---

struct OpenCase {
  int code;
  const char* name;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name << " (" << c.code << ")"; }

class FuseOpenErrorTest : public FuseWalkTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FuseOpenErrorTest, LogsTheCodeInsteadOfTheFileLine) {
  const OpenCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MountWith({"--open-error=" + std::to_string(c.code)}));
  const RunRecord run = ScanFrom(fs_.Path("open_refused"));

  EXPECT_EQ(run.lines,
            (Lines{Dir("open_refused"),
                   "Open error, code=" + std::to_string(c.code) + "\tdenied.bin", kDone}));
  EXPECT_EQ(run.counters.FileCount, 1u);
  EXPECT_EQ(run.counters.ErrorCount, 1u);
  EXPECT_EQ(run.counters.TotalKB, 0u);
  EXPECT_TRUE(run.steps.empty()) << "a file that did not open was read";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FuseOpenErrorTest,
    ::testing::Values(OpenCase{EACCES, "EACCES"}, OpenCase{EIO, "EIO"},
                      // The engine opens again without O_NOATIME after EPERM; a second refusal
                      // must still be reported with the file system's code.
                      OpenCase{EPERM, "EPERM"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- EIO part-way through a 200,000-byte file. ---

struct ReadErrorCase {
  std::uint64_t bad_at;       // first byte that cannot be read
  std::uint64_t whole_blocks;  // full blocks that read before it
  const char* name;
};

void PrintTo(const ReadErrorCase& c, std::ostream* out) { *out << c.name; }

class FuseReadErrorTest : public FuseWalkTest,
                          public ::testing::WithParamInterface<ReadErrorCase> {};

TEST_P(FuseReadErrorTest, ListsFullSizeThenReadErrorAfterTheGoodBlocks) {
  const ReadErrorCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      MountWith({"--bad-size=200000", "--bad-at=" + std::to_string(c.bad_at)}));
  const RunRecord run = ScanFrom(fs_.Path("read_error"));

  EXPECT_EQ(run.lines,
            (Lines{Dir("read_error"), "bad.bin\t200,000", "Read error, code=5", kDone}));
  EXPECT_EQ(run.counters.FileCount, 1u);
  EXPECT_EQ(run.counters.ErrorCount, 1u);
  EXPECT_EQ(run.counters.TotalKB, c.whole_blocks * kBlock / 1024)
      << "the kilobytes are those read before the failure, not the file's size";

  // Every block before the bad byte is stepped in full; the failed block steps no more than the
  // bytes that came before the failure, and nothing is read after it. On a block boundary that
  // leaves exactly the whole blocks and a 0 (at 64 KiB: 32768, 32768, 0).
  ASSERT_EQ(run.steps.size(), c.whole_blocks + 1);
  for (std::size_t i = 0; i < c.whole_blocks; ++i) {
    EXPECT_EQ(run.steps[i], kBlock) << "block " << i;
  }
  EXPECT_LE(run.steps.back(), c.bad_at - c.whole_blocks * kBlock);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, FuseReadErrorTest,
    ::testing::Values(ReadErrorCase{65536, 2, "at_64_KiB_on_a_block_boundary"},
                      ReadErrorCase{0, 0, "on_the_first_read"},
                      ReadErrorCase{40000, 1, "inside_the_second_block"},
                      ReadErrorCase{199000, 6, "inside_the_short_last_block"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A file system that answers every read with fewer bytes than asked. ---

struct ShortReadCase {
  std::uint64_t size;
  std::uint64_t chunk;  // most bytes one read call returns
  const char* size_text;
};

void PrintTo(const ShortReadCase& c, std::ostream* out) {
  *out << c.size << " bytes, " << c.chunk << " per read";
}

class FuseShortReadTest : public FuseWalkTest,
                          public ::testing::WithParamInterface<ShortReadCase> {};

TEST_P(FuseShortReadTest, ReadsToTheEndWithoutError) {
  const ShortReadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MountWith(
      {"--short-size=" + std::to_string(c.size), "--short-chunk=" + std::to_string(c.chunk)}));

  // The premise: one read of a whole block really gets a short answer.
  {
    const int fd = open(fs_.Path("short_reads/short.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<char> block(kBlock);
    const ssize_t got = read(fd, block.data(), block.size());
    close(fd);
    ASSERT_EQ(got, static_cast<ssize_t>(std::min(c.chunk, c.size)));
  }

  const RunRecord run = ScanFrom(fs_.Path("short_reads"));
  EXPECT_EQ(run.lines,
            (Lines{Dir("short_reads"), std::string("short.bin\t") + c.size_text, kDone}));
  EXPECT_EQ(run.counters.FileCount, 1u);
  EXPECT_EQ(run.counters.ErrorCount, 0u);
  EXPECT_EQ(run.counters.TotalKB, c.size / 1024);

  // Short answers are gathered into full blocks: every step but the last is a whole block, and
  // together they are the whole file.
  ASSERT_FALSE(run.steps.empty());
  EXPECT_EQ(run.steps.size(), c.size / kBlock + 1);
  for (std::size_t i = 0; i + 1 < run.steps.size(); ++i) {
    EXPECT_EQ(run.steps[i], kBlock) << "block " << i;
  }
  EXPECT_EQ(std::accumulate(run.steps.begin(), run.steps.end(), std::uint64_t{0}), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FuseShortReadTest,
    ::testing::Values(ShortReadCase{100000, 1000, "100,000"},
                      ShortReadCase{65536, 4096, "65,536"},   // ends on a block boundary
                      ShortReadCase{40000, 32767, "40,000"},  // one byte short of a block
                      ShortReadCase{3000, 1, "3,000"}),       // under a block, byte by byte
    [](const auto& info) {
      return std::to_string(info.param.size) + "_bytes_" + std::to_string(info.param.chunk) +
             "_per_read";
    });

// --- Directories that cannot be listed, or only in part; the walk starts at each. ---

struct ListCase {
  const char* name;
  const char* directory;
  std::vector<std::string> options;
  Lines after_directory_line;  // what follows the directory line, before the done line
  std::uint64_t files;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class FuseListErrorTest : public FuseWalkTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FuseListErrorTest, LogsListErrorWhereTheListingStops) {
  const ListCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MountWith(c.options));
  const RunRecord run = ScanFrom(fs_.Path(c.directory));

  Lines expected{Dir(c.directory)};
  expected.insert(expected.end(), c.after_directory_line.begin(), c.after_directory_line.end());
  expected.push_back(kDone);
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.counters.ErrorCount, 1u);
  EXPECT_EQ(run.counters.FileCount, c.files);
  EXPECT_EQ(run.errors_text, "1");
}

INSTANTIATE_TEST_SUITE_P(
    Directories, FuseListErrorTest,
    ::testing::Values(
        ListCase{"open_refused", "unlistable", {}, {"List error, code=13"}, 0},
        ListCase{"open_fails_with_EIO", "unlistable", {"--dir-open-error=5"},
                 {"List error, code=5"}, 0},
        ListCase{"first_listing_fails", "list_fails", {}, {"List error, code=5"}, 0},
        ListCase{"listing_fails_after_two_files", "part_listed", {},
                 {"first.bin\t10", "second.bin\t20", "List error, code=5"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Files, a refused open, a read error and a failed listing after subdirectories: the directory's
// line is written again before each, so the log alone tells where every line belongs; a
// subdirectory that follows another needs no repeat, and nor does a listing that ends.
TEST_F(FuseWalkTest, AfterASubdirectoryTheDirectoryLineIsWrittenAgainBeforeItsNextLine) {
  ASSERT_NO_FATAL_FAILURE(MountWith({"--mixed"}));
  const RunRecord run = ScanFrom(fs_.Path("mixed"));
  EXPECT_EQ(run.lines, (Lines{Dir("mixed"),
                              Dir("mixed/sub"),
                              "inner.bin\t3",
                              Dir("mixed"),
                              "Open error, code=13\tgamma.bin",
                              "delta.bin\t3",
                              Dir("mixed/sub2"),
                              "inner.bin\t3",
                              Dir("mixed"),
                              "bad.bin\t200,000",
                              "Read error, code=5",
                              Dir("mixed/sub3"),
                              Dir("mixed"),
                              "List error, code=5",
                              kDone}));
  EXPECT_EQ(run.counters.FileCount, 5u);
  EXPECT_EQ(run.counters.ErrorCount, 3u);

  // From the root the mixed directory comes last: the root owes a line, but nothing follows.
  const RunRecord whole = ScanFrom(fs_.Root());
  ASSERT_GE(whole.lines.size(), 3u);
  EXPECT_EQ(whole.lines[whole.lines.size() - 2], "List error, code=5");
  EXPECT_EQ(whole.lines.back(), kDone);
  EXPECT_EQ(std::count(whole.lines.begin(), whole.lines.end(), ">>>" + fs_.Root()), 1);
}

// A file system may answer ELOOP for a directory that is no link at all (a FUSE program's fault,
// a damaged disc): that is a directory that could not be listed, not a link to pass over.
TEST_F(FuseWalkTest, ADirectoryThatIsNoLinkButGivesELOOPIsAListError) {
  ASSERT_NO_FATAL_FAILURE(MountWith({"--dir-open-error=40"}));
  const RunRecord run = ScanFrom(fs_.Root());
  const auto at = std::find(run.lines.begin(), run.lines.end(), Dir("unlistable"));
  ASSERT_NE(at, run.lines.end()) << "the directory was passed over";
  ASSERT_NE(std::next(at), run.lines.end());
  EXPECT_EQ(*std::next(at), "List error, code=40");
  EXPECT_EQ(run.counters.ErrorCount, 5u);  // the whole tree's four faults and this one
}

// --- A file whose data ends before the size it claims (a truncated disc image). ---

struct CutCase {
  std::uint64_t data;  // bytes that really come
  Lines after_file_line;
  const char* name;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class FuseCutFileTest : public FuseWalkTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FuseCutFileTest, ReadsWhatComesAndCountsTheMissingRestAsAReadError) {
  const CutCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      MountWith({"--cut-size=1000000", "--cut-at=" + std::to_string(c.data)}));
  const RunRecord run = ScanFrom(fs_.Path("cut"));

  Lines expected{Dir("cut"), "cut.bin\t1,000,000"};
  expected.insert(expected.end(), c.after_file_line.begin(), c.after_file_line.end());
  expected.push_back(kDone);
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.counters.FileCount, 1u);
  EXPECT_EQ(run.counters.ErrorCount, c.after_file_line.size());
  EXPECT_EQ(run.counters.TotalKB, c.data / 1024) << "what came, not the size";
  EXPECT_EQ(std::accumulate(run.steps.begin(), run.steps.end(), std::uint64_t{0}), c.data)
      << "every byte that came was read, and no more";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FuseCutFileTest,
    ::testing::Values(CutCase{300000, {"Read error, code=61"}, "at_300_000_bytes"},
                      CutCase{0, {"Read error, code=61"}, "before_the_first_byte"},
                      CutCase{983040, {"Read error, code=61"}, "on_a_block_boundary"},
                      CutCase{999999, {"Read error, code=61"}, "one_byte_short"},
                      CutCase{1000000, {}, "not_at_all"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A read that hangs: Stop must not wait for it where the kernel lets a signal end it. ---

TEST_F(FuseWalkTest, TerminateEndsARunWhoseReadHangsWithinASecond) {
  // Each read of hang.bin takes 30 s unless interrupted; faultfs runs with threads so that it
  // can take the kernel's interrupt while the read is still waiting.
  std::string error;
  ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS, {"--hang-ms=30000", "--hang-interruptible"}, error,
                        false))
      << error;
  RecordingSurface surface;
  ScanSession session(surface);
  session.thousands_separator = ",";
  std::atomic<bool> reading{false};
  surface.on_append = [&](const std::string& line) {
    if (line.rfind("hang.bin", 0) == 0) reading = true;
  };
  session.log.BeginRun();
  TWork work(session);
  work.Start({fs_.Path("hang")});
  for (int i = 0; i < 500 && !reading; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(reading) << "the walk never reached the file";
  std::this_thread::sleep_for(200ms);  // well inside the first read by now
  ASSERT_FALSE(work.Finished());

  const auto stopped_at = std::chrono::steady_clock::now();
  work.Terminate();
  EXPECT_TRUE(work.WaitFinished(1000ms)) << "still waiting on the hanging read";
  work.Join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1500ms);
  surface.on_append = nullptr;
  // A stop is no read error: the file line, then the stopped line.
  EXPECT_EQ(surface.Lines(), (Lines{Dir("hang"), "hang.bin\t1,048,576", kStopped}));
  EXPECT_EQ(session.counters.ErrorCount, 0u);
  EXPECT_EQ(session.counters.FileCount, 1u);
}

// --- The fetch-ahead: the drive is asked for no more than about a second past the reading, and
// for nothing once the run is held or stopped. ---

// paced.bin's drive streams 8 MiB a second, one request at a time, and counts what it is asked.
constexpr std::uint64_t kPacedSize = 128u << 20;
constexpr std::uint64_t kPacePerSecond = 8u << 20;
// What may be asked beyond a second's reading: the kernel's own read-ahead (128 KiB on FUSE), a
// request in flight, the pace measured on a shared machine.
constexpr std::uint64_t kAskedSlack = 2u << 20;

struct Asked {
  std::uint64_t bytes = 0;  // of paced.bin, all requests together
  std::uint64_t reach = 0;  // the furthest byte of it asked for
};

TEST_F(FuseWalkTest, TheFetchAheadAsksASecondAheadAndNothingAfterPauseOrStop) {
  MountWith({"--paced-size=" + std::to_string(kPacedSize),
             "--paced-kib-per-s=" + std::to_string(kPacePerSecond >> 10)});
  const auto asked = [&] {
    Asked now;
    std::ifstream counts(fs_.Path("paced_requested"));
    counts >> now.bytes >> now.reach;
    return now;
  };
  RecordingSurface surface;
  ScanSession session(surface);
  session.thousands_separator = ",";
  std::atomic<std::uint64_t> read{0};
  surface.on_step = [&](std::uint64_t bytes) { read += bytes; };
  session.log.BeginRun();
  TWork work(session);
  work.Start({fs_.Path("paced")});
  const auto wait_for_read = [&](std::uint64_t bytes) {
    for (int i = 0; i < 1000 && read < bytes; ++i) std::this_thread::sleep_for(10ms);
    return read >= bytes;
  };

  // Two seconds in, the pace is known and the hints reach as far as they will.
  ASSERT_TRUE(wait_for_read(2 * kPacePerSecond)) << "read only " << read << " bytes in 10 s";
  work.Hold();
  std::this_thread::sleep_for(250ms);  // the hold has taken effect, the last request is served
  const std::uint64_t held_at = read;
  const Asked on_hold = asked();
  std::this_thread::sleep_for(1000ms);
  const Asked held = asked();
  EXPECT_TRUE(work.Flags().Waiting());
  EXPECT_EQ(read, held_at) << "read while held";
  EXPECT_LE(held.bytes - on_hold.bytes, 256u << 10) << "the drive was kept reading while held";
  EXPECT_GE(held.bytes, held_at) << "the counter missed requests";
  EXPECT_LE(held.reach, held_at + kPacePerSecond + kAskedSlack)
      << "hinted " << (held.reach - held_at) << " bytes past the reading";

  work.Release();
  ASSERT_TRUE(wait_for_read(held_at + kPacePerSecond)) << "no reading after Release";
  work.Terminate();
  ASSERT_TRUE(work.WaitFinished(2000ms));
  work.Join();
  surface.on_step = nullptr;
  std::this_thread::sleep_for(500ms);  // whatever was still queued for the drive has come
  const Asked stopped = asked();
  EXPECT_LE(stopped.bytes, read + kPacePerSecond + kAskedSlack)
      << "asked " << (stopped.bytes - read) << " bytes more than the stopped run read";
  EXPECT_LE(stopped.reach, read + kPacePerSecond + kAskedSlack)
      << "hinted " << (stopped.reach - read) << " bytes past the reading";
  EXPECT_EQ(surface.Lines(), (Lines{Dir("paced"), "paced.bin\t134,217,728", kStopped}));
}

}  // namespace
}  // namespace quorbin::testing
