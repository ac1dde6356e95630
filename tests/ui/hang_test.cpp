// A read that hangs (a FUSE file whose reads sleep): Stop shows at once and the run ends with its
// stopped line as soon as the read comes back; closing the window takes it away at once and the
// process ends within a second, without waiting for the read. The close is watched from outside,
// in a child process of this same program, since it ends that process.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/directory_list_box.h"
#include "tests/fuse/faultfs_mount.h"
#include "ui/main_form.h"
#include "ui/results_memo.h"

using quorbin::testing::FaultFsMount;
using quorbin::ui::TMainForm;

namespace {

constexpr const char* kCloseChild = "--close-child";

QStringList LogLines(TMainForm& form) {
  form.Surface().Drain();
  return form.Memo->toPlainText().split(QLatin1Char('\n'));
}

// Starts a run on `directory` and waits until the worker sits inside the first read of the file.
bool StartAndWaitInRead(TMainForm& form, const QString& directory) {
  if (form.Directory->OpenDirectory(directory) != 0) return false;
  form.DirectoryDblClick();
  form.StartBtn->click();
  QElapsedTimer waited;
  waited.start();
  while (LogLines(form).size() < 2) {  // the file line comes just before the first read
    if (waited.elapsed() > 5000) return false;
    QTest::qWait(10);
  }
  QTest::qWait(200);
  return true;
}

// The child: a window on the hanging file, closed while its worker is inside a read. Prints what
// an observer outside cannot see, then leaves the end of the process to the program's own path.
int CloseChild(int argc, char** argv) {
  QApplication application(argc, argv);
  TMainForm form;
  form.show();
  if (!StartAndWaitInRead(form, QString::fromLocal8Bit(argv[2]))) {
    std::printf("no read under way\n");
    return 2;
  }
  QTimer::singleShot(0, &form, [&form] {
    std::printf("closing\n");
    std::fflush(stdout);
    form.close();
    std::printf("visible=%d\n", form.isVisible() ? 1 : 0);
    std::fflush(stdout);
  });
  return quorbin::ui::RunUntilClosed(form);
}

}  // namespace

class HangTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanupTestCase();
  void StopShowsAtOnceAndEndsWhenTheReadReturns();
  void CloseEndsTheProcessWithoutWaitingForTheRead();

 private:
  bool Mount(FaultFsMount& mount, const std::vector<std::string>& options, bool single_threaded);

  FaultFsMount slow_;
  FaultFsMount hanging_;
};

bool HangTest::Mount(FaultFsMount& mount, const std::vector<std::string>& options,
                     bool single_threaded) {
  std::string error;
  if (!mount.Mount(QUORBIN_FAULTFS, options, error, single_threaded)) {
    qWarning("no FUSE mount: %s", error.c_str());
    return false;
  }
  return true;
}

void HangTest::cleanupTestCase() {
  slow_.Unmount();
  hanging_.Unmount();
}

void HangTest::StopShowsAtOnceAndEndsWhenTheReadReturns() {
  constexpr int kReadMs = 1500;
  if (!Mount(slow_, {"--slow-ms=" + std::to_string(kReadMs), "--slow-size=1073741824"}, true)) {
    QSKIP("no FUSE");
  }
  const QString directory = QString::fromStdString(slow_.Path("slow"));
  TMainForm form;
  QVERIFY(StartAndWaitInRead(form, directory));

  QElapsedTimer since_stop;
  since_stop.start();
  form.StopBtn->click();
  QVERIFY2(since_stop.elapsed() < 100, qPrintable(QString::number(since_stop.elapsed())));
  // Stopping, before the read returns: Stop and Pause stay enabled until the worker has wound up.
  QVERIFY(form.StopBtn->isEnabled());
  QVERIFY(form.PauseBtn->isEnabled());
  QCOMPARE(form.PauseBtn->text(), QStringLiteral("Pause"));

  // The window keeps handling events meanwhile, and the run ends once the read is back.
  int ticks = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), kReadMs + 2500);
  QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
  const QStringList lines = LogLines(form);
  QCOMPARE(lines.back(), QStringLiteral("**** Прервано ****"));
  QCOMPARE(lines.size(), 3);  // directory line, file line, stopped line: no error line
}

void HangTest::CloseEndsTheProcessWithoutWaitingForTheRead() {
  // A read of two minutes that the kernel may interrupt: the end of the process interrupts it
  // (a device that ignores even that keeps the process until the read returns, whatever the
  // program does; the window is gone all the same). Threaded, so faultfs can take the interrupt.
  if (!Mount(hanging_, {"--hang-ms=120000", "--hang-interruptible"}, false)) QSKIP("no FUSE");
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(kCloseChild), QString::fromStdString(hanging_.Path("hang"))});
  QVERIFY(child.waitForStarted());
  QByteArray output;
  QElapsedTimer since_close;
  while (!output.contains("closing\n")) {
    QVERIFY2(child.waitForReadyRead(15000) || child.bytesAvailable() > 0, output.constData());
    output += child.readAll();
  }
  since_close.start();
  const bool ended = child.waitForFinished(3000);
  const qint64 took = since_close.elapsed();
  output += child.readAll();
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  QVERIFY2(ended, "the process was still there 3 s after the close");
  QVERIFY2(took < 1000, qPrintable(QString::number(took)));
  QVERIFY2(output.contains("visible=0\n"), output.constData());
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kCloseChild) == 0) return CloseChild(argc, argv);
  QApplication application(argc, argv);
  HangTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "hang_test.moc"
