// The folder list's listing away from the window's thread: the order it sorts in, its giving up
// when superseded, and, on faultfs, a directory that takes long to list (the window goes on
// meanwhile), one whose listing fails, and a newer open while a slow listing still runs.
#include "ui/directory_lister.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/posix_files.h"
#include "tests/support/temp_tree.h"
#include "ui/directory_list_box.h"
#include "ui/error_box.h"

#ifdef QUORBIN_FAULTFS
#include "tests/fuse/faultfs_mount.h"
#endif

using quorbin::testing::TempTree;
using quorbin::ui::DirectoryListBox;
using quorbin::ui::ListSortedSubdirectories;
using quorbin::ui::SubdirectoryListing;

namespace {

constexpr int kSlowListingMs = 700;  // each listing request of faultfs's /slow_listed

quorbin::posix::UniqueFd OpenFd(const std::string& path) {
  return std::move(quorbin::posix::OpenDirectoryPath(path).fd);
}

QByteArrayList Names(const SubdirectoryListing& listing) {
  QByteArrayList names;
  for (const auto& subdirectory : listing.subdirectories) {
    names.append(QByteArray::fromStdString(subdirectory.name));
  }
  return names;
}

QStringList Texts(const DirectoryListBox& list) {
  QStringList texts;
  for (int row = 0; row < list.count(); ++row) texts.append(list.item(row)->text());
  return texts;
}

// The rows of the way down to `path`: "/" and each of its folders.
QStringList WayDown(const std::string& path) {
  return QStringList{"/"} + QString::fromStdString(path).split('/', Qt::SkipEmptyParts);
}

}  // namespace

class DirectoryListerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // By the language's order; names that show alike (bytes that are no UTF-8 become the same
  // replacement character) by their bytes, whatever order the system lists them in.
  void SortsByLanguageThenBytes_data() {
    QTest::addColumn<QByteArrayList>("made");  // the names' bytes, in the order they are made
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("language, not codes")
        << QByteArrayList{"Zeta", "apple", "\xc3\xa9t\xc3\xa9", "Banana"}
        << QByteArrayList{"apple", "Banana", "\xc3\xa9t\xc3\xa9", "Zeta"};
    QTest::newRow("shown alike, by bytes")
        << QByteArrayList{"\xff disc", "\xfe disc", "\xfd disc"}
        << QByteArrayList{"\xfd disc", "\xfe disc", "\xff disc"};
    QTest::newRow("files, links and hidden ones left out")
        << QByteArrayList{"b", ".hidden", "a"} << QByteArrayList{"a", "b"};
  }
  void SortsByLanguageThenBytes() {
    QFETCH(QByteArrayList, made);
    QFETCH(QByteArrayList, expected);
    TempTree tree;
    tree.MakeDirectory("top");
    for (const QByteArray& name : made) tree.MakeDirectory("top/" + name.toStdString());
    tree.MakeFile("top/file", 1);
    tree.MakeSymlink("a", "top/link");
    const SubdirectoryListing listing =
        ListSortedSubdirectories(OpenFd(tree.Path("top")), QLocale(), [] { return false; });
    QCOMPARE(listing.error, 0);
    QCOMPARE(Names(listing), expected);
    for (const auto& subdirectory : listing.subdirectories) {
      QCOMPARE(subdirectory.shown, QFile::decodeName(QByteArray::fromStdString(subdirectory.name)));
    }
  }

  void GivesUpWhenSuperseded() {
    TempTree tree;
    tree.MakeDirectory("top");
    for (int i = 0; i < 600; ++i) tree.MakeDirectory("top/d" + std::to_string(i));
    int asked = 0;
    const SubdirectoryListing listing = ListSortedSubdirectories(
        OpenFd(tree.Path("top")), QLocale(), [&] { return ++asked > 1; });
    QCOMPARE(listing.error, ECANCELED);
    QVERIFY(listing.subdirectories.empty());
    QCOMPARE(asked, 2);
  }

  void BadDescriptorIsAnError() {
    const SubdirectoryListing listing =
        ListSortedSubdirectories(quorbin::posix::UniqueFd(), QLocale(), [] { return false; });
    QVERIFY(listing.error != 0);
    QVERIFY(listing.subdirectories.empty());
  }

  // A lister destroyed while its thread still lists: the result goes nowhere, nothing waits.
  void ListerGoneBeforeItsListing() {
    TempTree tree;
    tree.MakeDirectory("top");
    for (int i = 0; i < 2000; ++i) tree.MakeDirectory("top/d" + std::to_string(i));
    int delivered = 0;
    {
      quorbin::ui::DirectoryLister lister([&](SubdirectoryListing&&) { ++delivered; });
      lister.Start(OpenFd(tree.Path("top")));
      QVERIFY(lister.Busy());
    }
    QTest::qWait(500);
    QCOMPARE(delivered, 0);
  }

  // Only the newest of several listings is handed over, and then the lister is idle.
  void OnlyTheNewestIsHandedOver() {
    TempTree tree;
    for (const char* dir : {"one", "one/x", "two", "two/y", "three", "three/z"}) {
      tree.MakeDirectory(dir);
    }
    QList<QByteArrayList> delivered;
    quorbin::ui::DirectoryLister lister(
        [&](SubdirectoryListing&& listing) { delivered.push_back(Names(listing)); });
    lister.Start(OpenFd(tree.Path("one")));
    lister.Start(OpenFd(tree.Path("two")));
    lister.Start(OpenFd(tree.Path("three")));
    QTRY_VERIFY(!lister.Busy());
    QTest::qWait(200);  // room for a superseded listing to arrive, if it wrongly could
    QCOMPARE(delivered, QList<QByteArrayList>{QByteArrayList{"z"}});
    lister.Start(OpenFd(tree.Path("one")));
    lister.Cancel();
    QVERIFY(!lister.Busy());
    QTest::qWait(200);
    QCOMPARE(delivered.size(), 1);
  }

  void SlowListingLeavesTheWindowRunning();
  void ListingFailureIsReported();
  void NewerOpenSupersedesASlowListing();
};

