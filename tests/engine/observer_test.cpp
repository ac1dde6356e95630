// The scan observer: what a verifying front end learns of a run, in walk order, with every byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/scan_fixture.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using testing::ScanFixture;
using testing::TempTree;

struct CollectedContent : FileContentSink {
  void Block(const char* data, std::size_t size) override {
    EXPECT_FALSE(ended) << "a block after the end";
    bytes.append(data, size);
    ++blocks;
  }
  void End(const FileOutcome& outcome) override {
    EXPECT_FALSE(ended) << "ended twice";
    ended = true;
    end_outcome = outcome;
  }
  std::string bytes;
  int blocks = 0;
  bool ended = false;
  FileOutcome end_outcome;
};

// Writes every walk event as one text, so a test compares the whole sequence at once. Opens come
// on whichever thread reads the file, possibly before the worker has reached its directory, so
// they are kept apart.
struct RecordingObserver : ScanObserver {
  std::unique_ptr<FileContentSink> OpenContent(std::string_view path, std::uint64_t size) override {
    std::lock_guard lock(opens_mutex);
    opens.push_back("open " + std::string(path) + " " + std::to_string(size));
    return std::make_unique<CollectedContent>();
  }
  void DirectoryEntered(std::string_view path) override {
    events.push_back("dir '" + std::string(path) + "'");
  }
  void ListFailed(std::string_view path, int error) override {
    events.push_back("list failed '" + std::string(path) + "' " + std::to_string(error));
  }
  void FileChecked(std::string_view path, const FileOutcome& outcome,
                   FileContentSink* content) override {
    events.push_back("file " + std::string(path) + " " + std::to_string(outcome.delivered) +
                     "/" + std::to_string(outcome.size) + " open_error " +
                     std::to_string(outcome.open_error));
    auto* collected = dynamic_cast<CollectedContent*>(content);
    ASSERT_NE(collected, nullptr) << path;
    EXPECT_TRUE(collected->ended) << "ended before the worker is told: " << path;
    EXPECT_EQ(collected->end_outcome.delivered, outcome.delivered);
    contents[std::string(path)] = collected->bytes;
    blocks[std::string(path)] = collected->blocks;
  }
  std::vector<std::string> events;
  std::mutex opens_mutex;
  std::vector<std::string> opens;
  std::map<std::string, std::string> contents;
  std::map<std::string, int> blocks;
};

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ScanObserver, SeesEveryDirectoryAndFileInWalkOrderWithAllTheirBytes) {
  TempTree tree;
  tree.MakeDirectory("sub");
  tree.MakeFile("sub/big", 3 * 32768 + 5);
  // One entry per directory, so the system's listing order cannot reorder the expected events.
  ScanFixture scan(tree.Root());
  RecordingObserver observer;
  scan.request.observer = &observer;
  scan.Run();
  EXPECT_EQ(observer.events, (std::vector<std::string>{"dir ''", "dir 'sub'",
                                                       "file sub/big 98309/98309 open_error 0"}));
  EXPECT_EQ(observer.opens, std::vector<std::string>{"open sub/big 98309"});
  EXPECT_EQ(observer.contents["sub/big"], FileBytes(tree.Path("sub/big")));
  EXPECT_EQ(observer.blocks["sub/big"], 4);
}

TEST(ScanObserver, EmptyFilesAndExactBlocksGetNoEmptyBlock) {
  TempTree tree;
  tree.MakeFile("exact", 2 * 32768);
  tree.MakeFile("empty", 0);
  ScanFixture scan(tree.Root());
  RecordingObserver observer;
  scan.request.observer = &observer;
  scan.Run();
  EXPECT_EQ(observer.contents["exact"], FileBytes(tree.Path("exact")));
  EXPECT_EQ(observer.blocks["exact"], 2);
  EXPECT_EQ(observer.contents["empty"], "");
  EXPECT_EQ(observer.blocks["empty"], 0);
}

// Sequentially the stop comes right after the first block. With read-ahead a reader may be
// further on, or done, when the worker meets the stop: the file is still marked stopped, and what
// it says was delivered is what the sink got.
TEST(ScanObserver, AStopBeforeTheEndIsMarkedOnTheOutcome) {
  TempTree tree;
  tree.MakeFile("big", 10 * 32768);
  for (const int depth : {1, 2}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    ScanFixture scan(tree.Root());
    struct StopAfterFirstBlock : RecordingObserver {
      TWork* work = nullptr;
      FileOutcome last;
      void FileChecked(std::string_view path, const FileOutcome& outcome,
                       FileContentSink* content) override {
        last = outcome;
        RecordingObserver::FileChecked(path, outcome, content);
      }
    } observer;
    scan.request.observer = &observer;
    scan.request.read_ahead = depth;
    scan.surface.on_step = [&](std::uint64_t) {
      if (observer.work != nullptr) observer.work->Terminate();
    };
    scan.Run([&](TWork& work) { observer.work = &work; });
    EXPECT_TRUE(observer.last.stopped);
    EXPECT_EQ(observer.contents["big"].size(), observer.last.delivered);
    if (depth == 1) {
      EXPECT_EQ(observer.last.delivered, 32768u);
    }
  }
}

}  // namespace
}  // namespace quorbin
