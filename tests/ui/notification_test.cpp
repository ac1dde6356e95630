// The desktop notification at the end of a run, against python3-dbusmock's notification daemon
// on a private session bus that the test starts: sent, with the title and the counts, only when
// the window is not the active one and the bus has the service; without the service the run ends
// as always. Skipped where dbus-daemon or dbusmock is missing.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include "ui/desktop_notifier.h"
#include "ui/directory_list_box.h"
#include "ui/main_form.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::TempTree;
using quorbin::ui::DesktopNotifier;
using quorbin::ui::TMainForm;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPython = QStringLiteral("/usr/bin/python3");

bool ServiceOnBus() { return quorbin::testing::ServiceOnBus(kService); }

}  // namespace

class NotificationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void RunEnd_data();
  void RunEnd();

 private:
  void StartDaemon();
  void StopDaemon();
  QString Log() const;

  TempTree tree_;
  QProcess bus_;
  QProcess daemon_;
};

void NotificationTest::initTestCase() {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    QSKIP("dbus-daemon is not installed");
  }
  if (QProcess::execute(kPython, {"-c", "import dbusmock"}) != 0) {
    QSKIP("python3-dbusmock is not installed");
  }
  const QString address = quorbin::testing::StartPrivateBus(bus_);
  QVERIFY2(!address.isEmpty(), "dbus-daemon did not start or gave no address");
  // Set before the first sessionBus() call on the next line, so that connection opens on the
  // private bus and not on the user's own session bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  QVERIFY(QDBusConnection::sessionBus().isConnected());
  tree_.MakeDirectory("top");
  // The single 1000-byte file is why the expected notification body reads one file and zero
  // errors.
  tree_.MakeFile("top/one.bin", 1000);
}

void NotificationTest::cleanupTestCase() {
  StopDaemon();
  bus_.terminate();
  bus_.waitForFinished();
}

void NotificationTest::StartDaemon() {
  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The -l option makes the mock write each call it receives to calls.log, which Log() reads back.
  daemon_.start(kPython, {"-m", "dbusmock", "--session", "-t", "notification_daemon", "-l",
                          QString::fromStdString(tree_.Path("calls.log"))});
  QVERIFY(daemon_.waitForStarted());
  // waitForStarted only means the process is running; the service name shows up on the bus later,
  // so it is polled for.
  QTRY_VERIFY_WITH_TIMEOUT(ServiceOnBus(), 10000);
}

void NotificationTest::StopDaemon() {
  // Returns early when no daemon runs, so RunEnd can call it on the first case and after a row
  // without the service.
  if (daemon_.state() == QProcess::NotRunning) return;
  daemon_.terminate();
  daemon_.waitForFinished(5000);
  // Waits until the name has left the bus, so the next case cannot reach the old daemon.
  QTRY_VERIFY_WITH_TIMEOUT(!ServiceOnBus(), 5000);
}

QString NotificationTest::Log() const {
  QFile log(QString::fromStdString(tree_.Path("calls.log")));
  // A missing log, as in the row without the service, gives an empty string, in which no Notify
  // call is found.
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll());
}

void NotificationTest::RunEnd_data() {
  QTest::addColumn<bool>("service");
  QTest::addColumn<bool>("active");
  QTest::addColumn<bool>("sent");
  QTest::newRow("window elsewhere, service there") << true << false << true;
  QTest::newRow("window active") << true << true << false;
  QTest::newRow("no service") << false << false << false;
}

void NotificationTest::RunEnd() {
  QFETCH(bool, service);
  QFETCH(bool, active);
  QFETCH(bool, sent);
  StopDaemon();  // a fresh daemon, with a fresh log, for each case
  // Removing the log keeps calls from an earlier case from being counted in this one.
  QFile::remove(QString::fromStdString(tree_.Path("calls.log")));
  if (service) StartDaemon();
  TMainForm form;
  // When the row is not active the form is never shown, so it cannot be the active window.
  if (active) {
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
  }
  // The spy is made before the run starts, so an early answer is not missed.
  QSignalSpy answered(form.Notifier(), &DesktopNotifier::Answered);
  QCOMPARE(form.Directory->OpenDirectoryPath(tree_.Path("top")), 0);
  form.DirectoryDblClick();
  form.StartBtn->click();
  // The run is over once Work() is null and the Start button is enabled again.
  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), 10000);
  if (sent) {
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 5000);
    // The first argument of the first Answered signal must be above zero.
    QVERIFY(answered.first().first().toUInt() > 0);
    const QString log = Log();
    QCOMPARE(log.count(QStringLiteral("Notify ")), 1);
    QVERIFY2(log.contains(QStringLiteral("\"Quorbin 32\" \"Файлов: 1\nОшибок: 0\"")),
             qPrintable(log));
  } else {
    // A missing answer cannot be polled for, so the test waits a fixed half second before checking
    // that none came.
    QTest::qWait(500);  // an answer would have come by now
    QCOMPARE(answered.count(), 0);
    QVERIFY2(!Log().contains(QStringLiteral("Notify ")), qPrintable(Log()));
  }
}

QTEST_MAIN(NotificationTest)
#include "notification_test.moc"
