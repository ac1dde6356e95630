// Large files whose blocks go to a sink are read past the page cache in chunks where the file
// system takes it; what the sink and the outcome get must not change: the same bytes in the same
// blocks, and a file cut short while it is read ends where the usual reads would end it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "engine/direct_read.h"
#include "engine/file_reading.h"
#include "engine/posix_files.h"
#include "engine/run_flags.h"
#include "tests/support/disc_image.h"
#include "tests/support/temp_tree.h"

#ifdef QUORBIN_FAULTFS
#include "tests/fuse/faultfs_mount.h"
#endif

namespace quorbin {
namespace {

using testing::TempTree;

// TempTree's files repeat a pattern of 64 KiB: byte `i` of it is i * 7 + 1.
char PatternAt(std::uint64_t offset) { return static_cast<char>((offset % 65536) * 7 + 1); }

// Checks every byte against the pattern and that blocks are whole but for the last; may cut the
// file short at its first block.
class PatternSink : public FileContentSink {
 public:
  explicit PatternSink(std::string cut_path = {}, std::uint64_t cut_to = 0)
      : cut_path_(std::move(cut_path)), cut_to_(cut_to) {}

  void Block(const char* data, std::size_t size) override {
    if (!cut_path_.empty() && received_ == 0) {
      ASSERT_EQ(truncate(cut_path_.c_str(), static_cast<off_t>(cut_to_)), 0);
    }
    EXPECT_FALSE(short_seen_) << "a block after a short one, at " << received_;
    short_seen_ = size != posix::kBlockSize;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != PatternAt(received_ + i)) {
        ADD_FAILURE() << "wrong byte at " << received_ + i;
        break;
      }
    }
    received_ += size;
  }
  void End(const FileOutcome&) override {}

  std::uint64_t Received() const { return received_; }

 private:
  std::string cut_path_;
  std::uint64_t cut_to_;
  std::uint64_t received_ = 0;
  bool short_seen_ = false;
};

// Reads `path` as a reader does, with the given chunks; the sink gets every block.
FileOutcome ReadWhole(const std::string& path, FileContentSink& sink, DirectChunks& chunks) {
  const posix::PageBuffer block = posix::NewPageBuffer(posix::kBlockSize);
  posix::OpenedFile file = posix::OpenFileForReading(AT_FDCWD, path.c_str(), false);
  EXPECT_EQ(file.error, 0);
  FileOutcome outcome;
  outcome.size = file.size;
  RunFlags flags;
  ReadFileBlocks(file.fd.Get(), block.get(), &sink, outcome, flags, &chunks,
                 [](std::size_t) { return true; });
  SettleReadError(outcome, false);
  return outcome;
}

// Out of the page cache, so that it is worth reading past it.
void DropFromCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fdatasync(fd), 0);
  ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  close(fd);
}

// Skips where this file system, kernel or container reads nothing past the cache.
bool DirectReadingWorks(const std::string& path, std::uint64_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool worth = fd >= 0 && posix::WorthReadingDirect(fd, size);
  if (fd >= 0) close(fd);
  return worth;
}

struct SizeCase {
  std::string name;
  std::uint64_t size;
  bool past_the_cache;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class DirectReadSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DirectReadSizes, TheSinkGetsTheSameBlocks) {
  const SizeCase& c = GetParam();
  TempTree tree;
  const std::string path = tree.Path("file");
  TempTree::MakeFileAt(path, c.size);
  DropFromCache(path);
  if (!DirectReadingWorks(path, DirectChunks::kMinimumSize)) {
    GTEST_SKIP() << "no reading past the page cache here";
  }
  DropFromCache(path);
  DirectChunks chunks;
  PatternSink sink;
  const FileOutcome outcome = ReadWhole(path, sink, chunks);
  EXPECT_EQ(outcome.read_error, 0);
  EXPECT_EQ(outcome.delivered, c.size);
  EXPECT_EQ(sink.Received(), c.size);
  if (c.past_the_cache) {
    EXPECT_GT(chunks.ChunksRead(), 0u);
  } else {
    EXPECT_EQ(chunks.ChunksRead(), 0u);
  }
}

constexpr std::uint64_t kMinimum = DirectChunks::kMinimumSize;

INSTANTIATE_TEST_SUITE_P(
    Files, DirectReadSizes,
    ::testing::Values(SizeCase{"BelowTheLeastSize", kMinimum - posix::kBlockSize, false},
                      SizeCase{"TheLeastSizeInWholeBlocks", kMinimum, true},
                      SizeCase{"SeveralChunksAndAShortLastBlock",
                               3 * DirectChunks::kMostChunk + kMinimum + 1000, true},
                      SizeCase{"OneByteShortOfAWholeBlock", kMinimum + 2 * posix::kBlockSize - 1,
                               true}),
    [](const auto& info) { return info.param.name; });

