// The read-ahead engine against the sequential one: over the same tree, every surface call, every
// count and every observer event must be the same, in the same order, whatever the depth. Also:
// pause holds the readers too, and the observer's hooks come on the threads its contract names.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/display_text.h"
#include "engine/log_lines.h"
#include "engine/posix_files.h"
#include "engine/read_ahead.h"
#include "tests/support/scan_fixture.h"
#include "tests/support/temp_tree.h"
#ifdef QUORBIN_FAULTFS
#include "tests/fuse/faultfs_mount.h"
#endif

namespace quorbin {
namespace {

using testing::ScanFixture;
using testing::TempTree;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Records the observer's events as text, checks its threading contract as it goes, and digests
// each file's bytes in the sink (FNV-1a), so the bytes a reader saw are compared too.
class RecordingObserver : public ScanObserver {
 public:
  class Sink : public FileContentSink {
   public:
    Sink(RecordingObserver& owner, std::string path, std::chrono::milliseconds delay)
        : owner_(owner), path_(std::move(path)), delay_(delay) {}
    void Block(const char* data, std::size_t size) override {
      if (bytes_ == 0) std::this_thread::sleep_for(delay_);
      if (ended_) owner_.Fault("block after end: " + path_);
      if (std::this_thread::get_id() != thread_) owner_.Fault("block on another thread: " + path_);
      if (last_short_) owner_.Fault("a block after a short one: " + path_);
      if (size < posix::kBlockSize) last_short_ = true;
      for (std::size_t i = 0; i < size; ++i) {
        digest_ = (digest_ ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
      }
      bytes_ += size;
      owner_.blocks.fetch_add(1, std::memory_order_relaxed);
    }
    void End(const FileOutcome& outcome) override {
      if (ended_) owner_.Fault("ended twice: " + path_);
      if (std::this_thread::get_id() != thread_) owner_.Fault("end on another thread: " + path_);
      if (outcome.delivered != bytes_) owner_.Fault("delivered is not what the blocks held: " + path_);
      ended_ = true;
    }
    RecordingObserver& owner_;
    const std::string path_;
    const std::chrono::milliseconds delay_;
    const std::thread::id thread_ = std::this_thread::get_id();
    std::uint64_t digest_ = 14695981039346656037ull;
    std::uint64_t bytes_ = 0;
    bool ended_ = false;
    bool last_short_ = false;
  };

  std::unique_ptr<FileContentSink> OpenContent(std::string_view path, std::uint64_t) override {
    if (std::this_thread::get_id() != worker_.load()) reader_opens.fetch_add(1);
    return std::make_unique<Sink>(*this, std::string(path), first_block_delay);
  }
  void DirectoryEntered(std::string_view path) override {
    OnWorker();
    events.push_back("dir " + std::string(path));
  }
  void ListFailed(std::string_view path, int error) override {
    OnWorker();
    events.push_back("list failed " + std::string(path) + " " + std::to_string(error));
    owners.push_back("list " + std::string(path));
  }
  void FileChecked(std::string_view path, const FileOutcome& o, FileContentSink* content) override {
    OnWorker();
    owners.push_back("file " + std::string(path));
    if (o.read_error != 0) owners.push_back("read " + std::string(path));
    std::string event = "file " + std::string(path) + " open " + std::to_string(o.open_error) +
                        " read " + std::to_string(o.read_error) + " size " +
                        std::to_string(o.size) + " delivered " + std::to_string(o.delivered) +
                        " at " + std::to_string(o.error_offset);
    if (content != nullptr) {
      const auto* sink = static_cast<Sink*>(content);
      if (!sink->ended_) Fault("checked before its end: " + std::string(path));
      event += " digest " + std::to_string(sink->digest_);
    }
    events.push_back(event);
  }

  void Fault(const std::string& what) {
    std::lock_guard lock(mutex_);
    faults.push_back(what);
  }

