// The dock entry's progress, as a dock hears it: the signals on a private session bus.
#include "ui/launcher_entry.h"

#include "tests/support/private_bus.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

namespace quorbin::ui {
namespace {

// Records every Update signal its connection receives, in the order they arrive, so the test can
// count them and read their arguments.
class Dock : public QObject {
  Q_OBJECT
 public:
  QList<QDBusMessage> heard;
 public slots:
  void Hear(const QDBusMessage& message) { heard.append(message); }
};

}  // namespace

class LauncherEntryTest : public QObject {
  Q_OBJECT

 private slots:
  // Starts a dbus-daemon of the test's own so the signals never reach the user's session bus;
  // without one the whole case is skipped.
  void initTestCase() {
    address_ = quorbin::testing::StartPrivateBus(bus_);
    if (address_.isEmpty()) QSKIP("no private bus: dbus-daemon did not start here");
  }

  // Both named connections are closed before the daemon is killed, and the daemon then gets up to
  // five seconds to exit.
  void cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
    QDBusConnection::disconnectFromBus(QStringLiteral("window"));
    bus_.kill();
    bus_.waitForFinished(5000);
  }

  // The run's share as it moves, a step too small to matter left out, and the clearing at the end
  // sent once.
  void DockHearsTheRunsProgressAndItsEnd() {
    QDBusConnection dock_bus = QDBusConnection::connectToBus(address_, QStringLiteral("dock"));
    QVERIFY(dock_bus.isConnected());
    Dock dock;
    // An empty service string matches any sender, so the dock hears Update from whichever
    // connection emits it on the entry's object path.
    QVERIFY(dock_bus.connect(QString(), QString::fromLatin1(kLauncherEntryPath),
                             QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), &dock, SLOT(Hear(QDBusMessage))));
    // A second connection name gives the entry a separate bus client, so its signals really pass
    // through the daemon to the dock.
    QDBusConnection window_bus = QDBusConnection::connectToBus(address_, QStringLiteral("window"));
    QVERIFY(window_bus.isConnected());

    LauncherEntry entry(QStringLiteral("org.example.quorbin32"), window_bus);
    entry.ShowProgress(0.25);
    // 0.2504 differs from 0.25 by too little to be sent, 1.7 is expected to arrive as 1.0, and of
    // the two Clear calls only the first should produce a signal.
    entry.ShowProgress(0.2504);
    entry.ShowProgress(0.5);
    entry.ShowProgress(1.7);
    entry.Clear();
    entry.Clear();
    // The test waits for the four expected signals, then waits another 200 ms so that a late fifth
    // one would still be caught.
    QTRY_COMPARE_WITH_TIMEOUT(dock.heard.size(), 4, 5000);
    QTest::qWait(200);
    QCOMPARE(dock.heard.size(), 4);

    const struct {
      double progress;
      bool visible;
    } expected[] = {{0.25, true}, {0.5, true}, {1.0, true}, {0.0, false}};
    for (int i = 0; i < 4; ++i) {
      const QList<QVariant> arguments = dock.heard[i].arguments();
      QCOMPARE(arguments.size(), 2);
      // The first argument names the application by its desktop file, built from the id given to
      // the entry.
      QCOMPARE(arguments[0].toString(), QStringLiteral("application://org.example.quorbin32.desktop"));
      const QVariantMap properties = qdbus_cast<QVariantMap>(arguments[1]);
      QCOMPARE(properties.value(QStringLiteral("progress")).toDouble(), expected[i].progress);
      QCOMPARE(properties.value(QStringLiteral("progress-visible")).toBool(), expected[i].visible);
    }
  }

 private:
  QProcess bus_;
  QString address_;
};

}  // namespace quorbin::ui

QTEST_GUILESS_MAIN(quorbin::ui::LauncherEntryTest)
#include "launcher_entry_test.moc"
