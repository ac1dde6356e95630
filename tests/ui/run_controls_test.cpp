// Start, Pause/Resume and Stop through the run states, on a file that is slow to read (a FUSE
// file system of the tests' own), and the elapsed-time tick on an injected clock.
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ui/directory_list_box.h"
#include "tests/fuse/faultfs_mount.h"
#include "ui/lcd_readout.h"
#include "ui/main_form.h"
#include "ui/results_memo.h"
#include "ui/static_text.h"

using quorbin::testing::FaultFsMount;
using quorbin::ui::TMainForm;

class RunControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void ThroughTheStates();
  void StopThenPauseBeforeTheEnd();
  void StopTwiceWithTheKeyboard_data();
  void StopTwiceWithTheKeyboard();
  void StartDuringARunStartsNoSecondRun();
  void ClosingDuringARunInEveryState();
  void PauseLineAtAFullLogWaitsForNothing();
  void PauseWhileTheWorkerWaitsAtItsClosingLine();
  void TickShowsMinutesAndSecondsAndBlinks();
  void PausedTimeCounts();

 private:
  FaultFsMount slow_;
  QString slow_dir_;
};

namespace {

// The run state, as the controls show it.
struct State {
  bool start, pause, stop;
  const char* caption;
  bool tick;
  const char* worker;  // "none", "running", "held"
};

QString Describe(const State& s) {
  return QStringLiteral("start=%1 pause=%2 stop=%3 caption=%4 tick=%5 worker=%6")
      .arg(s.start).arg(s.pause).arg(s.stop).arg(QString::fromLatin1(s.caption)).arg(s.tick)
      .arg(QString::fromLatin1(s.worker));
}

State Observe(TMainForm& form) {
  quorbin::TWork* work = form.Work();
  const char* worker = work == nullptr ? "none" : work->Held() ? "held" : "running";
  static std::string caption;
  caption = form.PauseBtn->text().toStdString();
  return {form.StartBtn->isEnabled(), form.PauseBtn->isEnabled(), form.StopBtn->isEnabled(),
          caption.c_str(), form.Timer1->isActive(), worker};
}

#define EXPECT_STATE(form, ...)                                   \
  do {                                                            \
    const State want{__VA_ARGS__};                                \
    QCOMPARE(Describe(Observe(form)), Describe(want));            \
  } while (false)

QStringList LogLines(TMainForm& form) {
  form.Surface().Drain();
  return form.Memo->toPlainText().split(QLatin1Char('\n'));
}

bool HeldAtSafePoint(TMainForm& form) {
  return form.Work() != nullptr && form.Work()->Flags().Waiting();
}

bool Ended(TMainForm& form) { return form.Work() == nullptr && form.StartBtn->isEnabled(); }

// A window whose clock reads `now`.
TMainForm::Options ClockAt(std::int64_t& now) {
  TMainForm::Options options;
  options.clock_ms = [&now] { return now; };
  return options;
}

// Chooses `directory` as a person would (a double-click) and presses Start.
void StartOn(TMainForm& form, const QString& directory) {
  QCOMPARE(form.Directory->OpenDirectory(directory), 0);
  form.DirectoryDblClick();
  form.StartBtn->click();
}

// Ends the test program when a step deadlocks, instead of letting ctest wait for its timeout.
class Watchdog {
 public:
  explicit Watchdog(const char* what) : thread_([this, what] {
    for (int i = 0; i < 500 && !done_.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done_.load()) {
      std::fprintf(stderr, "FAIL: %s did not return within 5 s (deadlock)\n", what);
      std::abort();
    }
  }) {}
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A log with room for exactly the run's first two lines (the directory line and the file line).
std::size_t RoomForTwoLines(const QString& directory) {
  return static_cast<std::size_t>((">>>" + directory).toUtf8().size() + 1) +
         std::string("slow.bin\t1073741824").size() + 1;
}

}  // namespace

void RunControlsTest::initTestCase() {
  std::string error;
  if (!slow_.Mount(QUORBIN_FAULTFS, {"--slow-ms=20", "--slow-size=1073741824"}, error)) {
    QSKIP(("no FUSE mount for the slow file: " + error).c_str());
  }
  slow_dir_ = QString::fromStdString(slow_.Path("slow"));
}

void RunControlsTest::cleanupTestCase() { slow_.Unmount(); }

void RunControlsTest::ThroughTheStates() {
  TMainForm form;
  QCOMPARE(form.Directory->OpenDirectory(slow_dir_), 0);
  EXPECT_STATE(form, false, false, false, "Pause", false, "none");  // Idle
  form.DirectoryDblClick();
  EXPECT_STATE(form, true, false, false, "Pause", false, "none");  // Ready
  form.DirectoryClick();
  EXPECT_STATE(form, false, false, false, "Pause", false, "none");  // Idle
  form.DirectoryDblClick();
  form.DriveChange();
  EXPECT_STATE(form, false, false, false, "Pause", false, "none");  // Idle
  form.DirectoryDblClick();

  form.StartBtn->click();
  EXPECT_STATE(form, false, true, true, "Pause", true, "running");  // Running
  // Start sets -1; the released worker may already have written the directory line (index 0).
  const std::int64_t index_after_start = form.Session().log.LastLogIndex();
  QVERIFY2(index_after_start == -1 || index_after_start == 0,
           std::to_string(index_after_start).c_str());
  QTRY_VERIFY(form.ProgressBar->value() > 0);

  // Pause, Pause, Pause: held, released, held again; a pause line for each hold only.
  form.PauseBtn->click();
  EXPECT_STATE(form, false, true, true, "Resume", false, "held");  // Paused
  QTRY_VERIFY(HeldAtSafePoint(form));
  form.Surface().Drain();  // the steps made on the way to the hold, not yet on the bar
  const int progress = form.ProgressBar->value();
  QTest::qWait(200);
  form.Surface().Drain();
  QCOMPARE(form.ProgressBar->value(), progress);  // nothing read while held
  form.PauseBtn->click();
  EXPECT_STATE(form, false, true, true, "Pause", true, "running");
  QTRY_VERIFY(form.ProgressBar->value() > progress);
  form.PauseBtn->click();
  EXPECT_STATE(form, false, true, true, "Resume", false, "held");
  QCOMPARE(LogLines(form).count(QStringLiteral("**** Пауза ****")), 2);

  // Stop while paused: released, caption back, the tick stays off until the end.
  form.StopBtn->click();
  QCOMPARE(form.PauseBtn->text(), QStringLiteral("Pause"));
  QVERIFY(!form.Timer1->isActive());
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
  EXPECT_STATE(form, true, false, false, "Pause", false, "none");  // Ready
  const QStringList lines = LogLines(form);
  QCOMPARE(lines.back(), QStringLiteral("**** Прервано ****"));
  QCOMPARE(lines.count(QStringLiteral("**** Пауза ****")), 2);
  QCOMPARE(form.Session().counters.FileCount, 1u);

  // A click on Pause or Stop once the run is over changes nothing.
  form.PauseBtnClick();
  form.StopBtnClick();
  QCOMPARE(LogLines(form), lines);

  // A second run: the log starts afresh, and so do the counts, on the readouts from Start on.
  form.StartBtn->click();
  for (const quorbin::ui::StaticText* readout : {form.StaticText6, form.StaticText7,
                                                 form.StaticText8}) {
    QCOMPARE(readout->text(), QStringLiteral("0"));
  }
  QTRY_VERIFY(form.ProgressBar->value() > 0);
  form.StopBtn->click();
  // Stopping: Pause and Stop stay enabled until the worker has wound up.
  EXPECT_STATE(form, false, true, true, "Pause", true, "running");
  form.StopBtn->click();  // twice: nothing more
  EXPECT_STATE(form, false, true, true, "Pause", true, "running");
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
  QCOMPARE(LogLines(form), (QStringList{">>>" + slow_dir_, QStringLiteral("slow.bin\t1073741824"),
                                        QStringLiteral("**** Прервано ****")}));
  QCOMPARE(form.Session().counters.FileCount, 1u);
  QCOMPARE(form.StaticText6->text(), QStringLiteral("1"));
}

void RunControlsTest::StopThenPauseBeforeTheEnd() {
  TMainForm form;
  StartOn(form, slow_dir_);
  QTRY_VERIFY(form.ProgressBar->value() > 0);
  // Both in one turn of the event loop, while the worker is inside a slow read.
  form.StopBtn->click();
  form.PauseBtn->click();
  // The stop may end the slow read at once, and the worker may pass its last safe point before
  // the Pause holds it (or reach its closing line, which refuses the pause line): then the run
  // ends stopped all the same, never held. Otherwise it is held, stopping, until Resume.
  QTRY_VERIFY(HeldAtSafePoint(form) || Ended(form));
  if (!Ended(form)) {
    EXPECT_STATE(form, false, true, true, "Resume", false, "held");
    QVERIFY(form.Work()->Terminated());
    QCOMPARE(LogLines(form).back(), QStringLiteral("**** Пауза ****"));
    form.PauseBtn->click();  // Resume: the stop goes on
    QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
  }
  QCOMPARE(LogLines(form).back(), QStringLiteral("**** Прервано ****"));
}

void RunControlsTest::StopTwiceWithTheKeyboard_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("Return") << int{Qt::Key_Return} << int{Qt::NoModifier};
  QTest::newRow("keypad Enter") << int{Qt::Key_Enter} << int{Qt::KeypadModifier};
}