  // Worker-side events, in order; faults of the contract; files opened off the worker.
  std::vector<std::string> events;
  // What each file, read error and list error is about, in order, as the log must tell it.
  std::vector<std::string> owners;
  std::vector<std::string> faults;
  std::atomic<int> reader_opens{0};
  std::atomic<std::uint64_t> blocks{0};
  // How long every file's first block takes to come, as from a slow medium.
  std::chrono::milliseconds first_block_delay{0};

 private:
  void OnWorker() {
    std::thread::id expected{};
    const std::thread::id self = std::this_thread::get_id();
    if (!worker_.compare_exchange_strong(expected, self) && expected != self) {
      Fault("a walk event off the worker");
    }
  }
  std::atomic<std::thread::id> worker_{};
  std::mutex mutex_;
};

struct RunResult {
  std::vector<std::string> surface_events;
  std::vector<std::string> observer_events;
  std::vector<std::string> faults;
  std::uint64_t files = 0, errors = 0, kilobytes = 0;
  int reader_opens = 0;
  Lines lines;
  std::vector<std::string> owners;
};

RunResult RunWithDepth(const std::string& root, int depth,
                       std::chrono::milliseconds first_block_delay = 0ms) {
  ScanFixture scan(root);
  RecordingObserver observer;
  observer.first_block_delay = first_block_delay;
  scan.request.observer = &observer;
  scan.request.read_ahead = depth;
  scan.Run();
  return {scan.surface.Events(),           observer.events,
          observer.faults,                 scan.session.counters.FileCount,
          scan.session.counters.ErrorCount, scan.session.counters.TotalKB,
          observer.reader_opens.load(),    scan.surface.Lines(),
          observer.owners};
}

// Reads the log as a person would, with nothing else to go by: every file line and error line
// belongs to the nearest directory line above it, an open error names its file, a read error
// follows its file's line. What it finds must be what the run was about (the observer's paths),
// and a directory line written again must have something of its own after it.
void ExpectTheLogAloneTellsWhatEveryLineIsAbout(const std::string& root, const RunResult& run) {
  const auto shown = [&](const std::string& relative) {
    return DisplayText(relative.empty() ? root : root + "/" + relative);
  };
  std::vector<std::string> expected;
  for (const std::string& owner : run.owners) {
    const std::size_t space = owner.find(' ');
    expected.push_back(owner.substr(0, space + 1) + shown(owner.substr(space + 1)));
  }
  const std::string open_error(log_lines::kOpenErrorPrefix);
  const std::string read_error(log_lines::kReadErrorPrefix);
  const std::string list_error(log_lines::kListErrorPrefix);
  std::vector<std::string> told;
  std::set<std::string> entered;
  std::string directory;
  std::string last_file;  // the file of the line above, if that was a file line
  ASSERT_FALSE(run.lines.empty());
  for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    std::string file;
    if (line.rfind(">>>", 0) == 0) {
      directory = line.substr(3);
      if (!entered.insert(directory).second) {
        const std::string& next = run.lines[i + 1];
        EXPECT_TRUE(i + 2 < run.lines.size() && next.rfind(">>>", 0) != 0)
            << "line " << i << ", " << line << ", written again with nothing after it";
      }
    } else if (line.rfind(list_error, 0) == 0) {
      told.push_back("list " + directory);
    } else if (line.rfind(read_error, 0) == 0) {
      EXPECT_FALSE(last_file.empty()) << "line " << i << ": a read error under no file line";
      told.push_back("read " + last_file);
    } else if (line.rfind(open_error, 0) == 0) {
      const std::size_t tab = line.find('\t');
      EXPECT_NE(tab, std::string::npos) << "line " << i << ": an open error that names no file";
      if (tab != std::string::npos) told.push_back("file " + directory + "/" + line.substr(tab + 1));
    } else {
      file = directory + "/" + line.substr(0, line.rfind('\t'));
      told.push_back("file " + file);
    }
    last_file = file;
  }
  EXPECT_EQ(told, expected);
}

// 0 is the automatic choice; 32 is more readers than most of these trees have files in a row.
constexpr int kDepths[] = {2, 3, 32, 0};

void ExpectSameAsSequential(const std::string& root) {
  const RunResult sequential = RunWithDepth(root, 1);
  EXPECT_EQ(sequential.faults, std::vector<std::string>{});
  EXPECT_EQ(sequential.reader_opens, 0);
  ASSERT_GT(sequential.files, 0u);
  ExpectTheLogAloneTellsWhatEveryLineIsAbout(root, sequential);
  for (const int depth : kDepths) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const RunResult parallel = RunWithDepth(root, depth);
    EXPECT_EQ(parallel.surface_events, sequential.surface_events);
    EXPECT_EQ(parallel.observer_events, sequential.observer_events);
    EXPECT_EQ(parallel.faults, std::vector<std::string>{});
    EXPECT_EQ(parallel.files, sequential.files);
    EXPECT_EQ(parallel.errors, sequential.errors);
    EXPECT_EQ(parallel.kilobytes, sequential.kilobytes);
  }
}

// Odd names, sizes on and around block boundaries, things that are passed over, more files in a
// row than the read-ahead has jobs, more directories in a row than the walk holds events, and a
// deep chain.
void MakeAwkwardTree(const TempTree& tree) {
  const std::uint64_t kBlock = posix::kBlockSize;
  const std::uint64_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 3 * kBlock + 7};
  tree.MakeDirectory("sizes");
  for (const std::uint64_t size : sizes) tree.MakeFile("sizes/s" + std::to_string(size), size);
  tree.MakeDirectory("names");
  tree.MakeFile("names/пробел и кириллица.txt", 100);
  tree.MakeFile("names/line\nbreak", 5);
  tree.MakeFile("names/tab\there", 6);
  tree.MakeFile("names/\xff\xfe not utf-8", 7);
  tree.MakeFifo("names/fifo");
  tree.MakeSymlink("../sizes/s1", "names/link to file");
  tree.MakeSymlink("missing", "names/dangling");
  tree.MakeSymlink("../sizes", "names/link to dir");
  tree.MakeDirectory("many");
  const int kSlots = static_cast<int>(ReadAhead::kSlots);
  for (int i = 0; i < kSlots + 100; ++i) {
    tree.MakeFile("many/f" + std::to_string(i), (i * 977) % 50000);
  }
  // Files listed after a subdirectory: the listing order is the file system's, and among these
  // many some come after it.
  tree.MakeDirectory("many/sub");
  tree.MakeFile("many/sub/inside", 100);
  for (int i = 0; i < 5; ++i) tree.MakeFile("r" + std::to_string(i), i * 10);
  tree.MakeDirectory("empties");
  // Each is two events, its own line and the return from it; the walk holds 4 * kSlots.
  for (int i = 0; i < 2 * kSlots + 100; ++i) tree.MakeDirectory("empties/e" + std::to_string(i));
  std::string chain = "deep";
  tree.MakeDirectory(chain);
  for (int level = 0; level < 40; ++level) {
    chain += "/d";
    tree.MakeDirectory(chain);
    tree.MakeFile(chain + "/f", level * 1000);
  }
  tree.MakeDirectory("unreadable");
  tree.MakeFile("unreadable/x", 3);
}

