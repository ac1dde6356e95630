/*
 * Lets a worker thread update the window without touching widgets. Each setter records its change
 * in a mutex-guarded Pending batch, or in atomics for progress, and Drain, run every 30 ms by the
 * timer, swaps the batch out and applies it to the controls. Log lines are counted against a byte
 * capacity and a line limit as they are queued, so the caller learns at once whether a line fit.
 * ShowMessageAndWait queues a message and blocks its caller until Acknowledge, run when the box
 * finishes, or Shutdown releases it.
 */
#include "ui/qt_window_surface.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <climits>

#include "ui/application_title.h"
#include "ui/lcd_readout.h"
#include "ui/results_memo.h"

namespace quorbin::ui {
namespace {

// This is the drain period, so queued changes reach the widgets roughly this long after they are
// made.
constexpr int kDrainIntervalMs = 30;

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool OnUiThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

// The overflow message: a plain box of its own (no icon, one OK button), centred on the screen.
// It is not modal: the window stays usable while it is up, as the worker waits, not the UI.
// Parented to the window, so it goes when the window goes.
void ShowMessageBox(QWidget* window, const QString& text, std::function<void()> acknowledge) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok,
                              window);
  // The box frees itself once closed, and finished runs acknowledge to release the waiting worker.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  QObject::connect(box, &QMessageBox::finished, box, [acknowledge] { acknowledge(); });
  box->adjustSize();
  // Without a primary screen, the box keeps the position Qt gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    box->move(screen->geometry().center() - box->rect().center());
  }
  box->show();
}

}  // namespace

QtWindowSurface::QtWindowSurface(SurfaceControls controls, std::size_t capacity,
                                 std::int64_t max_lines, QObject* parent)
    : QObject(parent), controls_(controls), capacity_(capacity), max_lines_(max_lines) {
  QWidget* window = controls_.memo->window();
  // Messages go through presenter_, which here opens a box parented to the memo's top-level
  // window.
  presenter_ = [window](const QString& text, std::function<void()> acknowledge) {
    ShowMessageBox(window, text, std::move(acknowledge));
  };
  drain_timer_.setInterval(kDrainIntervalMs);
  connect(&drain_timer_, &QTimer::timeout, this, &QtWindowSurface::Drain);
  drain_timer_.start();
}

// Shutdown releases any worker still waiting on a message and stops the drain timer.
QtWindowSurface::~QtWindowSurface() { Shutdown(); }

LogAppend QtWindowSurface::AppendLogLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  // The result carries the line count before this line. With 3 lines logged, a line that fits
  // returns {3, true} and the count becomes 4, while a refused line returns {3, false} and changes
  // nothing.
  const LogAppend result{log_lines_, true};
  // Each line costs its bytes plus one, so "abc" counts 4.
  const std::size_t size = line.size() + 1;
  // An empty log always takes the line, so a line never fails to fit after a clear.
  if (log_lines_ > 0 && (log_bytes_ + size > capacity_ || log_lines_ >= max_lines_)) {
    return LogAppend{log_lines_, false};
  }
  pending_.lines.emplace_back(line);
  ++log_lines_;
  log_bytes_ += size;
  return result;
}

void QtWindowSurface::ClearLog() {
  std::lock_guard lock(mutex_);
  pending_.clear = true;
  // Queued lines are dropped because the clear would erase them anyway. Lines queued after this
  // call are appended after the clear.
  pending_.lines.clear();
  log_lines_ = 0;
  log_bytes_ = 0;
}

void QtWindowSurface::ResetLogSize(std::int64_t lines, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // This sets only the counters and leaves the memo and the queue alone.
  log_lines_ = lines;
  log_bytes_ = bytes;
}

void QtWindowSurface::ShowMessageAndWait(std::string_view text) {
  std::unique_lock lock(mutex_);
  // After shutdown, nothing is queued and the caller returns at once.
  if (shut_down_) return;
  const std::uint64_t ticket = ++messages_shown_;
  pending_.message = std::string(text);
  // The UI thread (the pause line met a full log) never waits for its own message: a wait there
  // would need an event loop inside the handler, where a close could end the window under it.
  if (OnUiThread(this)) return;
  // The caller waits until the acknowledgements reach its ticket, so ticket 2 waits for the second
  // Acknowledge, or until Shutdown.
  acknowledged_.wait(lock, [&] { return messages_acknowledged_ >= ticket || shut_down_; });
}

void QtWindowSurface::Acknowledge() {
  {
    std::lock_guard lock(mutex_);
    // The count is raised under the lock so that a waiter cannot test the predicate and then miss
    // the notification.
    ++messages_acknowledged_;
  }
  acknowledged_.notify_all();
}

void QtWindowSurface::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
  }
  acknowledged_.notify_all();
  // Stopping the timer ends further drains from it.
  drain_timer_.stop();
}

void QtWindowSurface::SetTickTimer(bool on) {
  std::lock_guard lock(mutex_);
  pending_.tick = on;
}

