// The file check: proves that one file opens and reads from its first byte to its last.
#include "display_text.h"
#include "log_lines.h"
#include "number_text.h"
#include "scan_run.h"

namespace quorbin {

void ScanRun::CheckFile(int dir_fd, const char* name, bool follow_link) {
  posix::OpenedFile file = posix::OpenFileForReading(dir_fd, name, follow_link);
  // Not a regular file after all, or on another mount: it was swapped since the listing.
  if (file.error == 0 && (!file.regular || file.mount != start_mount_)) return;
  // The open was given up for a stop: the file was never reached, so it does not count.
  if (Abandoned(file.error)) return;

  FileOutcome outcome;
  std::unique_ptr<FileContentSink> sink;
  if (observer_ != nullptr) {
    file_path_.assign(RelativeDirectory());
    file_path_.append(name);
    outcome.open_error = file.error;
    outcome.size = file.size;
  }
  if (file.error != 0) {
    ++counters_.ErrorCount;
    LogErrorLine(log_lines::kOpenErrorPrefix, file.error);
  } else {
    line_.clear();
    AppendDisplayText(line_, name);
    line_.push_back('\t');
    AppendThousands(line_, file.size, session_.thousands_separator);
    session_.log.LogLine(line_);
    // Counted before any block is read, so a file counts whole even if its reading fails.
    counters_.TotalKB += file.size / 1024;
    surface_.SetProgressMax(file.size);
    surface_.SetProgressPosition(0);
    if (observer_ != nullptr) sink = observer_->OpenContent(file_path_, file.size);

    const int fd = file.fd.Get();
    char* const block = block_.get();
    std::uint64_t delivered = 0;
    posix::BlockRead read;
    bool stopped = false;
    for (;;) {
      const std::uint64_t expected = file.size > delivered ? file.size - delivered : 0;
      read = posix::ReadBlock(fd, block, delivered, expected);
      surface_.StepProgress(read.bytes);
      if (sink != nullptr && read.bytes != 0) sink->Block(block, read.bytes);
      delivered += read.bytes;
      if (read.bytes != posix::kBlockSize) break;
      if (!flags_.SafePoint()) {
        stopped = true;
        break;
      }
    }
    // The reading ends at the end the system reports, never at the size: a file that grows while
    // it is read is read on past it. One whose data ends before its size (a truncated disc
    // image) did not give all it claims to hold, which is a read error of its own.
    int read_error = read.error;
    if (Abandoned(read_error)) {
      read_error = 0;
      stopped = true;
    } else if (read_error == 0 && !stopped && delivered < file.size) {
      read_error = ENODATA;
    }
    if (read_error != 0) {
      ++counters_.ErrorCount;
      LogErrorLine(log_lines::kReadErrorPrefix, read_error);
    }
    file.fd.Reset();
    surface_.SetProgressPosition(0);
    if (observer_ != nullptr) {
      outcome.read_error = read_error;
      outcome.delivered = delivered;
      // A failed block delivers nothing, so the failed read started where delivery stopped (and
      // a file that ended early ended there).
      outcome.error_offset = read_error != 0 ? delivered : 0;
      outcome.stopped = stopped;
      if (sink != nullptr) sink->End(outcome);
    }
  }
  if (observer_ != nullptr) observer_->FileChecked(file_path_, outcome, sink.get());
  ++counters_.FileCount;
  RefreshReadouts();
}

}  // namespace quorbin
