// Reading a large file past the page cache, for a run that hashes or compares what it reads.
//
// Cold, a digest spends as much time on copying out of the page cache as on hashing: every page
// the kernel reads is found, filled, copied and, in a virtual machine, first touched again after
// the host took its memory back (bench/README.md, "Reading past the page cache"). Read past the
// cache, the device writes straight into a buffer of the reader's, and the cores are left to the
// digest. A plain check is not read this way: there the kernel's own read-ahead, with the hints
// of FetchAhead, keeps more requests in flight than one reader's chunks would.
//
// What the run sees does not change. The file is still consumed in 32,768-byte blocks, each
// handed on as it would have been read; only full blocks within the size known at the open come
// from a chunk, and the rest of the file (its last block, or anything it grew by) is read as
// usual. A chunk that fails or comes back short is thrown away whole, and the file is read on as
// usual from where that chunk began, so an error is found, and placed, by the same reads as
// always.
//
// Each chunk is one request, the next already in flight while the blocks of the one before are
// handed on; the run holds or stops only between blocks, and a request in flight is waited for.
// The chunks are sized so that one takes a few tens of milliseconds on the medium at hand.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/posix_files.h"

namespace quorbin {

// The run's chunk buffers: a few pairs, shared by its readers, so memory stays bounded whatever
// the depth; a reader that finds none free reads its file as usual. Taken once per file, never
// per block; allocated the first time they are needed, with the kernel's context for their reads,
// which costs milliseconds to end and so lasts the run.
class DirectChunks {
 public:
  static constexpr std::size_t kPairs = 4;  // two for each core of a two-core machine
  static constexpr std::size_t kMostChunk = 4u << 20;
  // Smaller files are read before a chunk could pay for its buffers and the calls that decide.
  static constexpr std::uint64_t kMinimumSize = 16u << 20;

  struct Pair {
    posix::PageBuffer buffers;  // two of kMostChunk bytes, one after the other
    // Into either; declared after them, so it is gone (its read waited for) before they are.
    posix::AsyncRead read;
    bool taken = false;
  };

  DirectChunks() = default;
  DirectChunks(const DirectChunks&) = delete;
  DirectChunks& operator=(const DirectChunks&) = delete;

  // A free pair, or null.
  Pair* Take();
  void Give(Pair* pair);

  // Chunks read past the cache in this run, for tests and the bench.
  std::uint64_t ChunksRead() const { return chunks_read_.load(std::memory_order_relaxed); }
  void CountChunk() { chunks_read_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::array<Pair, kPairs> pairs_;
  std::atomic<std::uint64_t> chunks_read_{0};
};

// One file's reading past the cache: while the blocks of one chunk are handed on, the next
// chunk is on its way into the other buffer of the pair. Inactive from the start when the file
// is small, its file system does not take such reads, it is mostly cached, or no pair is free.
class DirectRead {
 public:
  // `chunks` may be null: then it is inactive. `fd` is not owned.
  DirectRead(int fd, std::uint64_t size, DirectChunks* chunks);
  DirectRead(const DirectRead&) = delete;
  DirectRead& operator=(const DirectRead&) = delete;
  ~DirectRead() { Finish(); }

  bool Active() const { return pair_ != nullptr; }

  // The full block at `offset` (where the reading has got to, a multiple of the block size), or
  // null once reading past the cache has ended: the file ends within a block, or a chunk failed.
  // Then it is inactive, and `fd` reads through the cache again.
  const char* Block(std::uint64_t offset) {
    if (pair_ == nullptr) return nullptr;
    if (offset >= chunk_start_ && offset < chunk_end_) {
      return Buffer(current_) + (offset - chunk_start_);
    }
    return NextBlock(offset);
  }

 private:
  // The first chunk, and the bounds of a chunk's read time it is halved or doubled by.
  static constexpr std::size_t kFirstChunk = 1u << 20;
  static constexpr std::size_t kLeastChunk = 256u << 10;

  // Block past the chunk in hand: the next chunk's first.
  const char* NextBlock(std::uint64_t offset);
  // Makes the chunk that starts at `offset` the current one (the one in flight, or read now),
  // then starts the next; false when it failed.
  bool NextChunk(std::uint64_t offset);
  void StartNext();
  void Finish();
  char* Buffer(int which) const {
    return pair_->buffers.get() + which * DirectChunks::kMostChunk;
  }

  int fd_;
  std::uint64_t full_end_;  // the end of the last full block within the size
  DirectChunks* chunks_;
  DirectChunks::Pair* pair_ = nullptr;
  int current_ = 0;  // which buffer of the pair holds the chunk being handed on
  std::uint64_t chunk_start_ = 0;
  std::uint64_t chunk_end_ = 0;
  std::size_t chunk_size_ = kFirstChunk;
  // The pair's read in flight, into the other buffer.
  std::uint64_t next_start_ = 0;
  std::uint64_t next_end_ = 0;
  std::chrono::steady_clock::time_point next_started_;
};

}  // namespace quorbin
