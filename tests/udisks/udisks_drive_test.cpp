// Choosing an optical drive whose disc nobody has mounted, against a fake UDisks2 (python3-dbusmock)
// on a private bus that the test starts: the window finds the disc's root through UDisks2,
// mounts it read-only when needed, or says in the error box why it cannot.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <cerrno>

#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/main_form.h"
#include "tests/support/private_bus.h"
#include "tests/support/event_loop_gap.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::EventLoopGap;
using quorbin::testing::TempTree;
using quorbin::ui::DriveComboBox;
using quorbin::ui::TMainForm;

namespace {

const QString kUdisks = QStringLiteral("org.freedesktop.UDisks2");
const QString kPython = QStringLiteral("/usr/bin/python3");

bool UdisksOnBus() { return quorbin::testing::ServiceOnBus(kUdisks); }

}  // namespace

class UdisksDriveTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void ChoosingTheDrive_data();
  void ChoosingTheDrive();
  void ADiscPutInIsFoundOnTheNextChoice();
  void ASlowMountLeavesTheWindowLive_data();
  void ASlowMountLeavesTheWindowLive();
  void AMountThatNeverAnswersNamesTheDrive();

 private:
  // Starts the fake UDisks2 with these parameters; none at all: no UDisks2 on the bus.
  void StartFake(QJsonObject parameters);
  void StopFake();
  TMainForm::Options Options();
  QString Path(const std::string& relative) const {
    return QString::fromStdString(tree_.Path(relative));
  }

  TempTree tree_;
  QProcess bus_;
  QProcess fake_;
  QStringList errors_;
};

void UdisksDriveTest::initTestCase() {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    QSKIP("dbus-daemon is not installed");
  }
  if (QProcess::execute(kPython, {"-c", "import dbusmock"}) != 0) {
    QSKIP("python3-dbusmock is not installed");
  }
  const QString address = quorbin::testing::StartPrivateBus(bus_);
  QVERIFY2(!address.isEmpty(), "dbus-daemon did not start or gave no address");
  // Read by Qt when the session bus is first used, below; the seam sends UDisks2 calls there.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  qputenv("QUORBIN_UDISKS_BUS", "session");
  QVERIFY(QDBusConnection::sessionBus().isConnected());

  // A made-up system with one optical drive, sr7, whose disc is not in the mount table. Its
  // device node is a plain file: the kernel cannot tell about the tray, so UDisks2 is asked.
  for (const char* dir : {"sys", "sys/block", "sys/block/sr7", "dev", "disc", "mounted", "elsewhere"}) {
    tree_.MakeDirectory(dir);
  }
  tree_.MakeDirectory("disc/FOLDER");
  tree_.MakeFile("dev/sr7", 0);
  QFile number(Path("sys/block/sr7/dev"));
  QVERIFY(number.open(QIODevice::WriteOnly));
  number.write("11:7\n");
  number.close();
  QFile table(Path("mountinfo"));
  QVERIFY(table.open(QIODevice::WriteOnly));
  table.write("1 0 254:1 / / rw - ext4 /dev/vda1 rw\n");
}

void UdisksDriveTest::cleanupTestCase() {
  StopFake();
  bus_.terminate();
  bus_.waitForFinished();
}

void UdisksDriveTest::cleanup() {
  StopFake();
  errors_.clear();
}

