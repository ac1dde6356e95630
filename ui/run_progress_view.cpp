#include "ui/run_progress_view.h"

#include "engine/number_text.h"

namespace quorbin::ui {
namespace {

std::uint64_t DigitsOf(const QString& text) {
  std::uint64_t value = 0;
  for (const QChar c : text) {
    if (c.isDigit()) value = value * 10 + static_cast<std::uint64_t>(c.digitValue());
  }
  return value;
}

}  // namespace

RunProgressView::RunProgressView(const RunProgress& progress, QLabel* kilobytes,
                                 std::string thousands_separator, LauncherEntry* launcher,
                                 Clock clock)
    : progress_(progress),
      kilobytes_(kilobytes),
      separator_(std::move(thousands_separator)),
      launcher_(launcher),
      clock_(std::move(clock)) {}

void RunProgressView::Update() {
  if (!progress_.Running()) {
    running_ = false;
    if (launcher_ != nullptr) launcher_->Clear();
    return;
  }
  const std::int64_t now = clock_();
  if (!running_) {
    // A new run: the readout still holds the last run's figure, which this one starts below.
    running_ = true;
    shown_in_run_ = false;
    last_ms_ = now;
    return;
  }
  if (now - last_ms_ < kIntervalMs) return;
  last_ms_ = now;
  const std::uint64_t read = progress_.BytesRead();
  const std::uint64_t kilobytes = read / 1024;
  // Never back: the engine's own refresh at a file's end may already show more.
  if (!shown_in_run_ || kilobytes > DigitsOf(kilobytes_->text())) {
    kilobytes_->setText(QString::fromStdString(ThousandsText(kilobytes, separator_)));
    shown_in_run_ = true;
  }
  if (launcher_ != nullptr) {
    // Only against a total worth the name: the used space at a disc's root, or an exact sum.
    const RunTotal total = progress_.Total();
    if (total.final || progress_.Estimate() > 0) {
      launcher_->ShowProgress(total.bytes == 0 ? 0.0
                                               : static_cast<double>(read) /
                                                     static_cast<double>(total.bytes));
    }
  }
}

}  // namespace quorbin::ui
