// The file check: proves that one file opens and reads from its first byte to its last.
#include "display_text.h"
#include "log_lines.h"
#include "number_text.h"
#include "scan_run.h"

namespace quorbin {

void ScanRun::CheckFile(int dir_fd, const char* name, bool follow_link) {
  posix::OpenedFile file = posix::OpenFileForReading(dir_fd, name, follow_link);
  // Not a regular file after all, or on another file system: it was swapped since the listing.
  if (file.error == 0 && (!file.regular || file.device != start_device_)) return;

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
    if (read.error != 0) {
      ++counters_.ErrorCount;
      LogErrorLine(log_lines::kReadErrorPrefix, read.error);
    }
    file.fd.Reset();
    surface_.SetProgressPosition(0);
    if (observer_ != nullptr) {
      outcome.read_error = read.error;
      outcome.delivered = delivered;
      // A failed block delivers nothing, so the failed read started where delivery stopped.
      outcome.error_offset = read.error != 0 ? delivered : 0;
      outcome.stopped = stopped;
      if (sink != nullptr) sink->End(outcome);
    }
  }
  if (observer_ != nullptr) observer_->FileChecked(file_path_, outcome, sink.get());
  ++counters_.FileCount;
  RefreshReadouts();
}

void ScanRun::LogErrorLine(std::string_view prefix, int code) {
  line_.assign(prefix);
  AppendDecimal(line_, code);
  session_.log.LogLine(line_);
}

void ScanRun::RefreshReadouts() {
  surface_.SetFilesText(ThousandsText(counters_.FileCount, session_.thousands_separator));
  surface_.SetErrorsText(ThousandsText(counters_.ErrorCount, {}));
  surface_.SetElapsedText(ElapsedText(session_.ElapsedTime.load(std::memory_order_relaxed),
                                      session_.time_separator));
  surface_.SetKilobytesText(ThousandsText(counters_.TotalKB, session_.thousands_separator));
}

}  // namespace quorbin
