#include "checker/progress_report.h"

#include <cstdio>

#include "checker/verify/json_writer.h"

namespace quorbin::checker {

void ProgressReport::Show(StreamSurface& surface, std::chrono::milliseconds elapsed) {
  const std::uint64_t read = progress_.BytesRead();
  meter_.Sample(elapsed, read);
  if (!line_ && !json_) return;
  ProgressFigures figures;
  figures.bytes_read = read;
  figures.total = progress_.Total();
  figures.total_is_estimate = !figures.total.final && progress_.Estimate() >= figures.total.bytes;
  figures.files = progress_.Files();
  figures.errors = progress_.Errors();
  figures.bytes_per_second = meter_.BytesPerSecond();
  figures.time_left = meter_.TimeLeft(read, figures.total, figures.total_is_estimate);
  figures.elapsed = elapsed;
  if (line_) {
    std::fprintf(stderr, "%s%s", kClearLine, ProgressText(figures, separator_).c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  if (json_ && (last_json_ < std::chrono::milliseconds(0) ||
                elapsed - last_json_ >= std::chrono::seconds(1))) {
    last_json_ = elapsed;
    verify::JsonLine json;
    json.Begin("progress");
    json.Number("bytes", read);
    json.Number("total", figures.total.bytes);
    json.Flag("total_final", figures.total.final);
    json.Number("files", figures.files);
    json.Number("errors", figures.errors);
    json.Seconds("elapsed_seconds", std::chrono::duration<double>(elapsed).count());
    surface.AppendOutput(json.End());
  }
}

void ProgressReport::Finish(StreamSurface& surface, std::chrono::milliseconds elapsed) {
  if (!line_) return;
  json_ = false;
  Show(surface, elapsed);
  std::fputs("\n", stderr);
  shown_ = false;
}

void ProgressReport::Clear() {
  if (!shown_) return;
  std::fputs(kClearLine, stderr);
  shown_ = false;
}

}  // namespace quorbin::checker
