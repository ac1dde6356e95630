// The window's handlers: activation set-up, run controls, the elapsed-time tick, the sayings.
//
// Run controls and the worker:
//   Start    zero readouts, creates the worker held, sets everything up, releases it last
//   Pause    pause line, tick off, "Resume", hold (the worker stops at its next safe point);
//            nothing at all once the worker has reached its closing line
//   Resume   tick on, "Pause", release
//   Stop     terminate (which also breaks a blocked read where the kernel allows), release a
//            held worker, "Pause"; the worker winds up by itself, and Stop and Pause stay
//            enabled until it has (a second Stop changes nothing)
// The worker puts the buttons back at its end through the surface; the window then joins and
// frees it and puts "Pause" back on the button (OnDrained).
//
// Closing the window never waits for a worker blocked in the kernel (a read that hangs on a
// scratched disc or a dead network share): the window goes at once, the worker gets a short
// grace, and if it is still blocked the process ends without joining it (RunUntilClosed). Nothing
// is written anywhere, so nothing is lost.
#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "ui/desktop_notifier.h"
#include "ui/directory_list_box.h"
#include "ui/lcd_readout.h"
#include "engine/log_lines.h"
#include "ui/main_form.h"
#include "engine/number_text.h"
#include "ui/results_memo.h"
#include "ui/static_text.h"
#include "ui/window_texts.h"

namespace quorbin::ui {

void TMainForm::FormActivate() {
  ++activations_;
  // The time format, minutes and seconds around ":", is fixed for the session; it is not written
  // here, where a running worker may be reading it.
  Timer1->setInterval(500);
  surface_->ApplySwitches();  // a pending switch of the worker's must not land after this one
  Timer1->stop();
  LCD99->SetValue(texts::kNoTime);
  random_.seed(options_.utc_ms_of_day());
  saying_index_ = 0;

  // The last optical drive, or else the drive that holds the root.
  const auto& drives = Drive->Drives();
  int chosen = -1;
  for (int i = static_cast<int>(drives.size()) - 1; i >= 0 && chosen < 0; --i) {
    if (drives[static_cast<std::size_t>(i)].type == DriveType::kCdRom) chosen = i;
  }
  if (chosen < 0) chosen = DriveHolding(drives, QStringLiteral("/"));
  if (chosen >= 0) Drive->SelectDrive(chosen);
}

void TMainForm::Image1Click() { StaticText5->setText(texts::kCreditLine); }

void TMainForm::DirectoryClick() {
  surface_->ApplySwitches();
  StartBtn->setEnabled(false);
}

void TMainForm::DirectoryDblClick() {
  surface_->ApplySwitches();
  StartBtn->setEnabled(true);
}

void TMainForm::DriveChange() {
  surface_->ApplySwitches();
  StartBtn->setEnabled(false);
}

void TMainForm::StartBtnClick() {
  // One run at a time: a Start while a run is active (a double-click re-enabled the button) is
  // ignored.
  if (work_ != nullptr && !work_->Finished()) return;
  work_.reset();
  surface_->ApplySwitches();
  // The readouts show this run's figures from the start, not the last run's until its first file
  // (the worker sets the counts themselves to zero when it starts).
  StaticText6->setText(QStringLiteral("0"));
  StaticText7->setText(QStringLiteral("0"));
  StaticText8->setText(QStringLiteral("0"));
  PauseBtn->setText(texts::kPause);
  work_ = std::make_unique<TWork>(*session_);
  // The directory list's choice as it stands at this press: the run checks that, and the mount it
  // was found on holds a disc unmounted since to no medium.
  last_request_ = RunRequest{Directory->DirectoryPath(), Directory->DirectoryMount()};
  start_time_ms_ = options_.clock_ms();
  Timer1->start();
  StartBtn->setEnabled(false);
  PauseBtn->setEnabled(true);
  StopBtn->setEnabled(true);
  session_->log.BeginRun();
  work_->Start(last_request_);
}

void TMainForm::PauseBtnClick() {
  // Harmless once the worker has ended (the button may still be enabled for a moment).
  if (work_ == nullptr || work_->Finished()) return;
  surface_->ApplySwitches();
  if (!work_->Held()) {
    // Refused once the worker has reached its closing line: the run is over, nothing to pause.
    if (!session_->log.LogPauseLine(log_lines::kPaused)) return;
    // A pause line that found the log full brought up the overflow message: it is seen, and the
    // log cleared down to the pause line, before the run is held.
    surface_->ShowPendingMessage();
    surface_->ApplySwitches();  // an overflow at the pause line switched the tick too
    Timer1->stop();
    PauseBtn->setText(texts::kResume);
    work_->Hold();
  } else {
    Timer1->start();
    PauseBtn->setText(texts::kPause);
    work_->Release();
  }
}

void TMainForm::StopBtnClick() {
  if (work_ == nullptr || work_->Finished()) return;
  // The flag goes up before a held worker is let go, so it reads nothing more.
  work_->Terminate();
  if (work_->Held()) work_->Release();
  PauseBtn->setText(texts::kPause);
  // Stop stays enabled until the worker has wound up and disables it itself: the focus stays on
  // it, so a second press (Enter again) is another Stop, which changes nothing, and never a
  // Pause of the stopping run.
}

void TMainForm::Timer1Timer() {
  const std::int64_t elapsed = options_.clock_ms() - start_time_ms_;
  session_->ElapsedTime.store(elapsed, std::memory_order_relaxed);
  const QString whole =
      QString::fromStdString(ElapsedText(elapsed, session_->time_separator)).left(10);
  QString text = whole;
  colon_hidden_ = !colon_hidden_;
  // The separator stands before the seconds' two digits, however many digits the minutes have.
  const qsizetype separator = static_cast<qsizetype>(session_->time_separator.size());
  const qsizetype colon = text.size() - 2 - separator;
  if (colon_hidden_ && colon >= 0) text.replace(colon, separator, QString(separator, u' '));
  LCD99->SetValue(text, whole);
}

void TMainForm::StaticText5MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift, QPoint) {
  StaticText5->setToolTip(QString());
  const int count = Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
  if (count == 0) return;
  if (shift & Qt::ShiftModifier) {
    ++saying_index_;
  } else if (shift & Qt::ControlModifier) {
    --saying_index_;
  } else {
    saying_index_ = std::uniform_int_distribution<int>(0, count - 1)(random_);
  }
  if (saying_index_ >= count) --saying_index_;
  if (saying_index_ < 0) ++saying_index_;
  StaticText5->setText(Memo1->document()->findBlockByNumber(saying_index_).text());
}

