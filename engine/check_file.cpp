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

    const int fd = file.fd.Get();
    char* const block = block_.get();
    std::uint64_t delivered = 0;
    posix::BlockRead read;
    for (;;) {
      const std::uint64_t expected = file.size > delivered ? file.size - delivered : 0;
      read = posix::ReadBlock(fd, block, delivered, expected);
      surface_.StepProgress(read.bytes);
      delivered += read.bytes;
      if (read.bytes != posix::kBlockSize || !flags_.SafePoint()) break;
    }
    if (read.error != 0) {
      ++counters_.ErrorCount;
      LogErrorLine(log_lines::kReadErrorPrefix, read.error);
    }
    file.fd.Reset();
    surface_.SetProgressPosition(0);
  }
  ++counters_.FileCount;
  RefreshReadouts();
}

}  // namespace quorbin