TEST(ReadAhead, EverySurfaceCallAndObserverEventIsTheSequentialEnginesOnADiskTree) {
  TempTree tree;
  MakeAwkwardTree(tree);
  ExpectSameAsSequential(tree.Root());
}

// While the readers are slow with their files, the worker reads the files after them itself, and
// opens the large ones among them only to leave them, open, to the next free reader or to its own
// turn.
TEST(ReadAhead, FilesTheWorkerTakesAheadOfItsTurnAreLoggedAsTheSequentialEngineLogsThem) {
  TempTree tree;
  for (int i = 0; i < 12; ++i) {
    const std::uint64_t size =
        i % 3 == 0 ? ReadAhead::kWorkerReadsAhead + posix::kBlockSize + i : 1000 + i;
    tree.MakeFile("f" + std::to_string(i), size);
  }
  const RunResult sequential = RunWithDepth(tree.Root(), 1);
  for (const int depth : {2, 3}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const RunResult parallel = RunWithDepth(tree.Root(), depth, 10ms);
    EXPECT_EQ(parallel.surface_events, sequential.surface_events);
    EXPECT_EQ(parallel.observer_events, sequential.observer_events);
    EXPECT_EQ(parallel.faults, std::vector<std::string>{});
    EXPECT_EQ(parallel.kilobytes, sequential.kilobytes);
  }
}