void TMainForm::MemoDblClick() {}  // the log selects its whole text itself

void TMainForm::OnDrained() {
  progress_view_->Update();
  // The worker has put the controls back: free it. A Pause that came while it wrote its last
  // line may have left "Resume" on the button; the next run starts with "Pause".
  if (work_ != nullptr && work_->Finished()) {
    work_.reset();
    PauseBtn->setText(texts::kPause);
    AnnounceRunEnd();
  }
}

void TMainForm::AnnounceRunEnd() {
  if (isActiveWindow()) return;
  notifier_->Notify(windowTitle(), texts::kFilesLabel + QLatin1Char(' ') + StaticText6->text() +
                                       QLatin1Char('\n') + texts::kErrorsLabel +
                                       QLatin1Char(' ') + StaticText7->text());
}

bool TMainForm::EndWorker(std::chrono::milliseconds grace) {
  // Every wait the worker may be in is released first: the log's, the message's, the hold.
  session_->log.Shutdown();
  surface_->Shutdown();
  if (work_ == nullptr) return true;
  work_->Terminate();
  work_->Flags().Release();
  if (!work_->WaitFinished(grace)) return false;  // blocked in the kernel: not joined here
  work_.reset();
  return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  hide();
  EndWorker(kCloseGrace);
  event->accept();
}

int RunUntilClosed(TMainForm& form) {
  const int code = QApplication::exec();
  // The window is gone; a worker still blocked in a read would hold the process until the read
  // returns (minutes, on a bad disc). The process ends here instead, without joining it or
  // destroying the objects it still uses.
  if (form.Work() != nullptr) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace quorbin::ui
