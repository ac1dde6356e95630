// What lives for the whole program and outlasts single runs: the scan counters, the results log's
// bookkeeping, the last elapsed time and the number format. One session per window (or checker).
// What a single run checks, and how, is its RunRequest.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/results_log.h"
#include "engine/run_progress.h"
#include "engine/scan_observer.h"
#include "engine/window_surface.h"

namespace quorbin {

// What one run is asked to do, handed to the worker when it is started (TWork::Start) and read
// only by that run: nothing a front end changes afterwards reaches it.
struct RunRequest {
  // The directory to check, as a full path ("/" for the root, otherwise no trailing "/").
  std::string directory;
  // The mount it was on when it was chosen (the kernel's mount id, as the file layer's MountKey
  // gives it); 0 when the front end expects none. A medium unmounted since must not pass as
  // checked: its mount point (an empty folder of the file system beneath, or nothing at all) is
  // not the disc.
  std::uint64_t mount = 0;
  // Files read at once. 1: one after the other on the worker (the sequential engine); 2 to
  // kMaxReadAhead: that many read-ahead readers; 0 (the default): the run chooses, from how fast
  // the medium answers.
  static constexpr int kMaxReadAhead = 32;
  int read_ahead = 0;
  // Structured events and file contents for front ends that verify more than readability; none
  // by default. It must outlive the run.
  ScanObserver* observer = nullptr;
};

// All start from 0 in each run, so the readouts and the checker's exit status speak of that run
// alone. Only the worker of the running run writes them; read them from another thread only
// after that worker has ended.
struct ScanCounters {
  std::uint64_t FileCount = 0;
  std::uint64_t ErrorCount = 0;
  std::uint64_t TotalBytes = 0;  // read from the files, whether or not a read failed later
  std::uint64_t TotalKB = 0;     // TotalBytes in whole kilobytes
};

struct ScanSession {
  explicit ScanSession(WindowSurface& window) : surface(window), log(window) {}

  WindowSurface& surface;
  ResultsLog log;
  ScanCounters counters;

  // How far the run has come in bytes, for front ends that show it; always kept (a relaxed store
  // per block).
  RunProgress progress;
  // Set before a run by a front end that shows an exact total: the files listed are counted and
  // the size each open gives is summed (no system call of its own), so the total is exact once
  // every file has been opened. Without it the total is the used space of the file system at a
  // mount's root, and unknown elsewhere.
  bool count_total = false;
  // False for a front end that shows no readout texts (the checker): the engine then formats none
  // for each file and keeps only the counts in `progress`, which a front end formats itself.
  bool readouts_shown = true;

  // ElapsedTime in milliseconds: written by the elapsed-time tick, shown by the file check.
  std::atomic<std::int64_t> ElapsedTime{0};

  // Set by the front end before the first run, read by the worker.
  std::string thousands_separator;
  const std::string time_separator = ":";
};

}  // namespace quorbin
