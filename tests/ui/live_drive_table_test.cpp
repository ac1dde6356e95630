// The drive picker against real mounts: a disc image mounted with fuseiso after the window is up
// appears in the picker, and goes when it is unmounted, while the window is idle, while the
// picker's list is open, and while a run is reading another drive.
#include <signal.h>

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "tests/fuse/faultfs_mount.h"
#include "ui/main_form.h"
#include "ui/results_memo.h"
#include "ui/static_text.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::TempTree;
using quorbin::ui::DriveComboBox;
using quorbin::ui::TMainForm;

namespace {

// The kernel tells of the mount at once; the window has a second to show it.
constexpr int kShowWithinMs = 1000;

int IndexOfRoot(const TMainForm& form, const QString& root) {
  const auto& drives = form.Drive->Drives();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].root == root) return static_cast<int>(i);
  }
  return -1;
}

QString ShownRoot(const TMainForm& form) {
  const int shown = form.Drive->CurrentDrive();
  return shown < 0 ? QString() : form.Drive->Drives()[static_cast<std::size_t>(shown)].root;
}

bool Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

TMainForm::Options Options(int* errors) {
  TMainForm::Options options;
  options.report_error = [errors](const QString&) { ++*errors; };
  return options;
}

}  // namespace

class LiveDriveTableTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void AppearsAndGoesWhileIdle();
  void WaitsForTheOpenList();
  void RunGoesOnWhileTheTableChanges();
  void MediumTakenOutDuringARun();
  void UnmountedUnderTheChosenFolder_data();
  void UnmountedUnderTheChosenFolder();

 private:
  bool MountImage();
  bool UnmountImage();

  TempTree tree_;
  QString image_;
  QString mount_point_;
  bool mounted_ = false;
};