#ifdef QUORBIN_FAULTFS
namespace {

bool MountFaultFs(quorbin::testing::FaultFsMount& mount, std::string& error) {
  return mount.Mount(QUORBIN_FAULTFS, {"--list-slow-ms=" + std::to_string(kSlowListingMs)},
                     error);
}

}  // namespace

// The open returns with the way down shown and the open directory selected; the event loop
// turns while the directory is still being listed, and its rows come afterwards, in order.
void DirectoryListerTest::SlowListingLeavesTheWindowRunning() {
  quorbin::testing::FaultFsMount mount;
  std::string error;
  if (!MountFaultFs(mount, error)) QSKIP(("no FUSE mount: " + error).c_str());
  DirectoryListBox list;
  QStringList errors;
  list.SetErrorReporter([&](const QString& text) { errors.append(text); });
  const std::string path = mount.Path("slow_listed");
  QCOMPARE(list.OpenDirectoryPath(path), 0);
  QCOMPARE(list.DirectoryPath(), path);
  QVERIFY(list.Filling());
  QCOMPARE(Texts(list), WayDown(path));
  QCOMPARE(list.currentItem()->text(), QStringLiteral("slow_listed"));

  int rows_at_turn = -1;
  QTimer::singleShot(0, &list, [&] { rows_at_turn = list.count(); });
  QTRY_VERIFY_WITH_TIMEOUT(rows_at_turn >= 0, kSlowListingMs / 2);
  QCOMPARE(rows_at_turn, static_cast<int>(WayDown(path).size()));

  QTRY_VERIFY_WITH_TIMEOUT(!list.Filling(), 10 * kSlowListingMs);
  QCOMPARE(Texts(list), WayDown(path) + QStringList({"alpha", "beta"}));
  QCOMPARE(list.currentItem()->text(), QStringLiteral("slow_listed"));
  QCOMPARE(errors, QStringList());
}

// A directory that opens but cannot be listed stays open with the way down alone; the failure
// is reported once it is known.
void DirectoryListerTest::ListingFailureIsReported() {
  quorbin::testing::FaultFsMount mount;
  std::string error;
  if (!MountFaultFs(mount, error)) QSKIP(("no FUSE mount: " + error).c_str());
  DirectoryListBox list;
  QStringList errors;
  list.SetErrorReporter([&](const QString& text) { errors.append(text); });
  QSignalSpy opened(&list, &DirectoryListBox::DirectoryOpened);
  const std::string path = mount.Path("list_fails");
  QCOMPARE(list.OpenDirectoryPath(path), 0);
  QTRY_VERIFY(!list.Filling());
  QCOMPARE(errors, QStringList{quorbin::ui::ErrorBoxText(EIO)});
  QCOMPARE(list.DirectoryPath(), path);
  QCOMPARE(Texts(list), WayDown(path));
  QCOMPARE(opened.count(), 1);
}

// The user opens another folder while a slow one is still being listed: only the newer one's
// rows ever show, even after the slow listing has ended.
void DirectoryListerTest::NewerOpenSupersedesASlowListing() {
  quorbin::testing::FaultFsMount mount;
  std::string error;
  if (!MountFaultFs(mount, error)) QSKIP(("no FUSE mount: " + error).c_str());
  TempTree tree;
  for (const char* dir : {"other", "other/one", "other/two"}) tree.MakeDirectory(dir);
  DirectoryListBox list;
  QStringList errors;
  list.SetErrorReporter([&](const QString& text) { errors.append(text); });
  QCOMPARE(list.OpenDirectoryPath(mount.Path("slow_listed")), 0);
  QCOMPARE(list.OpenDirectoryPath(tree.Path("other")), 0);
  QTRY_VERIFY(!list.Filling());
  QTest::qWait(3 * kSlowListingMs);  // the slow listing has ended by now
  QCOMPARE(Texts(list), WayDown(tree.Path("other")) + QStringList({"one", "two"}));
  QCOMPARE(list.DirectoryPath(), tree.Path("other"));
  QCOMPARE(errors, QStringList());
}
#else
void DirectoryListerTest::SlowListingLeavesTheWindowRunning() { QSKIP("built without faultfs"); }
void DirectoryListerTest::ListingFailureIsReported() { QSKIP("built without faultfs"); }
void DirectoryListerTest::NewerOpenSupersedesASlowListing() { QSKIP("built without faultfs"); }
#endif

QTEST_MAIN(DirectoryListerTest)
#include "directory_lister_test.moc"
