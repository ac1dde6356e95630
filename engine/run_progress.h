// How far the whole run has come, for front ends that show it (the checker's progress line and
// JSON, the window's dock entry): the bytes the log has reached, the files and errors so far, the
// sizes of the files found, and a first estimate of the total taken before anything was listed.
//
// A file's size is the one its open gives (the worker's own open, or a reader's ahead of it): a
// separate look at every file as the walk lists it would cost a system call per file. So the sum
// is exact once the walk has ended and every file it listed has been opened (or failed to open).
//
// Everything per block and per file logged is written by the worker alone, so an update is a
// relaxed load and store: no lock and no read-modify-write per block. Only Sized comes from the
// readers too, once per file. Any thread may read; a reader sees each value on its own, which is
// all a progress figure needs.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorbin {

struct RunTotal {
  std::uint64_t bytes = 0;
  // False while the walk is still finding files: the total may still grow.
  bool final = false;
};

class RunProgress {
 public:
  // At the start of each run, on the worker.
  // `counting`: every file listed is counted (Listed) and its size reported when it is opened
  // (Sized), so once the walk has ended and the opens have caught up the total is exact.
  void Begin(std::uint64_t estimate, bool counting) {
    counting_.store(counting, std::memory_order_relaxed);
    bytes_read_.store(0, std::memory_order_relaxed);
    bytes_found_.store(0, std::memory_order_relaxed);
    files_listed_.store(0, std::memory_order_relaxed);
    files_sized_.store(0, std::memory_order_relaxed);
    files_.store(0, std::memory_order_relaxed);
    errors_.store(0, std::memory_order_relaxed);
    kilobytes_.store(0, std::memory_order_relaxed);
    estimate_.store(estimate, std::memory_order_relaxed);
    walk_ended_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
  }
  void Read(std::uint64_t bytes) { Add(bytes_read_, bytes); }
  // The walk has listed a file to check (worker only).
  void Listed() {
    if (counting_.load(std::memory_order_relaxed)) Add(files_listed_, 1);
  }
  // A listed file's open has told its size (0 for a failed open); once per listed file, from the
  // thread that opened it.
  void Sized(std::uint64_t bytes) {
    if (!counting_.load(std::memory_order_relaxed)) return;
    bytes_found_.fetch_add(bytes, std::memory_order_relaxed);
    files_sized_.fetch_add(1, std::memory_order_release);
  }
  // The counts as the log stands, after each file (worker only): what the readouts show, as
  // numbers, for a front end that shows them otherwise.
  void Counted(std::uint64_t files, std::uint64_t errors, std::uint64_t kilobytes) {
    files_.store(files, std::memory_order_relaxed);
    errors_.store(errors, std::memory_order_relaxed);
    kilobytes_.store(kilobytes, std::memory_order_relaxed);
  }
  void WalkEnded() { walk_ended_.store(true, std::memory_order_release); }
  // Nothing more is read in this run.
  void RunEnded() { running_.store(false, std::memory_order_release); }

  bool Running() const { return running_.load(std::memory_order_acquire); }
  std::uint64_t BytesRead() const { return bytes_read_.load(std::memory_order_relaxed); }
  std::uint64_t Files() const { return files_.load(std::memory_order_relaxed); }
  std::uint64_t Errors() const { return errors_.load(std::memory_order_relaxed); }
  std::uint64_t Kilobytes() const { return kilobytes_.load(std::memory_order_relaxed); }

  // Once the walk has found every file (and was counting them) and each has been opened, the sum
  // of their sizes; before, the larger of the sizes known so far and the estimate. Never below
  // what has been read (a file may grow while it is read).
  RunTotal Total() const {
    // The sized count before the sum, so a sum read after the last Sized holds every size.
    const bool ended = counting_.load(std::memory_order_relaxed) &&
                       walk_ended_.load(std::memory_order_acquire) &&
                       files_sized_.load(std::memory_order_acquire) >=
                           files_listed_.load(std::memory_order_relaxed);
    std::uint64_t total = bytes_found_.load(std::memory_order_relaxed);
    if (!ended && estimate_.load(std::memory_order_relaxed) > total) {
      total = estimate_.load(std::memory_order_relaxed);
    }
    const std::uint64_t read = BytesRead();
    return {read > total ? read : total, ended};
  }

  // The estimate in force: the used space of the file system when the run starts at the root of
  // its mount, 0 elsewhere.
  std::uint64_t Estimate() const { return estimate_.load(std::memory_order_relaxed); }

 private:
  static void Add(std::atomic<std::uint64_t>& value, std::uint64_t bytes) {
    value.store(value.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> bytes_read_{0};
  std::atomic<std::uint64_t> bytes_found_{0};
  std::atomic<std::uint64_t> files_listed_{0};
  std::atomic<std::uint64_t> files_sized_{0};
  std::atomic<std::uint64_t> files_{0};
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::uint64_t> kilobytes_{0};
  std::atomic<std::uint64_t> estimate_{0};
  std::atomic<bool> walk_ended_{false};
  std::atomic<bool> counting_{false};
  std::atomic<bool> running_{false};
};

}  // namespace quorbin