void LiveDriveTableTest::initTestCase() {
  for (const char* tool : {"fuseiso", "fusermount", "xorriso"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
  }
  tree_.MakeDirectory("content");
  tree_.MakeDirectory("content/folder");
  tree_.MakeFile("content/folder/file.bin", 70000);
  image_ = QString::fromStdString(tree_.Path("disc.iso"));
  QVERIFY(Run(QStringLiteral("xorriso"),
              {"-as", "mkisofs", "-quiet", "-R", "-J", "-V", "LIVE", "-o", image_,
               QString::fromStdString(tree_.Path("content"))}));
  mount_point_ = QString::fromStdString(tree_.Path("mnt"));
  tree_.MakeDirectory("mnt");
  if (!MountImage()) QSKIP("fuseiso cannot mount here (no /dev/fuse?)");
  QVERIFY(UnmountImage());
}

void LiveDriveTableTest::init() { QVERIFY(!mounted_); }

void LiveDriveTableTest::cleanup() {
  if (mounted_) UnmountImage();
}

bool LiveDriveTableTest::MountImage() {
  mounted_ = Run(QStringLiteral("fuseiso"), {image_, mount_point_});
  return mounted_;
}

bool LiveDriveTableTest::UnmountImage() {
  if (Run(QStringLiteral("fusermount"), {"-u", mount_point_})) mounted_ = false;
  return !mounted_;
}

void LiveDriveTableTest::AppearsAndGoesWhileIdle() {
  int errors = 0;
  TMainForm form(Options(&errors));
  form.show();
  // The first activation chooses an optical drive: let it happen before there is one.
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QSignalSpy changes(form.Drive, &DriveComboBox::DriveChange);
  const QString directory = form.Directory->Directory();
  const QString shown = ShownRoot(form);
  QCOMPARE(IndexOfRoot(form, mount_point_), -1);

  QVERIFY(MountImage());
  QTRY_VERIFY_WITH_TIMEOUT(IndexOfRoot(form, mount_point_) >= 0, kShowWithinMs);
  const int index = IndexOfRoot(form, mount_point_);
  QCOMPARE(form.Drive->Drives()[static_cast<std::size_t>(index)].type,
           quorbin::ui::DriveType::kCdRom);
  // The image's volume label, read from the image fuseiso names: udev never sees it.
  QCOMPARE(form.Drive->itemText(index), mount_point_ + QStringLiteral(" [LIVE]"));
  // The user's choice and the directory list are left as they were, with no change event.
  QCOMPARE(ShownRoot(form), shown);
  QCOMPARE(form.Directory->Directory(), directory);
  QCOMPARE(changes.count(), 0);

  // Chosen, it opens at its root.
  form.Drive->SelectDrive(index);
  QCOMPARE(form.Directory->Directory(), mount_point_);
  QCOMPARE(changes.count(), 1);
  // The root's listing holds it open on the disc until its rows have come.
  QTRY_VERIFY(!form.Directory->Filling());

  // Unmounted while shown: it goes, and the picker shows the drive that holds what the list
  // shows (the empty mount point, now a folder of the drive beneath), quietly.
  QVERIFY(UnmountImage());
  QTRY_COMPARE_WITH_TIMEOUT(IndexOfRoot(form, mount_point_), -1, kShowWithinMs);
  QCOMPARE(form.Directory->Directory(), mount_point_);
  const int holding = quorbin::ui::DriveHolding(form.Drive->Drives(), mount_point_);
  QVERIFY(holding >= 0);
  QCOMPARE(form.Drive->CurrentDrive(), holding);
  QCOMPARE(changes.count(), 1);
  QCOMPARE(errors, 0);
}

void LiveDriveTableTest::WaitsForTheOpenList() {
  int errors = 0;
  TMainForm form(Options(&errors));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  const int count = form.Drive->count();
  form.Drive->showPopup();
  QVERIFY(MountImage());
  QTest::qWait(kShowWithinMs);
  QCOMPARE(form.Drive->count(), count);  // not under the user's pointer
  form.Drive->hidePopup();
  QTRY_VERIFY_WITH_TIMEOUT(IndexOfRoot(form, mount_point_) >= 0, kShowWithinMs);
  QCOMPARE(form.Drive->count(), count + 1);
}

void LiveDriveTableTest::RunGoesOnWhileTheTableChanges() {
  quorbin::testing::FaultFsMount slow;
  std::string error;
  if (!slow.Mount(QUORBIN_FAULTFS, {"--slow-ms=20", "--slow-size=1073741824"}, error)) {
    QSKIP(("no FUSE mount for the slow file: " + error).c_str());
  }
  int errors = 0;
  TMainForm form(Options(&errors));
  const QString slow_dir = QString::fromStdString(slow.Path("slow"));
  QCOMPARE(form.Directory->OpenDirectory(slow_dir), 0);
  form.DirectoryDblClick();
  form.StartBtn->click();
  QTRY_VERIFY(form.ProgressBar->value() > 0);

  QVERIFY(MountImage());
  QTRY_VERIFY_WITH_TIMEOUT(IndexOfRoot(form, mount_point_) >= 0, kShowWithinMs);
  QVERIFY(UnmountImage());
  QTRY_COMPARE_WITH_TIMEOUT(IndexOfRoot(form, mount_point_), -1, kShowWithinMs);

  // Still reading the same file, from the same directory, with the same buttons.
  const int progress = form.ProgressBar->value();
  QTRY_VERIFY(form.ProgressBar->value() > progress);
  QCOMPARE(form.Directory->Directory(), slow_dir);
  QVERIFY(form.StopBtn->isEnabled());
  QVERIFY(!form.StartBtn->isEnabled());
  form.StopBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), 10000);
  QCOMPARE(errors, 0);
  QVERIFY(slow.Unmount(&error));
}

// The medium goes away under a run (its file system's process dies, as a drive does when the
// disc is pulled): the failures are logged, the run ends by itself, and once the dead mount is
// unmounted the picker no longer lists it.
void LiveDriveTableTest::MediumTakenOutDuringARun() {
  quorbin::testing::FaultFsMount medium;
  std::string error;
  if (!medium.Mount(QUORBIN_FAULTFS, {"--slow-ms=20", "--slow-size=4194304"}, error)) {
    QSKIP(("no FUSE mount: " + error).c_str());
  }
  int errors = 0;
  TMainForm form(Options(&errors));
  const QString root = QString::fromStdString(medium.Root());
  QTRY_VERIFY_WITH_TIMEOUT(IndexOfRoot(form, root) >= 0, kShowWithinMs);
  QCOMPARE(form.Directory->OpenDirectory(root), 0);
  form.DirectoryDblClick();
  form.StartBtn->click();
  // In the middle of the slow file, the medium goes.
  QTRY_VERIFY_WITH_TIMEOUT(form.ProgressBar->maximum() == 4194304 && form.ProgressBar->value() > 0,
                           20000);
  QCOMPARE(kill(medium.Pid(), SIGKILL), 0);

  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), 20000);
  form.Surface().Drain();
  const QStringList lines = form.Memo->toPlainText().split(QLatin1Char('\n'));
  QCOMPARE(lines.back(), QStringLiteral("**** Готово ****"));
  // The read in flight fails (ECONNABORTED or ENOTCONN, by timing). Directories listed after the
  // medium went would fail too, but reading ahead may have listed them all before.
  const QString log = lines.join(QLatin1Char('|'));
  const qsizetype slow = lines.indexOf(QStringLiteral("slow.bin\t4194304"));
  QVERIFY2(slow >= 0 && slow + 1 < lines.size(), qPrintable(log));
  QVERIFY2(lines[slow + 1].startsWith(QStringLiteral("Read error, code=")), qPrintable(log));
  // Checked again, the dead medium cannot even be listed, and that run ends too.
  form.StartBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), 20000);
  form.Surface().Drain();
  QCOMPARE(form.Memo->toPlainText().split(QLatin1Char('\n')),
           (QStringList{">>>" + root, QStringLiteral("List error, code=%1").arg(ENOTCONN),
                        QStringLiteral("**** Готово ****")}));
  QVERIFY(IndexOfRoot(form, root) >= 0);  // a dead mount is still a mount
  QVERIFY(medium.Unmount(&error));
  QTRY_COMPARE_WITH_TIMEOUT(IndexOfRoot(form, root), -1, kShowWithinMs);
  QCOMPARE(errors, 0);
}