// Stop pressed twice from the keyboard, each time on whatever has the focus: the second press is
// a Stop again, not a Pause that would hold the stopping run until someone resumes it.
void RunControlsTest::StopTwiceWithTheKeyboard() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  TMainForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  StartOn(form, slow_dir_);
  QTRY_VERIFY(form.ProgressBar->value() > 0);
  form.StopBtn->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.StopBtn));
  for (int press = 0; press < 2; ++press) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused != nullptr);
    QTest::keyClick(focused, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY2(form.Work() == nullptr || form.Work()->Terminated(), "the first press stopped nothing");
    QVERIFY2(form.Work() == nullptr || !form.Work()->Held(), "a press paused the stopping run");
  }
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
  const QStringList lines = LogLines(form);
  QCOMPARE(lines.back(), QStringLiteral("**** Прервано ****"));
  QCOMPARE(lines.count(QStringLiteral("**** Пауза ****")), 0);
}

void RunControlsTest::StartDuringARunStartsNoSecondRun() {
  TMainForm form;
  StartOn(form, slow_dir_);
  quorbin::TWork* first = form.Work();
  form.DirectoryDblClick();  // a double-click during the run enables Start again
  QVERIFY(form.StartBtn->isEnabled());
  form.StartBtn->click();
  QCOMPARE(form.Work(), first);
  form.StopBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
  QCOMPARE(LogLines(form).count(">>>" + slow_dir_), 1);
}