TEST(ReadAhead, TheObserverSeesReadersOpenFilesWhileTheWorkerKeepsTheWalkEvents) {
  TempTree tree;
  MakeAwkwardTree(tree);
  const RunResult parallel = RunWithDepth(tree.Root(), 4);
  EXPECT_EQ(parallel.faults, std::vector<std::string>{});
  EXPECT_GT(parallel.reader_opens, 0) << "every file was read on the worker";
}

// Pause holds every reader within 250 ms: after that no block is read until Release.
TEST(ReadAhead, APausedRunReadsNothingUntilReleased) {
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.MakeFile("f" + std::to_string(i), 32 << 20);
  ScanFixture scan(tree.Root());
  RecordingObserver observer;
  scan.request.observer = &observer;
  scan.request.read_ahead = 4;
  std::atomic<bool> paused{false};
  scan.session.log.BeginRun();
  TWork work(scan.session);
  // Pause at the first progress step, on the worker itself, as early in a file as can be.
  scan.surface.on_step = [&](std::uint64_t) {
    if (!paused.exchange(true)) work.Hold();
  };
  work.Start(scan.request);
  for (int i = 0; i < 5000 && !paused.load(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(paused.load()) << "no progress step in 5 s";
  std::this_thread::sleep_for(250ms);
  const std::uint64_t held_blocks = observer.blocks.load();
  std::this_thread::sleep_for(300ms);
  const std::uint64_t later_blocks = observer.blocks.load();
  const bool worker_held = work.Flags().Waiting();
  work.Release();
  work.Join();
  const Lines lines = scan.surface.Lines();
  EXPECT_EQ(held_blocks, later_blocks) << "blocks were read while paused";
  // Unheld, four readers go through these 6,144 blocks from the page cache well within 250 ms.
  EXPECT_LT(held_blocks, 6u * 1024 / 2) << "the readers went on after the pause";
  EXPECT_TRUE(worker_held);
  EXPECT_EQ(lines.back(), std::string(log_lines::kDone));
  EXPECT_EQ(scan.session.counters.FileCount, 6u);
  EXPECT_EQ(observer.faults, std::vector<std::string>{});
}

// Holds the first file opened part-way until a second file has been opened, or gives up after
// 10 s: a tree of a few large files must be read side by side, not one after the other by
// whichever thread took the first, even when fewer files wait than wake a sleeping reader.
// Only files whose path holds `watched` count.
class SideBySideObserver : public ScanObserver {
 public:
  explicit SideBySideObserver(std::string watched) : watched_(std::move(watched)) {}
  class Sink : public FileContentSink {
   public:
    Sink(SideBySideObserver& owner, bool first) : owner_(owner), first_(first) {}
    void Block(const char*, std::size_t) override {
      // Past the blocks after which a busy worker lends files to sleeping readers.
      if (first_ && ++blocks_ == 3 * ReadAhead::kWakeBlocks / 2) owner_.AwaitSecondOpen();
    }
    void End(const FileOutcome&) override {}

   private:
    SideBySideObserver& owner_;
    const bool first_;
    std::uint64_t blocks_ = 0;
  };

  std::unique_ptr<FileContentSink> OpenContent(std::string_view path, std::uint64_t) override {
    if (path.find(watched_) == std::string_view::npos) return nullptr;
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = opens_++ == 0;
    }
    opened_.notify_all();
    return std::make_unique<Sink>(*this, first);
  }
  void DirectoryEntered(std::string_view) override {}
  void ListFailed(std::string_view, int) override {}
  void FileChecked(std::string_view, const FileOutcome&, FileContentSink*) override {}

  void AwaitSecondOpen() {
    std::unique_lock lock(mutex_);
    side_by_side = opened_.wait_for(lock, 10s, [&] { return opens_ >= 2; });
  }

  bool side_by_side = false;  // written by the first file's reading thread, read after the run

 private:
  const std::string watched_;
  std::mutex mutex_;
  std::condition_variable opened_;
  int opens_ = 0;
};

// The names of a directory's entries in the order the walk meets them.
std::vector<std::string> ListingOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// Three large files alone; and after many small ones, where readers take several files at a
// time and one that opens a large file must give back the others it took with it.
TEST(ReadAhead, AFewLargeFilesAreReadSideBySide) {
  const std::uint64_t size = 4 * ReadAhead::kWakeBlocks * posix::kBlockSize;
  for (const bool small_first : {false, true}) {
    SCOPED_TRACE(small_first ? "small files first" : "large files alone");
    TempTree tree;
    std::string large_dir = ".";
    if (small_first) {
      // The walk goes down in listing order: the first listed gets the small files.
      tree.MakeDirectory("p");
      tree.MakeDirectory("q");
      const std::vector<std::string> order = ListingOrder(tree.Root());
      ASSERT_EQ(order.size(), 2u);
      for (int i = 0; i < 200; ++i) tree.MakeFile(order[0] + "/s" + std::to_string(i), 1000);
      large_dir = order[1];
    }
    for (int i = 0; i < 3; ++i) tree.MakeFile(large_dir + "/large" + std::to_string(i), size);
    const std::uint64_t files = small_first ? 203 : 3;
    // Whether the readers are asleep before the walk queues the files is a race; each round is a
    // new draw.
    for (int round = 0; round < 10; ++round) {
      const int depth = round % 2 == 0 ? 2 : 3;
      SCOPED_TRACE("depth " + std::to_string(depth) + ", round " + std::to_string(round));
      ScanFixture scan(tree.Root());
      SideBySideObserver observer(small_first ? "large" : "");
      scan.request.observer = &observer;
      scan.request.read_ahead = depth;
      scan.Run();
      EXPECT_TRUE(observer.side_by_side) << "the second file waited for the first";
      EXPECT_EQ(scan.session.counters.FileCount, files);
      EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
    }
  }
}

#ifdef QUORBIN_FAULTFS
// The fault file system: refused opens, EIO part-way, short reads, unlistable directories; then
// a file whose data ends before its size and a directory that is no link but gives ELOOP.
TEST(ReadAhead, EverySurfaceCallIsTheSequentialEnginesOnTheFaultFileSystem) {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"--cut-size=100000", "--cut-at=40000", "--dir-open-error=40", "--list-error=74"},
      {"--mixed"},  // files and failures after subdirectories, a listing that fails after them
  };
  for (const std::vector<std::string>& options : option_sets) {
    SCOPED_TRACE(options.empty() ? "default tree" : options.front());
    testing::FaultFsMount fs;
    std::string error;
    ASSERT_TRUE(fs.Mount(QUORBIN_FAULTFS, options, error)) << error;
    ExpectSameAsSequential(fs.Root());
    EXPECT_TRUE(fs.Unmount(&error)) << error;
  }
}

// The model disc's files (here without its delays), 70,000 bytes each: two full blocks and a
// short one, read through direct I/O one request at a time.
TEST(ReadAhead, EverySurfaceCallIsTheSequentialEnginesOnTheModelDisc) {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  testing::FaultFsMount fs;
  std::string error;
  ASSERT_TRUE(fs.Mount(QUORBIN_FAULTFS,
                       {"--seek-files=90", "--seek-size=70000", "--seek-read-us=0",
                        "--seek-us-per-mib=0"},
                       error))
      << error;
  ExpectSameAsSequential(fs.Path("seek"));
  EXPECT_TRUE(fs.Unmount(&error)) << error;
}
#endif

}  // namespace
}  // namespace quorbin
