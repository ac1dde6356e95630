// The file check: proves that one file opens and reads from its first byte to its last, either
// here on the worker or, with read-ahead, by replaying what a reader found.
#include <algorithm>
#include <optional>

#include "engine/display_text.h"
#include "engine/file_reading.h"
#include "engine/log_lines.h"
#include "engine/number_text.h"
#include "engine/scan_run.h"

namespace quorbin {

void ScanRun::CheckFile(int dir_fd, const char* name, bool follow_link, std::string_view path) {
  posix::OpenedFile file = posix::OpenFileForReading(dir_fd, name, follow_link);
  const bool swapped = SwappedSinceListing(file, start_mount_);
  session_.progress.Sized(file.error == 0 && !swapped ? file.size : 0);
  if (swapped) return;
  // The open was given up for a stop: the file was never reached, so it does not count.
  if (Abandoned(file.error)) return;
  CheckOpened(file, name, path);
}

void ScanRun::CheckOpened(posix::OpenedFile& file, const char* name, std::string_view path) {
  FileOutcome outcome;
  outcome.open_error = file.error;
  std::unique_ptr<FileContentSink> sink;
  if (file.error == 0) {
    LogFileLine(name, file.size);
    outcome.size = file.size;
    if (observer_ != nullptr) sink = observer_->OpenContent(path, file.size);
    std::uint64_t full_blocks = 0;
    const auto after_block = [&](std::size_t bytes) {
      surface_.StepProgress(bytes);
      session_.progress.Read(bytes);
      const bool full = bytes == posix::kBlockSize;
      // A large file taken over from the readers: the files queued behind it go to them, and the
      // depth choice measures as it goes, not only at the file's end.
      if (read_ahead_ && full && ++full_blocks % ReadAhead::kWakeBlocks == 0) {
        read_ahead_->LendAHand();
        read_ahead_->CountUnits(ReadAhead::kWakeBlocks);
        read_ahead_->Measure();
      }
      return !full || flags_.SafePoint();
    };
    ReadFileBlocks(file.fd.Get(), block_.get(), sink.get(), outcome, flags_, &direct_chunks_,
                   after_block);
    SettleReadError(outcome, flags_.Terminated());
    if (sink != nullptr) sink->End(outcome);
    file.fd.Reset();
  }
  ReportFile(name, path, outcome, sink.get());
  if (read_ahead_) read_ahead_->CountFileEnd(outcome.delivered / posix::kBlockSize);
}

// The same calls as CheckFile, in the same order, from what the file's reader publishes; the
// progress steps follow the reader as it goes, so a large file's bar moves while it is read.
void ScanRun::ReplayFile(std::uint64_t ticket) {
  ReadAhead& read_ahead = *read_ahead_;
  ReadJob& job = read_ahead.Job(ticket);
  // Held while waiting: the reader is held too, and the worker holds where the sequential check
  // would be (its stop is seen at the next block).
  // Rather than sleep while a reader has it, the worker reads a small file further along itself:
  // on two cores the worker and one reader then keep both busy, with no thread waking another.
  // Before the file is opened its turn is awaited (a batch of files may come first); once it is,
  // `blocks_wanted` of its blocks.
  const auto wait = [&](std::optional<std::uint64_t> blocks_wanted) {
    if (flags_.Held()) {
      flags_.SafePoint();
    } else if (read_ahead.ReadOneAhead(block_.get())) {
      return;
    } else if (blocks_wanted) {
      read_ahead.AwaitProgress(ticket, *blocks_wanted);
    } else {
      read_ahead.AwaitTurn(ticket);
    }
  };
  std::uint32_t phase;
  while ((phase = job.phase.load(std::memory_order_acquire)) < ReadJob::kOpened ||
         phase == ReadJob::kParked) {
    // No reader has it: never claimed, or given back by the one that took it with others (it met
    // a large file, or a stop). The worker reads it itself, as the sequential engine would.
    if (phase == ReadJob::kQueued && read_ahead.TakeOver(ticket)) {
      CheckFile(job.directory->Fd(), job.name.c_str(), job.follow_link, job.path);
      read_ahead.Retire(ticket);
      return;
    }
    // Opened by the worker itself earlier, and no reader has taken it since.
    if (phase == ReadJob::kParked && read_ahead.TakeParked(ticket)) {
      CheckOpened(job.opened, job.name.c_str(), job.path);
      read_ahead.Retire(ticket);
      return;
    }
    if (phase == ReadJob::kParked) continue;  // a reader has just taken it
    wait(std::nullopt);
  }

  if (phase == ReadJob::kDone && (job.leave_to_worker || job.no_line || job.outcome.open_error)) {
    if (job.leave_to_worker) {
      CheckFile(job.directory->Fd(), job.name.c_str(), job.follow_link, job.path);
    } else if (!job.no_line) {
      ReportFile(job.name, job.path, job.outcome, nullptr);
    }
    read_ahead.Retire(ticket);
    return;
  }

  LogFileLine(job.name, job.outcome.size);
  std::uint64_t replayed = 0;
  bool stopped = false;
  for (;;) {
    phase = job.phase.load(std::memory_order_acquire);
    const std::uint64_t published = job.full_blocks.load(std::memory_order_acquire);
    while (replayed < published) {
      surface_.StepProgress(posix::kBlockSize);
      session_.progress.Read(posix::kBlockSize);
      ++replayed;
      if (!flags_.SafePoint()) {
        stopped = true;
        break;
      }
    }
    if (stopped || phase == ReadJob::kDone) break;
    // A large file: while it is read, the files queued behind it need not wait for a batch.
    if (replayed >= ReadAhead::kWakeBlocks) read_ahead.LendAHand();
    read_ahead.Measure();
    wait(replayed + ReadAhead::kWakeBlocks);
  }
  // Its reader may still be at it after a stop seen here first; it ends at its next block.
  read_ahead.AwaitDone(ticket);
  FileOutcome outcome = job.outcome;
  if (stopped) {
    // The reader may have gone further than the stop let the log go: the run read what it
    // reported, as the worker's own check would have, and a failure past that was never reached.
    outcome.stopped = true;
    outcome.delivered = std::min(outcome.delivered, replayed * posix::kBlockSize);
    if (outcome.read_error != 0 && outcome.error_offset >= outcome.delivered) {
      outcome.read_error = 0;
      outcome.error_offset = 0;
    }
  } else if (job.has_last_block) {
    surface_.StepProgress(job.last_bytes);
    session_.progress.Read(job.last_bytes);
  }
  ReportFile(job.name, job.path, outcome, job.sink.get());
  read_ahead.Retire(ticket);
}

// A file's end in the log, whoever read it: its error line (a failed open, or a read that failed
// or came short of its size, unless the run stopped first), the bar back to 0 for an opened
// file, the observer, the counts and the readouts, in this order for both the worker's own check
// and a replay.
void ScanRun::ReportFile(std::string_view name, std::string_view path,
                         const FileOutcome& outcome, FileContentSink* sink) {
  if (outcome.open_error != 0) {
    ++counters_.ErrorCount;
    LogOpenError(outcome.open_error, name);
  } else {
    // A stop seen before the reader's failing block: the log never got that far.
    if (outcome.read_error != 0 && !outcome.stopped) {
      ++counters_.ErrorCount;
      LogErrorLine(log_lines::kReadErrorPrefix, outcome.read_error);
    }
    surface_.SetProgressPosition(0);
  }
  if (observer_ != nullptr) observer_->FileChecked(path, outcome, sink);
  ++counters_.FileCount;
  CountRead(outcome.delivered);
  RefreshReadouts();
}

// The file's line, and the progress bar set for it.
void ScanRun::LogFileLine(std::string_view name, std::uint64_t size) {
  PayDirectoryLine();
  line_.clear();
  AppendDisplayText(line_, name);
  line_.push_back('\t');
  AppendThousands(line_, size, session_.thousands_separator);
  session_.log.LogLine(line_);
  surface_.SetProgressMax(size);
  surface_.SetProgressPosition(0);
}

}  // namespace quorbin