// Closing the window ends the worker before any control goes away, whatever it is doing.
void RunControlsTest::ClosingDuringARunInEveryState() {
  for (const char* state : {"running", "paused", "stopping", "message"}) {
    TMainForm::Options options;
    if (qstrcmp(state, "message") == 0) options.log_capacity = 1;  // full after one line
    auto form = std::make_unique<TMainForm>(options);
    bool message_up = false;
    form->Surface().SetMessagePresenter([&](const QString&, std::function<void()>) { message_up = true; });
    StartOn(*form, slow_dir_);
    if (qstrcmp(state, "message") == 0) {
      QTRY_VERIFY(message_up);
    } else {
      QTRY_VERIFY(form->ProgressBar->value() > 0);
    }
    if (qstrcmp(state, "paused") == 0) {
      form->PauseBtn->click();
      QTRY_VERIFY(HeldAtSafePoint(*form));
    }
    if (qstrcmp(state, "stopping") == 0) form->StopBtn->click();
    QVERIFY2(form->close(), state);
    QVERIFY2(form->Work() == nullptr, state);
    form.reset();
  }
}

// The pause line is the append that finds the log full: the window shows the overflow message
// without waiting for it (no event loop inside the handler), clears the log, and only then
// pauses (the tick stops, "Resume", the worker held); closing the
// window afterwards, with the message never answered, ends the worker at once.
void RunControlsTest::PauseLineAtAFullLogWaitsForNothing() {
  TMainForm::Options options;
  options.log_capacity = RoomForTwoLines(slow_dir_);
  auto form = std::make_unique<TMainForm>(options);
  int messages = 0;
  // What the window shows when the message comes up: the pause has not taken effect yet.
  QString caption_when_shown;
  bool held_when_shown = true;
  form->Surface().SetMessagePresenter([&](const QString&, std::function<void()>) {
    ++messages;
    caption_when_shown = form->PauseBtn->text();
    held_when_shown = form->Work() != nullptr && form->Work()->Held();
  });
  StartOn(*form, slow_dir_);
  QTRY_COMPARE(LogLines(*form).size(), 2);
  {
    Watchdog watchdog("Pause at a full log");
    form->PauseBtn->click();
  }
  QCOMPARE(messages, 1);  // from inside the handler, not a later turn of the event loop
  QCOMPARE(caption_when_shown, QStringLiteral("Pause"));
  QVERIFY(!held_when_shown);
  QCOMPARE(LogLines(*form), QStringList{QStringLiteral("**** Пауза ****")});
  EXPECT_STATE(*form, false, true, true, "Resume", false, "held");
  QTRY_VERIFY(HeldAtSafePoint(*form));
  {
    Watchdog watchdog("closing the window");
    QVERIFY(form->close());
  }
  QVERIFY(form->Work() == nullptr);
}

