// The activation set-up: when it runs, and the drive it chooses, against fixture drive tables.
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>

#include "ui/activation_tracker.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/lcd_readout.h"
#include "ui/main_form.h"
#include "engine/path_text.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::TempTree;
using quorbin::ui::ActivationTracker;
using quorbin::ui::TMainForm;

class ActivationTest : public QObject {
  Q_OBJECT

 private slots:
  void TrackerCountsOnlyRealActivations();
  void ShowingTheWindowRunsTheSetUpOnce();
  void SetUpPutsTheWindowIdle();
  void TheLastOpticalDriveIsChosen();
  void WithoutOpticalDriveTheRootsDriveStays();
  void AnEmptyOpticalDriveGivesOneErrorBox();
};

namespace {

// A mount table and /sys for the form to read, with real directories as mount points.
class FakeDrives {
 public:
  FakeDrives() {
    for (const char* dir : {"sys", "sys/block", "sys/dev", "sys/dev/block", "dev"}) tree_.MakeDirectory(dir);
    lines_ = "1 0 254:1 / / rw - ext4 /dev/vda1 rw\n";
  }
  std::string Mount(const std::string& name, const std::string& device, const std::string& number) {
    tree_.MakeDirectory(name);
    const std::string point = tree_.Path(name);
    lines_ += std::to_string(++id_ + 10) + " 1 " + number + " / " + point + " ro - iso9660 " +
              device + " ro\n";
    return point;
  }
  void AddOpticalDrive(const std::string& name, const std::string& number) {
    tree_.MakeDirectory("sys/block/" + name);
    Write("sys/block/" + name + "/dev", number + "\n");
    Write("sys/block/" + name + "/size", "0\n");
    Write("sys/block/" + name + "/removable", "1\n");
  }
  TMainForm::Options Options(int* errors) {
    Write("mountinfo", lines_);
    TMainForm::Options options;
    options.drives = {QString::fromStdString(tree_.Path("mountinfo")),
                      QString::fromStdString(tree_.Path("sys")),
                      QString::fromStdString(tree_.Path("dev"))};
    options.report_error = [errors](const QString&) { ++*errors; };
    return options;
  }

 private:
  void Write(const std::string& relative, const std::string& text) {
    QFile file(QString::fromStdString(tree_.Path(relative)));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }
  TempTree tree_;
  std::string lines_;
  int id_ = 0;
};

QString WorkingDirectory() { return QString::fromStdString(quorbin::CurrentDirectory().value_or("/")); }

}  // namespace

void ActivationTest::TrackerCountsOnlyRealActivations() {
  QWindow main_window, box;
  ActivationTracker tracker(&main_window);
  QVERIFY(tracker.FocusMovedTo(&main_window));    // first show
  QVERIFY(!tracker.FocusMovedTo(nullptr));        // to another application
  QVERIFY(!tracker.FocusMovedTo(&main_window));   // and back, or restored
  box.show();
  QVERIFY(!tracker.FocusMovedTo(&box));           // a box of the program takes the focus
  QVERIFY(tracker.FocusMovedTo(&main_window));    // the user clicks the window, the box still up
  QVERIFY(!tracker.FocusMovedTo(&box));
  box.hide();                                     // the box closes ...
  QVERIFY(!tracker.FocusMovedTo(&main_window));   // ... and hands the focus back: no activation
  {
    QWindow gone;
    gone.show();
    tracker.FocusMovedTo(&gone);
  }
  QVERIFY(!tracker.FocusMovedTo(&main_window));   // from a box that no longer exists
}

void ActivationTest::ShowingTheWindowRunsTheSetUpOnce() {
  TMainForm form;
  QCOMPARE(form.Activations(), 0);
  form.show();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTRY_COMPARE(form.Activations(), 1);
  QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.Directory));

  // Another window of the program takes the focus, and the user comes back while it is open.
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTRY_COMPARE(form.Activations(), 2);
  // It closes and the focus comes back from it: no activation.
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  other.close();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTest::qWait(50);
  QCOMPARE(form.Activations(), 2);
}

void ActivationTest::SetUpPutsTheWindowIdle() {
  TMainForm form;
  form.Timer1->start();
  form.LCD99->SetValue(QStringLiteral("12:34"));
  form.FormActivate();
  QVERIFY(!form.Timer1->isActive());
  QCOMPARE(form.Timer1->interval(), 500);
  QCOMPARE(form.LCD99->Value(), QStringLiteral("--:--"));
  QCOMPARE(form.SayingIndex(), 0);
}

void ActivationTest::TheLastOpticalDriveIsChosen() {
  FakeDrives drives;
  drives.Mount("discA", "/dev/sr0", "11:0");
  const std::string later = drives.Mount("discB", "/dev/sr1", "11:1");
  int errors = 0;
  TMainForm form(drives.Options(&errors));
  QSignalSpy changes(form.Drive, &quorbin::ui::DriveComboBox::DriveChange);
  form.StartBtn->setEnabled(true);
  form.FormActivate();
  QCOMPARE(form.Directory->Directory(), QString::fromStdString(later));
  QCOMPARE(form.Drive->Drives()[static_cast<std::size_t>(form.Drive->CurrentDrive())].root,
           QString::fromStdString(later));
  QCOMPARE(changes.count(), 1);
  QVERIFY(!form.StartBtn->isEnabled());  // DriveChange disabled Start
  QCOMPARE(errors, 0);

  // A later activation finds the drive shown already: nothing changes.
  form.FormActivate();
  QCOMPARE(changes.count(), 1);
}

void ActivationTest::WithoutOpticalDriveTheRootsDriveStays() {
  FakeDrives drives;
  int errors = 0;
  TMainForm form(drives.Options(&errors));
  QSignalSpy changes(form.Drive, &quorbin::ui::DriveComboBox::DriveChange);
  const QString before = form.Directory->Directory();
  QCOMPARE(before, WorkingDirectory());
  form.FormActivate();
  QCOMPARE(changes.count(), 0);
  QCOMPARE(form.Directory->Directory(), before);
  QCOMPARE(form.Drive->Drives()[static_cast<std::size_t>(form.Drive->CurrentDrive())].root,
           QStringLiteral("/"));
  QCOMPARE(errors, 0);
}

void ActivationTest::AnEmptyOpticalDriveGivesOneErrorBox() {
  FakeDrives drives;
  drives.AddOpticalDrive("sr0", "11:0");
  int errors = 0;
  TMainForm form(drives.Options(&errors));
  QSignalSpy changes(form.Drive, &quorbin::ui::DriveComboBox::DriveChange);
  form.FormActivate();
  QCOMPARE(errors, 1);
  QCOMPARE(changes.count(), 0);
  QCOMPARE(form.Directory->Directory(), WorkingDirectory());
  QVERIFY(!form.Drive->Drives()[static_cast<std::size_t>(form.Drive->CurrentDrive())].mounted);
  // No later activation tries again.
  form.FormActivate();
  QCOMPARE(errors, 1);
}

QTEST_MAIN(ActivationTest)
#include "activation_test.moc"
