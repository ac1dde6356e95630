// Asks the kernel to fetch the next stretch of a large file into the page cache while the block
// in hand is checked, hashed or compared.
//
// A file is read one block at a time, and whatever runs between two reads (a digest, a compare,
// the hand-off to the log) leaves the device idle unless requests are already queued. The
// kernel's own read-ahead window is sized for a plain reader and is often 128 KiB on removable
// media; with the page cache cold, a run that hashed its blocks took three times as long as a
// plain one on the same disk, and even a plain run fell behind a fast medium. A hint keeps the
// device busy: the pages it brings in are the ones the next reads ask for, so nothing is read
// twice. A failed fetch is not remembered: the read of that block meets the error itself.
//
// What is hinted is read by the device whether or not the run still wants it: after Pause or
// Stop an optical drive would go on spinning and reading for as long as the hints reach. So the
// hints reach about one second of this file's reading ahead of the reader, measured as it goes
// (at most kMostAhead, on a fast medium), and none is given while the run is held or stopping.
// The clock is read once per hint step, never per block.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/run_flags.h"

namespace quorbin {

class FetchAhead {
 public:
  // Files smaller than this are read before a hint could help; they get none (no extra call).
  static constexpr std::uint64_t kMinimumSize = 4u << 20;
  // The furthest the hints ever reach ahead of the reader, and the least they reach once a
  // slow medium's pace is known (about what the kernel's own read-ahead takes).
  static constexpr std::uint64_t kMostAhead = 64u << 20;
  static constexpr std::uint64_t kLeastAhead = 256u << 10;
  // Before the first measure: a fair second of an optical drive, a blink of a disk.
  static constexpr std::uint64_t kFirstAhead = 4u << 20;

  FetchAhead() = default;
  // `fd` is not owned; -1, or a file below kMinimumSize, makes every call a no-op. With `flags`,
  // no hint is given while the run is held or stopping.
  FetchAhead(int fd, std::uint64_t size, const RunFlags* flags = nullptr)
      : fd_(size >= kMinimumSize ? fd : -1), size_(size), flags_(flags) {}

  // `position` bytes of the file have been consumed. Allocates nothing; one look at the clock
  // and at most one system call per step (an eighth of the reach), nothing otherwise.
  void Consumed(std::uint64_t position) {
    if (fd_ >= 0 && position >= next_look_) Look(position);
  }

  // How far ahead the hints reach now.
  std::uint64_t Reach() const { return ahead_; }

 private:
  using Clock = std::chrono::steady_clock;
  // The shortest span the pace is measured over: long enough for the clock and a few blocks,
  // short enough that a run's first tenth of a second already sets the reach.
  static constexpr auto kMeasure = std::chrono::milliseconds(100);
  static constexpr std::uint64_t kLeastStep = 64u << 10;

  void Look(std::uint64_t position);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  const RunFlags* flags_ = nullptr;
  std::uint64_t hinted_to_ = 0;  // the hints reach this far
  std::uint64_t next_look_ = 0;
  std::uint64_t ahead_ = kFirstAhead;
  bool measuring_ = false;
  Clock::time_point measure_start_;
  std::uint64_t measure_position_ = 0;
};

}  // namespace quorbin