void QtWindowSurface::SetProgressMax(std::uint64_t bytes) {
  // The value is stored first and the flag published with release, so ApplyProgress's acquire
  // exchange sees the value whenever it sees the flag.
  progress_max_.store(bytes, std::memory_order_relaxed);
  progress_dirty_.store(true, std::memory_order_release);
}

void QtWindowSurface::SetProgressPosition(std::uint64_t bytes) {
  progress_position_.store(bytes, std::memory_order_relaxed);
  progress_dirty_.store(true, std::memory_order_release);
}

void QtWindowSurface::StepProgress(std::uint64_t bytes) {
  // This may carry the position past max, which ApplyProgress clamps.
  progress_position_.fetch_add(bytes, std::memory_order_relaxed);
  progress_dirty_.store(true, std::memory_order_release);
}

void QtWindowSurface::SetFilesText(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_.files = std::string(text);
}

void QtWindowSurface::SetErrorsText(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_.errors = std::string(text);
}

void QtWindowSurface::SetKilobytesText(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_.kilobytes = std::string(text);
}

void QtWindowSurface::SetElapsedText(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_.elapsed = std::string(text);
}

void QtWindowSurface::SetStartEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  pending_.start = enabled;
}

void QtWindowSurface::SetPauseEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  pending_.pause = enabled;
}

void QtWindowSurface::SetStopEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  pending_.stop = enabled;
}

void QtWindowSurface::ApplyProgress() {
  // The bar is updated only when a setter ran since the last drain. Clearing the flag in the same
  // step keeps any later store for the next drain.
  if (!progress_dirty_.exchange(false, std::memory_order_acquire)) return;
  const std::uint64_t max = progress_max_.load(std::memory_order_relaxed);
  std::uint64_t position = std::min(progress_position_.load(std::memory_order_relaxed), max);
  // The bar counts in int: large sizes are scaled down by a power of two; an empty file gets a
  // range of one (a range of 0 to 0 would show a busy bar).
  int shift = 0;
  while ((max >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
  // For example, a max of 2^33 needs a shift of 3, giving 2^30, and the position is shifted by the
  // same amount so the bar's proportion holds.
  const int scaled_max = max == 0 ? 1 : static_cast<int>(max >> shift);
  controls_.progress->setRange(0, scaled_max);
  controls_.progress->setValue(static_cast<int>(position >> shift));
}

void QtWindowSurface::ApplySwitches(Pending& work) {
  if (work.tick) {
    if (*work.tick) {
      controls_.tick_timer->start();
    } else {
      controls_.tick_timer->stop();
    }
  }
  if (work.start) controls_.start->setEnabled(*work.start);
  if (work.pause) controls_.pause->setEnabled(*work.pause);
  if (work.stop) controls_.stop->setEnabled(*work.stop);
  // Each switch is applied only if it was set, then reset to unset.
  work.tick = work.start = work.pause = work.stop = std::nullopt;
}

void QtWindowSurface::ApplySwitches() {
  Pending switches;
  {
    std::lock_guard lock(mutex_);
    // Only the four switches are taken from the queue, while lines, texts and messages stay queued
    // for Drain.
    std::swap(switches.tick, pending_.tick);
    std::swap(switches.start, pending_.start);
    std::swap(switches.pause, pending_.pause);
    std::swap(switches.stop, pending_.stop);
  }
  ApplySwitches(switches);
}

void QtWindowSurface::ShowPendingMessage() {
  Pending work;
  {
    std::lock_guard lock(mutex_);
    if (!pending_.message) return;
    // The clear and the lines queued with the message are taken too, so they reach the memo in the
    // same step. Texts and progress stay queued.
    std::swap(work.message, pending_.message);
    std::swap(work.clear, pending_.clear);
    std::swap(work.lines, pending_.lines);
  }
  // The box is non-modal, so this returns and the memo is updated while the box is up.
  presenter_(FromUtf8(*work.message), [this] { Acknowledge(); });
  if (work.clear) controls_.memo->clear();
  if (!work.lines.empty()) controls_.memo->AppendLines(work.lines);
}

void QtWindowSurface::Drain() {
  Pending work;
  {
    std::lock_guard lock(mutex_);
    // Swapping leaves pending_ empty for the next batch, and the widgets are touched only after
    // the lock is released.
    std::swap(work, pending_);
  }
  // The clear comes before the lines, so lines queued after ClearLog survive it.
  if (work.clear) controls_.memo->clear();
  if (!work.lines.empty()) controls_.memo->AppendLines(work.lines);
  ApplySwitches(work);
  ApplyProgress();
  if (work.files) controls_.files->setText(FromUtf8(*work.files));
  if (work.errors) controls_.errors->setText(FromUtf8(*work.errors));
  if (work.kilobytes) controls_.kilobytes->setText(FromUtf8(*work.kilobytes));
  if (work.elapsed) controls_.elapsed->SetValue(FromUtf8(*work.elapsed));
  // The message is shown last, after the log and texts queued with it are on screen.
  if (work.message) presenter_(FromUtf8(*work.message), [this] { Acknowledge(); });
  emit Drained();
}

}  // namespace quorbin::ui
