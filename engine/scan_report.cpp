// What the walk and the file check report: the error lines they write and the readouts they
// refresh, shared so that every error line has one shape and every refresh one order.
#include "log_lines.h"
#include "number_text.h"
#include "scan_run.h"

namespace quorbin {

void ScanRun::ListError(int code) {
  ++counters_.ErrorCount;
  LogErrorLine(log_lines::kListErrorPrefix, code);
  if (observer_ != nullptr) {
    std::string_view directory = RelativeDirectory();
    if (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
    observer_->ListFailed(directory, code);
  }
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
