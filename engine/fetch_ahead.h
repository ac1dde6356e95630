// Asks the kernel to fetch the next few MiB of a large file into the page cache while the block
// in hand is checked, hashed or compared.
//
// A file is read one block at a time, and whatever runs between two reads (a digest, a compare,
// the hand-off to the log) leaves the device idle unless requests are already queued. The
// kernel's own read-ahead window is sized for a plain reader and is often 128 KiB on removable
// media; with the page cache cold, a run that hashed its blocks took three times as long as a
// plain one on the same disk, and even a plain run fell behind a fast medium. A hint keeps the
// device busy: the pages it brings in are the ones the next reads ask for, so nothing is read
// twice. A failed fetch is not remembered: the read of that block meets the error itself.
#pragma once

#include <cstdint>

namespace quorbin {

class FetchAhead {
 public:
  // Files smaller than this are read before a hint could help; they get none (no extra call).
  static constexpr std::uint64_t kMinimumSize = 4u << 20;

  FetchAhead() = default;
  // `fd` is not owned; -1, or a file below kMinimumSize, makes every call a no-op.
  FetchAhead(int fd, std::uint64_t size)
      : fd_(size >= kMinimumSize ? fd : -1), size_(size) {}

  // `position` bytes of the file have been consumed. Allocates nothing; a system call once per
  // step of a few MiB, none otherwise.
  void Consumed(std::uint64_t position) {
    if (fd_ >= 0 && hinted_to_ < size_ && position + kAhead - kStep >= hinted_to_) Hint(position);
  }

 private:
  // How far ahead of the reader the hints reach, and how much they add at a time. Several MiB in
  // flight cover the time a block takes to hash at a digest's speed.
  static constexpr std::uint64_t kAhead = 64u << 20;
  static constexpr std::uint64_t kStep = 8u << 20;

  void Hint(std::uint64_t position);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t hinted_to_ = 0;  // the hints reach this far
};

}  // namespace quorbin