TEST(DirectRead, AFileCutShortWhileReadEndsWhereTheUsualReadsEnd) {
  TempTree tree;
  const std::string path = tree.Path("file");
  const std::uint64_t size = 4 * DirectChunks::kMostChunk + kMinimum;
  const std::uint64_t cut_to = 5 * (1u << 20) + 1000;
  TempTree::MakeFileAt(path, size);
  DropFromCache(path);
  if (!DirectReadingWorks(path, size)) GTEST_SKIP() << "no reading past the page cache here";
  DirectChunks chunks;
  PatternSink sink(path, cut_to);
  const FileOutcome outcome = ReadWhole(path, sink, chunks);
  EXPECT_GT(chunks.ChunksRead(), 0u);
  EXPECT_EQ(outcome.size, size);
  EXPECT_EQ(outcome.delivered, cut_to);
  EXPECT_EQ(sink.Received(), cut_to);
  EXPECT_EQ(outcome.read_error, ENODATA);
  EXPECT_EQ(outcome.error_offset, cut_to);
}

TEST(DirectRead, ACachedFileIsReadThroughTheCache) {
  TempTree tree;
  const std::string path = tree.Path("file");
  TempTree::MakeFileAt(path, kMinimum);
  DropFromCache(path);
  if (!DirectReadingWorks(path, kMinimum)) GTEST_SKIP() << "no reading past the page cache here";
  {
    DirectChunks chunks;
    PatternSink sink;
    ReadWhole(path, sink, chunks);
    ASSERT_GT(chunks.ChunksRead(), 0u);
  }
  // Read through the cache once, so that it is all there.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char buffer[65536];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
  DirectChunks chunks;
  PatternSink sink;
  EXPECT_EQ(ReadWhole(path, sink, chunks).delivered, kMinimum);
  EXPECT_EQ(chunks.ChunksRead(), 0u);
}

#ifdef QUORBIN_FAULTFS
// A real bad sector under a real file system: an ext4 image served by faultfs with one 4 KiB
// block of the file failing, through a loop device. The chunk that holds it fails past the cache,
// and the usual reads must then find the error on the very block the sequential engine finds.
TEST(DirectRead, ABadSectorIsFoundOnItsBlockByTheUsualReads) {
  TempTree tree;
  tree.MakeDirectory("content");
  const std::uint64_t size = 3 * DirectChunks::kMostChunk + kMinimum;
  tree.MakeFile("content/big", size);
  const std::string image = tree.Path("disk.img");
  std::string why = testing::MakeExt4Image(tree.Path("content"), image, 64);
  if (!why.empty()) GTEST_SKIP() << why;
  // A block some way into the file, past the first chunks.
  const std::uint64_t bad_block = (kMinimum + DirectChunks::kMostChunk + 5 * 4096) / 4096;
  std::uint64_t bad_byte = 0;
  why = testing::Ext4BlockOffset(image, "/big", bad_block, bad_byte);
  if (!why.empty()) GTEST_SKIP() << why;

  testing::FaultFsMount fs;
  std::string error;
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  ASSERT_TRUE(fs.Mount(QUORBIN_FAULTFS,
                       {"--ranged-from=" + image, "--ranges=" + std::to_string(bad_byte) + "-" +
                                                      std::to_string(bad_byte + 4096)},
                       error, false))
      << error;
  testing::ImageMount disk;
  why = disk.AttachLoop(fs.Path("ranged/ranged.bin"));
  if (!why.empty()) GTEST_SKIP() << why;
  tree.MakeDirectory("mnt");
  why = disk.MountLoop(tree.Path("mnt"), "ext4");
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string path = tree.Path("mnt/big");
  if (!DirectReadingWorks(path, size)) GTEST_SKIP() << "no reading past the page cache here";

  DirectChunks chunks;
  PatternSink sink;
  const FileOutcome outcome = ReadWhole(path, sink, chunks);
  EXPECT_GT(chunks.ChunksRead(), 0u);
  const std::uint64_t failed_block = bad_block * 4096 / posix::kBlockSize * posix::kBlockSize;
  EXPECT_EQ(outcome.read_error, EIO);
  EXPECT_EQ(outcome.error_offset, failed_block);
  EXPECT_EQ(outcome.delivered, failed_block);
  EXPECT_EQ(sink.Received(), failed_block);
}
#endif

}  // namespace
}  // namespace quorbin
