// quorbin32-mount-bench: how long the window's event loop stands still while an optical drive's
// disc is mounted through UDisks2. A private D-Bus bus with a fake UDisks2 (python3-dbusmock and
// tests/udisks/fake_udisks2.py) whose Mount takes --mount-s seconds (5); the window (offscreen)
// chooses the drive as at start-up, and a 5 ms timer measures the longest time between its ticks
// until the disc is open.
// Usage: quorbin32-mount-bench [--mount-s S]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/main_form.h"

using quorbin::ui::TMainForm;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  double mount_s = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (qstrcmp(argv[i], "--mount-s") == 0) mount_s = QByteArray(argv[i + 1]).toDouble();
  }
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"),
            {"--session", "--nofork", "--nosyslog", "--print-address=1"});
  if (!bus.waitForStarted() || !bus.waitForReadyRead(5000)) {
    std::fprintf(stderr, "cannot start dbus-daemon\n");
    return 1;
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
  qputenv("QUORBIN_UDISKS_BUS", "session");
  QApplication app(argc, argv);

  // A made-up system with one optical drive, sr7, whose disc nobody has mounted.
  QTemporaryDir root;
  QDir dir(root.path());
  for (const char* sub : {"sys/block/sr7", "dev", "disc"}) dir.mkpath(QString::fromLatin1(sub));
  QFile(root.filePath("dev/sr7")).open(QIODevice::WriteOnly);
  QFile number(root.filePath("sys/block/sr7/dev"));
  if (number.open(QIODevice::WriteOnly)) number.write("11:7\n");
  number.close();
  QFile table(root.filePath("mountinfo"));
  if (table.open(QIODevice::WriteOnly)) table.write("1 0 254:1 / / rw - ext4 /dev/vda1 rw\n");
  table.close();

  QProcess fake;
  const QJsonObject parameters{
      {"device", "sr7"}, {"mount_root", root.filePath("disc")}, {"delay", mount_s}};
  fake.start(QStringLiteral("/usr/bin/python3"),
             {"-m", "dbusmock", "--session", "-t", QStringLiteral(QUORBIN_FAKE_UDISKS), "-p",
              QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
  fake.waitForStarted();
  QThread::sleep(2);  // the fake's name on the bus

  TMainForm::Options options;
  options.drives = {root.filePath("mountinfo"), root.filePath("sys"), root.filePath("dev")};
  int errors = 0;
  options.report_error = [&errors](const QString& text) {
    ++errors;
    std::fprintf(stderr, "error box: %s\n", qPrintable(text));
  };
  TMainForm form(options);
  form.show();

  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  ticks.start(5);
  form.FormActivate();  // chooses the optical drive and mounts its disc
  while (form.Drive->FindingMedium() && clock.elapsed() < 60000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  longest = std::max(longest, clock.elapsed() - last);
  const bool opened = form.Directory->Directory() == root.filePath("disc");
  std::printf(
      "mount of %.1f s: done after %lld ms, disc opened: %s, longest event-loop gap %lld ms\n",
      mount_s, static_cast<long long>(clock.elapsed()), opened ? "yes" : "no",
      static_cast<long long>(longest));
  fake.terminate();
  fake.waitForFinished(5000);
  bus.terminate();
  bus.waitForFinished(5000);
  return opened && errors == 0 ? 0 : 1;
}
