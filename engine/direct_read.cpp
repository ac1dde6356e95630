#include "engine/direct_read.h"

#include <algorithm>
#include <new>

namespace quorbin {

namespace {

// A chunk's read should take about this long: long enough to keep a fast device's queue full,
// short enough that Pause and Stop are still seen within a tenth of a second.
constexpr auto kQuickChunk = std::chrono::milliseconds(20);
constexpr auto kSlowChunk = std::chrono::milliseconds(80);

}  // namespace

DirectChunks::Pair* DirectChunks::Take() {
  std::lock_guard lock(mutex_);
  for (Pair& pair : pairs_) {
    if (pair.taken) continue;
    if (pair.buffers == nullptr) {
      pair.buffers = posix::NewPageBuffer(2 * kMostChunk, std::nothrow);
      if (pair.buffers == nullptr) return nullptr;
    }
    pair.taken = true;
    return &pair;
  }
  return nullptr;
}

void DirectChunks::Give(Pair* pair) {
  std::lock_guard lock(mutex_);
  pair->taken = false;
}

DirectRead::DirectRead(int fd, std::uint64_t size, DirectChunks* chunks)
    : fd_(fd), full_end_(size / posix::kBlockSize * posix::kBlockSize), chunks_(chunks) {
  if (chunks_ == nullptr || size < DirectChunks::kMinimumSize ||
      !posix::WorthReadingDirect(fd_, size)) {
    return;
  }
  pair_ = chunks_->Take();
  if (pair_ == nullptr) return;
  if (!posix::SetDirectReading(fd_, true)) {
    chunks_->Give(pair_);
    pair_ = nullptr;
  }
}

const char* DirectRead::NextBlock(std::uint64_t offset) {
  if (!NextChunk(offset)) {
    Finish();
    return nullptr;
  }
  return Buffer(current_);
}

bool DirectRead::NextChunk(std::uint64_t offset) {
  posix::AsyncRead& next = pair_->read;
  if (next.InFlight()) {
    // Waiting for it is at most what the read takes; its time counts from its start, and
    // includes what the reader did meanwhile, so it errs on the side of smaller chunks. The
    // blocks are asked for in order, so it is the chunk wanted.
    if (!next.Wait() || next_start_ != offset) return false;
    current_ = 1 - current_;
    chunk_start_ = next_start_;
    chunk_end_ = next_end_;
  } else {
    const std::uint64_t end = std::min<std::uint64_t>(offset + chunk_size_, full_end_);
    if (offset >= end) return false;
    next_started_ = std::chrono::steady_clock::now();
    if (!posix::ReadExactly(fd_, Buffer(current_), end - offset, offset)) {
      return false;
    }
    chunk_start_ = offset;
    chunk_end_ = end;
  }
  chunks_->CountChunk();
  const auto time = std::chrono::steady_clock::now() - next_started_;
  if (time < kQuickChunk) {
    chunk_size_ = std::min(chunk_size_ * 2, DirectChunks::kMostChunk);
  } else if (time > kSlowChunk) {
    chunk_size_ = std::max(chunk_size_ / 2, kLeastChunk);
  }
  StartNext();
  return true;
}

void DirectRead::StartNext() {
  next_start_ = chunk_end_;
  next_end_ = std::min<std::uint64_t>(next_start_ + chunk_size_, full_end_);
  if (next_start_ >= next_end_) return;
  next_started_ = std::chrono::steady_clock::now();
  // Refused (no context for the kernel's own reads): the next chunk is read when it is needed.
  pair_->read.Start(fd_, Buffer(1 - current_), next_end_ - next_start_, next_start_);
}

void DirectRead::Finish() {
  if (pair_ == nullptr) return;
  pair_->read.Wait();
  // Should the system refuse, the reads go on past the cache: whole blocks at block offsets into
  // page-aligned buffers are what it takes, so they still succeed.
  posix::SetDirectReading(fd_, false);
  chunks_->Give(pair_);
  pair_ = nullptr;
}

}  // namespace quorbin