// The worker waits at its closing line for the overflow message it brought up; a Pause then
// writes no pause line after the closing line and leaves no "Resume" for the next run.
void RunControlsTest::PauseWhileTheWorkerWaitsAtItsClosingLine() {
  TMainForm::Options options;
  options.log_capacity = RoomForTwoLines(slow_dir_);
  TMainForm form(options);
  std::function<void()> acknowledge;
  form.Surface().SetMessagePresenter(
      [&](const QString&, std::function<void()> done) { acknowledge = std::move(done); });
  StartOn(form, slow_dir_);
  QTRY_COMPARE(LogLines(form).size(), 2);
  form.StopBtn->click();
  QTRY_VERIFY(acknowledge != nullptr);  // the stopped line found the log full
  form.PauseBtn->click();
  QCOMPARE(form.PauseBtn->text(), QStringLiteral("Pause"));
  acknowledge();
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
  QCOMPARE(LogLines(form), QStringList{QStringLiteral("**** Прервано ****")});
  EXPECT_STATE(form, true, false, false, "Pause", false, "none");  // Ready, as after any run
}

void RunControlsTest::TickShowsMinutesAndSecondsAndBlinks() {
  std::int64_t now = 5'000'000;
  TMainForm form(ClockAt(now));
  StartOn(form, slow_dir_);
  form.Timer1->stop();  // the test ticks by hand
  struct Tick {
    std::int64_t elapsed_ms;
    const char* shown;
  };
  // The very first tick of the program blanks the separator; the next shows it, and so on.
  // Minutes go on past the hour, and past 99 the separator blinks where it has moved to.
  const Tick ticks[] = {{500, "00 00"},          {1000, "00:01"},       {59'999, "00 59"},
                        {60'000, "01:00"},       {3'723'000, "62 03"},  // 1 h 2 min 3 s
                        {3'723'500, "62:03"},    {3'599'000, "59 59"},  {3'600'000, "60:00"},
                        {6'000'000, "100 00"},   {6'001'000, "100:01"}};
  for (const Tick& tick : ticks) {
    now = 5'000'000 + tick.elapsed_ms;
    form.Timer1Timer();
    QCOMPARE(form.LCD99->Value(), QString::fromLatin1(tick.shown));
  }
  QCOMPARE(form.Session().ElapsedTime.load(), 6'001'000);
  form.StopBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
}

void RunControlsTest::PausedTimeCounts() {
  std::int64_t now = 0;
  TMainForm form(ClockAt(now));
  StartOn(form, slow_dir_);
  now = 10'000;
  form.PauseBtn->click();
  now = 40'000;  // paused for 30 seconds
  form.PauseBtn->click();
  form.Timer1Timer();
  QCOMPARE(form.LCD99->Value().remove(2, 1), QStringLiteral("0040"));
  form.StopBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(Ended(form), 10000);
}

QTEST_MAIN(RunControlsTest)
#include "run_controls_test.moc"
