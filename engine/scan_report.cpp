// What the walk and the file check report: the error lines they write and the readouts they
// refresh, shared so that every error line has one shape and every refresh one order.
#include "engine/display_text.h"
#include "engine/log_lines.h"
#include "engine/number_text.h"
#include "engine/scan_run.h"

namespace quorbin {

void ScanRun::ListError(int code, std::string_view directory_path) {
  ++counters_.ErrorCount;
  LogErrorLine(log_lines::kListErrorPrefix, code);
  if (observer_ != nullptr) observer_->ListFailed(directory_path, code);
  RefreshReadouts();
}

void ScanRun::LogErrorLine(std::string_view prefix, int code) {
  PayDirectoryLine();
  line_.assign(prefix);
  AppendDecimal(line_, code);
  session_.log.LogLine(line_);
}

// The file's name as its line would have shown it: the log alone tells which file failed.
void ScanRun::LogOpenError(int code, std::string_view name) {
  PayDirectoryLine();
  line_.assign(log_lines::kOpenErrorPrefix);
  AppendDecimal(line_, code);
  line_.push_back('\t');
  AppendDisplayText(line_, name);
  session_.log.LogLine(line_);
}

// The kilobytes are those of the bytes read, summed over the files and divided once: a file
// stopped or failed part-way counts what came, and small files add up to what they hold.
void ScanRun::CountRead(std::uint64_t bytes) {
  counters_.TotalBytes += bytes;
  counters_.TotalKB = counters_.TotalBytes / 1024;
}

void ScanRun::RefreshReadouts() {
  session_.progress.Counted(counters_.FileCount, counters_.ErrorCount, counters_.TotalKB);
  // Four texts and four calls per file are most of what a small file costs beyond its reading.
  if (!session_.readouts_shown) return;
  surface_.SetFilesText(ThousandsText(counters_.FileCount, session_.thousands_separator));
  surface_.SetErrorsText(ThousandsText(counters_.ErrorCount, {}));
  surface_.SetElapsedText(ElapsedText(session_.ElapsedTime.load(std::memory_order_relaxed),
                                      session_.time_separator));
  surface_.SetKilobytesText(ThousandsText(counters_.TotalKB, session_.thousands_separator));
}

}  // namespace quorbin
