// The drive picker linked to a directory list, over drives whose roots are temporary folders.
#include "ui/drive_combo_box.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <memory>
#include <string>

#include "ui/directory_list_box.h"
#include "ui/pictures.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::TempTree;
using quorbin::ui::DirectoryListBox;
using quorbin::ui::Drive;
using quorbin::ui::DriveComboBox;
using quorbin::ui::DriveType;

namespace {

enum DriveIndex { kDriveA, kDriveB, kNetwork, kGone, kNoDisc };

// Drive A (a/, with a/sub/deeper) and drive B (b/, with b/x) are folders of a temporary tree;
// the network drive is never opened; "gone" has a root that does not exist; the optical drive
// has no disc. The list starts in a/sub, as the window starts in its working directory.
struct Picker {
  Picker() {
    for (const char* dir : {"a", "a/sub", "a/sub/deeper", "b", "b/x"}) tree.MakeDirectory(dir);
    drives.resize(5);
    drives[kDriveA] = {Path("a"), "/dev/sda1", "", DriveType::kFixed, true};
    drives[kDriveB] = {Path("b"), "/dev/sdb1", "STICK", DriveType::kRemovable, true};
    drives[kNetwork] = {"/mnt/nfs", "server:/export", "server:/export", DriveType::kNetwork, true};
    drives[kGone] = {Path("gone"), "/dev/sdc1", "", DriveType::kFixed, true};
    drives[kNoDisc] = {"", "/dev/sr1", "", DriveType::kCdRom, false, true};
    combo.SetDrives(drives, Path("a/sub"));
    QCOMPARE(list.OpenDirectory(Path("a/sub")), 0);
    combo.SetDirList(&list);
    auto record = [this](const QString& text) { errors.append(text); };
    combo.SetErrorReporter(record);
    list.SetErrorReporter(record);
  }

  QString Path(const std::string& relative) const {
    return QString::fromStdString(tree.Path(relative));
  }

  TempTree tree;
  std::vector<Drive> drives;
  DirectoryListBox list;
  DriveComboBox combo;
  QStringList errors;
};

}  // namespace

class DriveComboBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void ItemTexts_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");  // "@" stands for the temporary folder
    QTest::newRow("no label: the root") << int{kDriveA} << "@/a";
    QTest::newRow("label in brackets") << int{kDriveB} << "@/b [STICK]";
    QTest::newRow("network: the connection") << int{kNetwork} << "/mnt/nfs [server:/export]";
    QTest::newRow("no disc: the device") << int{kNoDisc} << "/dev/sr1";
  }
  void ItemTexts() {
    QFETCH(int, index);
    QFETCH(QString, text);
    Picker picker;
    QCOMPARE(picker.combo.itemText(index),
             text.replace('@', QString::fromStdString(picker.tree.Root())));
    const QImage icon = picker.combo.itemIcon(index).pixmap(16, 16).toImage();
    const QImage type_icon = quorbin::ui::DriveTypeIcon(static_cast<int>(picker.drives[index].type))
                                 .pixmap(16, 16)
                                 .toImage();
    QCOMPARE(icon, type_icon);
  }

  void SetDrivesShowsHoldingDriveSilently() {
    Picker picker;
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    QSignalSpy index_changes(&picker.combo, &QComboBox::currentIndexChanged);
    picker.combo.SetDrives(picker.drives, picker.Path("b/x/"));
    QCOMPARE(picker.combo.CurrentDrive(), int{kDriveB});
    QCOMPARE(changes.count(), 0);
    QCOMPARE(index_changes.count(), 0);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub"));  // the list is the window's to open
  }

  void SelectShownDriveDoesNothing() {
    Picker picker;
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    QSignalSpy opened(&picker.list, &DirectoryListBox::DirectoryOpened);
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub"));
    QCOMPARE(picker.errors, QStringList());
  }

  void SelectOtherDriveOpensItsRoot() {
    Picker picker;
    QString directory_at_change;
    connect(&picker.combo, &DriveComboBox::DriveChange, this,
            [&] { directory_at_change = picker.list.Directory(); });
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    picker.combo.SelectDrive(kDriveB);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(directory_at_change, picker.Path("b"));
    QCOMPARE(picker.list.Directory(), picker.Path("b"));
    QCOMPARE(picker.combo.CurrentDrive(), int{kDriveB});
    QCOMPARE(picker.errors, QStringList());
  }

  void FailedChoice_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");
    QTest::newRow("no disc") << int{kNoDisc} << "I/O error 123.";
    QTest::newRow("root missing") << int{kGone} << "File not found.";
  }
  void FailedChoice() {
    QFETCH(int, index);
    QFETCH(QString, error);
    Picker picker;
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    QSignalSpy opened(&picker.list, &DirectoryListBox::DirectoryOpened);
    picker.combo.SelectDrive(index);
    QCOMPARE(picker.errors, QStringList({error}));
    QCOMPARE(picker.combo.CurrentDrive(), index);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub"));
    QCOMPARE(opened.count(), 0);
    QCOMPARE(changes.count(), 0);

    // Shown now, so choosing it again is nothing; leaving it works as usual.
    picker.combo.SelectDrive(index);
    QCOMPARE(picker.errors.size(), 1);
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub"));
    QCOMPARE(picker.combo.CurrentDrive(), int{kDriveA});
  }

  void ReturningRestoresLastDirectory() {
    Picker picker;
    QCOMPARE(picker.list.OpenDirectory(picker.Path("a/sub/deeper")), 0);
    picker.combo.SelectDrive(kDriveB);
    QCOMPARE(picker.list.Directory(), picker.Path("b"));
    QCOMPARE(picker.list.OpenDirectory(picker.Path("b/x")), 0);
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub/deeper"));
    picker.combo.SelectDrive(kDriveB);
    QCOMPARE(picker.list.Directory(), picker.Path("b/x"));
    QCOMPARE(picker.errors, QStringList());
  }

  void LostDirectoryFallsBackToRoot() {
    Picker picker;
    QCOMPARE(picker.list.OpenDirectory(picker.Path("a/sub/deeper")), 0);
    picker.combo.SelectDrive(kDriveB);
    QVERIFY(QDir(picker.Path("a/sub")).rmdir("deeper"));
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(picker.list.Directory(), picker.Path("a"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(picker.errors, QStringList());
  }

  void RefreshKeepsLastDirectories() {
    Picker picker;
    QCOMPARE(picker.list.OpenDirectory(picker.Path("a/sub/deeper")), 0);
    picker.combo.SelectDrive(kDriveB);
    picker.combo.SetDrives(picker.drives, picker.list.Directory());
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub/deeper"));
  }

  // A double-click into a mount point takes the list onto another drive by itself.
  void PickerFollowsTheList() {
    Picker picker;
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    QCOMPARE(picker.list.OpenDirectory(picker.Path("b/x")), 0);
    QCOMPARE(picker.combo.CurrentDrive(), int{kDriveB});
    QCOMPARE(changes.count(), 0);
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(picker.list.Directory(), picker.Path("a/sub"));
    picker.combo.SelectDrive(kDriveB);
    QCOMPARE(picker.list.Directory(), picker.Path("b/x"));
    QCOMPARE(changes.count(), 2);
  }

  void UserPickBehavesAsSelectDrive() {
    Picker picker;
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    QTest::keyClick(&picker.combo, Qt::Key_Down);  // A to B
    QCOMPARE(picker.combo.CurrentDrive(), int{kDriveB});
    QCOMPARE(changes.count(), 1);
    QCOMPARE(picker.list.Directory(), picker.Path("b"));
    QTest::keyClick(&picker.combo, Qt::Key_End);  // to the drive with no disc
    QCOMPARE(picker.combo.CurrentDrive(), int{kNoDisc});
    QCOMPARE(picker.errors, QStringList({"I/O error 123."}));
    QCOMPARE(picker.list.Directory(), picker.Path("b"));
    QCOMPARE(changes.count(), 1);
  }

  // An optical drive's root comes from the medium finder at the moment it is chosen.
  void OpticalDriveAsksTheFinder_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("root");      // what the finder answers, relative
    QTest::addColumn<QString>("box");       // the error box's text; empty: none
    QTest::newRow("disc mounted: its root") << 0 << "b/x" << "";
    QTest::newRow("no disc") << ENOMEDIUM << "" << "I/O error 123.";
    QTest::newRow("mount refused") << EACCES << "" << "Access denied.";
    QTest::newRow("no UDisks2") << ENODEV << "" << "I/O error 19.";
  }
  void OpticalDriveAsksTheFinder() {
    QFETCH(int, error);
    QFETCH(QString, root);
    QFETCH(QString, box);
    Picker picker;
    QStringList asked;
    const QString found = root.isEmpty() ? QString() : picker.Path(root.toStdString());
    picker.combo.SetMediumFinder([&](const Drive& drive) {
      asked.append(drive.device);
      return quorbin::ui::MediumLocation{error, found};
    });
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);
    picker.combo.SelectDrive(kNoDisc);
    QCOMPARE(asked, QStringList({"/dev/sr1"}));
    QCOMPARE(picker.combo.CurrentDrive(), int{kNoDisc});
    QCOMPARE(picker.list.Directory(), found.isEmpty() ? picker.Path("a/sub") : found);
    QCOMPARE(changes.count(), found.isEmpty() ? 0 : 1);
    QCOMPARE(picker.errors, box.isEmpty() ? QStringList() : QStringList({box}));
    // Asked again on the next choice: nothing is kept from this one.
    picker.combo.SelectDrive(kDriveA);
    picker.combo.SelectDrive(kNoDisc);
    QCOMPARE(asked.size(), 2);
  }

  // A new table while the window is idle: no change event, the list stays, the choice stays
  // where its drive is still listed.
  void UpdateKeepsTheChoice_data() {
    QTest::addColumn<int>("chosen");      // picked before the update
    QTest::addColumn<bool>("keep_drive_b");
    QTest::addColumn<bool>("keep_optical");
    QTest::addColumn<QString>("shown");   // root or device of the drive shown after
    QTest::newRow("chosen drive listed still, at another place") << int{kDriveB} << true << true
                                                                  << "@/b";
    QTest::newRow("chosen drive gone: the drive holding the list's folder")
        << int{kDriveB} << false << true << "/";
    QTest::newRow("empty optical drive chosen, still there") << int{kNoDisc} << true << true
                                                             << "/dev/sr1";
    QTest::newRow("optical drive gone") << int{kNoDisc} << true << false << "@/a";
  }
  void UpdateKeepsTheChoice() {
    QFETCH(int, chosen);
    QFETCH(bool, keep_drive_b);
    QFETCH(bool, keep_optical);
    QFETCH(QString, shown);
    Picker picker;
    picker.combo.SelectDrive(chosen);  // B opens b; the empty drive leaves the list in a/sub
    QCOMPARE(picker.combo.CurrentDrive(), chosen);
    const QString directory = picker.list.Directory();
    QSignalSpy changes(&picker.combo, &DriveComboBox::DriveChange);

    std::vector<Drive> table;
    table.push_back({"/", "/dev/vda1", "", DriveType::kFixed, true});  // new, and first
    for (int i : {kDriveA, kDriveB, kNetwork, kNoDisc}) {
      if ((i == kDriveB && !keep_drive_b) || (i == kNoDisc && !keep_optical)) continue;
      table.push_back(picker.drives[static_cast<std::size_t>(i)]);
    }
    picker.combo.UpdateDrives(table);
    QVERIFY(picker.combo.CurrentDrive() >= 0);
    const Drive& now = picker.combo.Drives()[static_cast<std::size_t>(picker.combo.CurrentDrive())];
    QCOMPARE(now.mounted ? now.root : now.device,
             shown.replace('@', QString::fromStdString(picker.tree.Root())));
    QCOMPARE(picker.list.Directory(), directory);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(picker.combo.count(), static_cast<int>(table.size()));
  }

  // The drive of the list's folder leaves the table (its disc was unmounted): the list shows at
  // once what stands at that path now, or the nearest folder above it where nothing does, and
  // keeps the mount of the folder that was chosen, so that Start can tell the disc is gone.
  void DroppedDriveLeavesNoFolderOfIt_data() {
    QTest::addColumn<QString>("removed");  // what went with the disc, in the tree
    QTest::addColumn<QString>("shown");    // the list's folder after the update; "@" the tree
    QTest::newRow("its folders: the empty mount point") << "b/x" << "@/b";
    QTest::newRow("the mount point too") << "b" << "@";
  }
  void DroppedDriveLeavesNoFolderOfIt() {
    QFETCH(QString, removed);
    QFETCH(QString, shown);
    Picker picker;
    picker.combo.SelectDrive(kDriveB);
    QTRY_COMPARE(picker.list.findItems(QStringLiteral("x"), Qt::MatchExactly).size(), 1);
    const std::uint64_t chosen_mount = picker.list.DirectoryMount();
    QVERIFY(chosen_mount != 0);
    QSignalSpy clicks(&picker.list, &DirectoryListBox::DirectoryClick);
    QVERIFY(rmdir(picker.tree.Path("b/x").c_str()) == 0);
    if (removed == "b") QVERIFY(rmdir(picker.tree.Path("b").c_str()) == 0);

    std::vector<Drive> table = picker.drives;
    table.erase(table.begin() + kDriveB);
    picker.combo.UpdateDrives(table);
    QCOMPARE(picker.list.Directory(), shown.replace('@', QString::fromStdString(picker.tree.Root())));
    QVERIFY(picker.list.findItems(QStringLiteral("x"), Qt::MatchExactly).isEmpty());
    QCOMPARE(picker.list.DirectoryMount(), chosen_mount);
    QCOMPARE(clicks.count(), 0);  // nothing the user did: Start keeps its state
    QCOMPARE(picker.errors, QStringList());
  }

  // A folder whose name is no valid text, open when a new table comes: the drive keeps it as
  // bytes, so coming back to the drive opens that folder again, not a mangled name or the root.
  void UpdateKeepsAFolderWhoseNameIsNoText() {
    Picker picker;
    const std::string odd = picker.tree.Path("a/\xff\xfe odd");
    QVERIFY(mkdir(odd.c_str(), 0755) == 0);
    QCOMPARE(picker.list.OpenDirectoryPath(odd), 0);
    picker.combo.UpdateDrives(picker.drives);
    picker.combo.SelectDrive(kDriveB);
    QCOMPARE(picker.list.DirectoryPath(), picker.tree.Path("b"));
    picker.combo.SelectDrive(kDriveA);
    QCOMPARE(picker.list.DirectoryPath(), odd);
    QCOMPARE(picker.errors, QStringList());
  }
};

QTEST_MAIN(DriveComboBoxTest)
#include "drive_combo_box_test.moc"