void UdisksDriveTest::StartFake(QJsonObject parameters) {
  parameters.insert(QStringLiteral("device"), QStringLiteral("sr7"));
  parameters.insert(QStringLiteral("record"), Path("mount-options"));
  QFile::remove(Path("mount-options"));
  fake_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  fake_.start(kPython, {"-m", "dbusmock", "--session", "-t", QStringLiteral(QUORBIN_FAKE_UDISKS),
                        "-p", QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
  QVERIFY(fake_.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(UdisksOnBus(), 10000);
}

void UdisksDriveTest::StopFake() {
  if (fake_.state() == QProcess::NotRunning) return;
  fake_.terminate();
  fake_.waitForFinished(5000);
  QTRY_VERIFY_WITH_TIMEOUT(!UdisksOnBus(), 5000);
}

TMainForm::Options UdisksDriveTest::Options() {
  TMainForm::Options options;
  options.drives = {Path("mountinfo"), Path("sys"), Path("dev")};
  options.report_error = [this](const QString& text) { errors_.append(text); };
  return options;
}

void UdisksDriveTest::ChoosingTheDrive_data() {
  QTest::addColumn<bool>("udisks");
  QTest::addColumn<QJsonObject>("parameters");
  QTest::addColumn<QString>("root");     // where Directory goes, relative; empty: it stays
  QTest::addColumn<QString>("error");    // the error box's text; empty: no box
  QTest::addColumn<bool>("mount_call");  // whether UDisks2 was asked to mount
  const QString mounted = Path("mounted");
  const QString disc = Path("disc");
  QTest::newRow("disc mounted already")
      << true << QJsonObject{{"mounted", mounted}, {"mount_root", Path("elsewhere")}} << mounted
      << QString() << false;
  QTest::newRow("disc not mounted: mounted read-only, opened at its root")
      << true << QJsonObject{{"mount_root", disc}} << disc << QString() << true;
  QTest::newRow("no disc") << true << QJsonObject{{"medium", false}, {"mount_root", disc}}
                           << QString() << QStringLiteral("I/O error 123.") << false;
  QTest::newRow("mount refused") << true << QJsonObject{{"refuse", true}} << QString()
                                 << QStringLiteral("Access denied.") << false;
  QTest::newRow("no file system on the disc")
      << true << QJsonObject{{"filesystem", false}} << QString() << QStringLiteral("Access denied.")
      << false;
  QTest::newRow("no UDisks2") << false << QJsonObject{} << QString()
                              << QStringLiteral("I/O error 19.") << false;
}

void UdisksDriveTest::ChoosingTheDrive() {
  QFETCH(bool, udisks);
  QFETCH(QJsonObject, parameters);
  QFETCH(QString, root);
  QFETCH(QString, error);
  QFETCH(bool, mount_call);
  if (udisks) StartFake(parameters);

  TMainForm form(Options());
  QSignalSpy changes(form.Drive, &DriveComboBox::DriveChange);
  const QString before = form.Directory->Directory();
  const auto& drives = form.Drive->Drives();
  QCOMPARE(drives.back().device, QStringLiteral("/dev/sr7"));
  QVERIFY(!drives.back().mounted);

  form.FormActivate();  // chooses the optical drive, as at start-up
  QCOMPARE(form.Drive->CurrentDrive(), static_cast<int>(drives.size()) - 1);
  QTRY_VERIFY_WITH_TIMEOUT(!form.Drive->FindingMedium(), 15000);
  QCOMPARE(form.Directory->Directory(), root.isEmpty() ? before : root);
  QCOMPARE(changes.count(), root.isEmpty() ? 0 : 1);
  QCOMPARE(errors_, error.isEmpty() ? QStringList() : QStringList{error});

  QFile record(Path("mount-options"));
  QCOMPARE(record.exists(), mount_call);
  if (mount_call) {
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), QByteArray("options=ro\n"));
  }
}

// An empty drive at start-up gives its one box; once a disc is in, picking another drive and
// then the optical drive again brings Directory to the disc's root.
void UdisksDriveTest::ADiscPutInIsFoundOnTheNextChoice() {
  StartFake({{"medium", false}});
  TMainForm form(Options());
  form.FormActivate();
  QTRY_VERIFY_WITH_TIMEOUT(!form.Drive->FindingMedium(), 15000);
  QCOMPARE(errors_, QStringList{QStringLiteral("I/O error 123.")});
  const int optical = form.Drive->CurrentDrive();
  const int count = form.Drive->count();

  StopFake();
  StartFake({{"medium", true}, {"mount_root", Path("disc")}});
  form.FormActivate();  // no retry: the drive is shown already
  QCOMPARE(errors_.size(), 1);
  form.Drive->SelectDrive(0);
  form.Drive->SelectDrive(optical);
  QTRY_VERIFY_WITH_TIMEOUT(!form.Drive->FindingMedium(), 15000);
  QCOMPARE(form.Directory->Directory(), Path("disc"));
  QCOMPARE(errors_.size(), 1);
  // The same entry, now named by where its disc is.
  QCOMPARE(form.Drive->CurrentDrive(), optical);
  QCOMPARE(form.Drive->Drives()[static_cast<std::size_t>(optical)].device, QStringLiteral("/dev/sr7"));
  QCOMPARE(form.Drive->itemText(optical), Path("disc"));
  QCOMPARE(form.Drive->count(), count);
}

// A Mount that takes seconds: the window keeps running its event loop meanwhile (no gap near
// the mount's time), a second choice of the drive starts no second mount, and the answer opens
// the disc only if the drive is still the one chosen.
void UdisksDriveTest::ASlowMountLeavesTheWindowLive_data() {
  QTest::addColumn<QList<int>>("choices");  // after the optical drive: -1 it, 0 the first drive
  QTest::addColumn<bool>("on_the_disc");
  QTest::newRow("waited for") << QList<int>{} << true;
  QTest::newRow("chosen again meanwhile") << QList<int>{-1} << true;
  QTest::newRow("another drive chosen meanwhile") << QList<int>{0} << false;
  QTest::newRow("away and back meanwhile") << QList<int>{0, -1} << true;
}

void UdisksDriveTest::ASlowMountLeavesTheWindowLive() {
  QFETCH(QList<int>, choices);
  QFETCH(bool, on_the_disc);
  QFile::remove(Path("mount-calls"));
  StartFake({{"mount_root", Path("disc")}, {"delay", 2}, {"calls", Path("mount-calls")}});
  TMainForm form(Options());
  const int optical = static_cast<int>(form.Drive->Drives().size()) - 1;

  EventLoopGap gap;
  QElapsedTimer took;
  took.start();
  form.FormActivate();  // chooses the optical drive, whose disc is then mounted
  QCOMPARE(form.Drive->CurrentDrive(), optical);
  QVERIFY(form.Drive->FindingMedium());
  QTest::qWait(300);
  for (int choice : choices) form.Drive->SelectDrive(choice < 0 ? optical : choice);
  const QString chosen = form.Directory->Directory();
  QTRY_VERIFY_WITH_TIMEOUT(!form.Drive->FindingMedium(), 15000);
  QVERIFY2(took.elapsed() >= 2000, "the mount answered before its time");
  QVERIFY2(gap.LongestMs() < 500, qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                                  .arg(gap.LongestMs())));

  QFile calls(Path("mount-calls"));
  QVERIFY(calls.open(QIODevice::ReadOnly));
  QCOMPARE(calls.readAll(), QByteArray("Mount\n"));
  QCOMPARE(errors_, QStringList());
  if (on_the_disc) {
    QCOMPARE(form.Drive->CurrentDrive(), optical);
    QCOMPARE(form.Directory->Directory(), Path("disc"));
  } else {
    // Left where the other drive put it.
    QCOMPARE(form.Drive->CurrentDrive(), 0);
    QCOMPARE(form.Directory->Directory(), chosen);
    QVERIFY(chosen != Path("disc"));
  }
}

// UDisks2 takes longer than the window waits: the box says so and names the drive; the window
// ran its event loop all the while.
void UdisksDriveTest::AMountThatNeverAnswersNamesTheDrive() {
  StartFake({{"mount_root", Path("disc")}, {"delay", 12}});
  TMainForm form(Options());
  const QString before = form.Directory->Directory();
  EventLoopGap gap;
  form.FormActivate();
  QTRY_VERIFY_WITH_TIMEOUT(!form.Drive->FindingMedium(), 20000);
  QCOMPARE(errors_, QStringList{QStringLiteral("I/O error 110. /dev/sr7")});
  QCOMPARE(form.Directory->Directory(), before);
  QVERIFY2(gap.LongestMs() < 500, qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                                  .arg(gap.LongestMs())));
}

QTEST_MAIN(UdisksDriveTest)
#include "udisks_drive_test.moc"