void LiveDriveTableTest::UnmountedUnderTheChosenFolder_data() {
  QTest::addColumn<QString>("chosen");  // below the mount point: "" for the disc's root
  QTest::newRow("the disc's root") << QString();
  QTest::newRow("a folder on the disc") << QStringLiteral("folder");
}

// A folder of a disc is chosen with a double-click, then the disc is unmounted: the directory
// list drops the disc's folders at once, and Start writes the directory line and a listing error
// "no medium" and counts it, where it used to check the empty mount point as a clean disc.
void LiveDriveTableTest::UnmountedUnderTheChosenFolder() {
  QFETCH(QString, chosen);
  int errors = 0;
  TMainForm form(Options(&errors));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));  // the start-up choice, before there is a disc
  QVERIFY(MountImage());
  QTRY_VERIFY_WITH_TIMEOUT(IndexOfRoot(form, mount_point_) >= 0, kShowWithinMs);
  form.Drive->SelectDrive(IndexOfRoot(form, mount_point_));
  QCOMPARE(form.Directory->Directory(), mount_point_);

  // The double-click, on the disc's root (the open directory's row) or on its folder.
  const QString row_text = chosen.isEmpty() ? QFileInfo(mount_point_).fileName() : chosen;
  QTRY_VERIFY(!form.Directory->Filling());
  const QList<QListWidgetItem*> rows = form.Directory->findItems(row_text, Qt::MatchExactly);
  QCOMPARE(rows.size(), 1);
  form.Directory->scrollToItem(rows.front());
  QTest::mouseDClick(form.Directory->viewport(), Qt::LeftButton, {},
                     form.Directory->visualItemRect(rows.front()).center());
  const QString directory = chosen.isEmpty() ? mount_point_ : mount_point_ + "/" + chosen;
  QCOMPARE(form.Directory->Directory(), directory);
  QVERIFY(form.StartBtn->isEnabled());
  // The folder's listing holds it open on the disc until its rows have come.
  QTRY_VERIFY(!form.Directory->Filling());

  QVERIFY(UnmountImage());
  QTRY_COMPARE_WITH_TIMEOUT(IndexOfRoot(form, mount_point_), -1, kShowWithinMs);
  // What is there now: the empty mount point, a folder of the drive beneath (the folder chosen
  // on the disc is gone with it). Start checks what the list has open, held to the disc's mount.
  QCOMPARE(form.Directory->Directory(), mount_point_);
  QVERIFY(form.Directory->findItems(QStringLiteral("folder"), Qt::MatchExactly).isEmpty());

  form.StartBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), 10000);
  form.Surface().Drain();
  QCOMPARE(form.Memo->toPlainText().split(QLatin1Char('\n')),
           (QStringList{">>>" + mount_point_, QStringLiteral("List error, code=123"),
                        QStringLiteral("**** Готово ****")}));
  QCOMPARE(form.Session().counters.ErrorCount, 1u);
  QCOMPARE(form.StaticText7->text(), QStringLiteral("1"));
  QCOMPARE(errors, 0);
}

QTEST_MAIN(LiveDriveTableTest)
#include "live_drive_table_test.moc"
