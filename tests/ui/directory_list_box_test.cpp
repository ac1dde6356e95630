// The directory list over a temporary tree: what it shows, and what clicks and keys do.
#include "ui/directory_list_box.h"

#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <string>

#include "tests/support/temp_tree.h"

using quorbin::testing::TempTree;
using quorbin::ui::DirectoryListBox;

namespace {

// top/alpha/beta holds directories to sort (one hidden), a file and two symbolic links. The
// list, shown on screen, has beta open.
struct ListFixture {
  // Builds the tree, opens beta and waits for the listing to end, so every test starts with the
  // same rows, beta current, and no error recorded.
  ListFixture() {
    // Besides the three ASCII names to sort, the list holds a name of non-ASCII UTF-8 bytes and a
    // hidden one, which the list must leave out.
    for (const char* dir :
         {"top", "top/alpha", "top/alpha/beta", "top/alpha/beta/Zeta", "top/alpha/beta/apple",
          "top/alpha/beta/Banana", "top/alpha/beta/\xc3\xa9t\xc3\xa9", "top/alpha/beta/.hidden"}) {
      tree.MakeDirectory(dir);
    }
    // A three-byte file: an entry that is no directory, which the list must skip and which the
    // failure test opens to get ENOTDIR.
    tree.MakeFile("top/alpha/beta/file.txt", 3);
    // This link resolves to a real directory, yet the expected rows leave it out, so the list must
    // skip links and not only what fails to resolve.
    tree.MakeSymlink("apple", "top/alpha/beta/link-to-apple");
    // A link with no target, opened by the failure test to get ENOENT.
    tree.MakeSymlink("nowhere", "top/alpha/beta/dangling");
    // Errors are collected rather than shown, so each test can check there were none, or exactly
    // one.
    list.SetErrorReporter([this](const QString& text) { errors.append(text); });
    // OpenDirectory returns 0 on success and an errno value on failure, as the failure test's
    // table shows.
    QCOMPARE(list.OpenDirectory(Path("top/alpha/beta")), 0);
    // A fixed size and an exposed window give each row a real rectangle, so mouse clicks at a
    // row's centre reach that row.
    list.resize(300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTRY_VERIFY(!list.Filling());  // the rows come once the folder has been listed
  }

  // Turns a path relative to the temporary tree into the absolute text the list reports.
  QString Path(const std::string& relative) const {
    return QString::fromStdString(tree.Path(relative));
  }
  // The folders of the temporary tree's own path: "tmp", "quorbin-test-…".
  QStringList RootParts() const {
    // Splitting with SkipEmptyParts drops the empty piece before the leading slash, so the root
    // row "/" is added separately by the callers.
    return QString::fromStdString(tree.Root()).split('/', Qt::SkipEmptyParts);
  }

  // Rows in their shown order, top to bottom.
  QStringList Texts() const {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) texts.append(list.item(row)->text());
    return texts;
  }
  // Null unless exactly one row matches, so a name that is missing or listed twice makes the test
  // fail.
  QListWidgetItem* Item(const QString& text) const {
    const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
    return found.size() == 1 ? found.front() : nullptr;
  }
  // A missing row gives (-1, -1), outside every row, so a click there hits nothing and the checks
  // that follow fail.
  QPoint Center(const QString& text) const {
    QListWidgetItem* item = Item(text);
    return item != nullptr ? list.visualItemRect(item).center() : QPoint(-1, -1);
  }

  // Members are destroyed in reverse order, so the list goes before the tree that its directories
  // live in.
  TempTree tree;
  DirectoryListBox list;
  QStringList errors;
};

}  // namespace

class DirectoryListBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // A fixed locale makes the language order the tests expect the same on every machine.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void ShowsPathThenSortedSubdirectories() {
    ListFixture fixture;
    const QStringList path =
        QStringList{"/"} + fixture.RootParts() + QStringList{"top", "alpha", "beta"};
    // By the language's order, not by character codes (which would put "Zeta" before "apple"
    // and "été" last); hidden folders, files and links are not listed.
    const QStringList expected =
        path + QStringList{"apple", "Banana", QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "Zeta"};
    QCOMPARE(fixture.Texts(), expected);
    // The open directory is the last row of the way down; with the tree at /tmp/q the way down is
    // "/", "tmp", "q", "top", "alpha", "beta", so the open row is 5.
    const int open_row = static_cast<int>(path.size()) - 1;
    QCOMPARE(fixture.list.currentRow(), open_row);
    QCOMPARE(fixture.list.selectedItems(), QList<QListWidgetItem*>{fixture.list.item(open_row)});
    QCOMPARE(fixture.list.Directory(), fixture.Path("top/alpha/beta"));
    // Every row, whether on the way down or a subdirectory, has the list's fixed height.
    for (int row = 0; row < fixture.list.count(); ++row) {
      QCOMPARE(fixture.list.visualItemRect(fixture.list.item(row)).height(),
               DirectoryListBox::kItemHeight);
    }
  }

  // At the root the way down and the open directory are the same row, so "/" must appear once;
  // "usr" is expected to exist on the host.
  void RootIsOneItem() {
    ListFixture fixture;
    QCOMPARE(fixture.list.OpenDirectory("/"), 0);
    QCOMPARE(fixture.list.Directory(), QString("/"));
    QCOMPARE(fixture.list.currentRow(), 0);
    QTRY_VERIFY(!fixture.list.Filling());
    const QStringList texts = fixture.Texts();
    QCOMPARE(texts.front(), QString("/"));
    QCOMPARE(texts.count("/"), 1);
    QVERIFY(texts.contains("usr"));
  }

  void OpenDirectoryNormalizes_data() {
    QTest::addColumn<QString>("path");  // "@" stands for the temporary folder
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing slash") << "@/top/alpha/"
                                    << "@/top/alpha";
    QTest::newRow("doubled slashes, dot and dot-dot") << "@//top//alpha/./beta/.."
                                                      << "@/top/alpha";
    // Three slashes collapse to the single root.
    QTest::newRow("root with slashes") << "///"
                                       << "/";
  }
  void OpenDirectoryNormalizes() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    ListFixture fixture;
    const QString root = QString::fromStdString(fixture.tree.Root());
    // replace changes path in place and returns it, so the tree's real root is substituted before
    // the call.
    QCOMPARE(fixture.list.OpenDirectory(path.replace('@', root)), 0);
    QCOMPARE(fixture.list.Directory(), expected.replace('@', root));
  }

  // Each bad path paired with the errno value OpenDirectory must return.
  void OpenDirectoryFailureChangesNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "@/top/missing" << ENOENT;
    QTest::newRow("a file") << "@/top/alpha/beta/file.txt" << ENOTDIR;
    QTest::newRow("dangling link") << "@/top/alpha/beta/dangling" << ENOENT;
    QTest::newRow("empty") << "" << ENOENT;
    // One component of 300 characters is longer than Linux's 255-byte name limit.
    QTest::newRow("name too long") << "@/" + QString(300, 'n') << ENAMETOOLONG;
  }
  void OpenDirectoryFailureChangesNothing() {
    QFETCH(QString, path);
    QFETCH(int, error);
    ListFixture fixture;
    // The rows before the failed open, to prove the open left them as they were.
    const QStringList texts = fixture.Texts();
    QSignalSpy opened(&fixture.list, &DirectoryListBox::DirectoryOpened);
    QCOMPARE(
        fixture.list.OpenDirectory(path.replace('@', QString::fromStdString(fixture.tree.Root()))),
        error);
    QCOMPARE(fixture.list.Directory(), fixture.Path("top/alpha/beta"));
    QCOMPARE(fixture.Texts(), texts);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(fixture.errors, QStringList());  // the caller reports, not the list
  }

  void ClickAndKeysOnlyRaiseClick_data() {
    QTest::addColumn<bool>("by_mouse");
    QTest::addColumn<QString>("selected");
    QTest::newRow("click") << true << "Banana";
    QTest::newRow("arrow key") << false << "apple";
  }
  void ClickAndKeysOnlyRaiseClick() {
    QFETCH(bool, by_mouse);
    QFETCH(QString, selected);
    ListFixture fixture;
    QSignalSpy clicks(&fixture.list, &DirectoryListBox::DirectoryClick);
    QSignalSpy double_clicks(&fixture.list, &DirectoryListBox::DirectoryDblClick);
    QSignalSpy opened(&fixture.list, &DirectoryListBox::DirectoryOpened);
    // Down moves from the open row, beta, to the next row, which is the first subdirectory, apple.
    if (by_mouse) {
      QTest::mouseClick(fixture.list.viewport(), Qt::LeftButton, {}, fixture.Center(selected));
    } else {
      QTest::keyClick(&fixture.list, Qt::Key_Down);
    }
    QCOMPARE(fixture.list.currentItem()->text(), selected);
    // A click and an arrow key both raise one click event and neither opens anything.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(double_clicks.count(), 0);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(fixture.list.Directory(), fixture.Path("top/alpha/beta"));
  }

  void DoubleClickRaisesItThenOpens_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");  // "@" stands for the temporary folder
    QTest::newRow("subdirectory") << "apple"
                                  << "@/top/alpha/beta/apple";
    QTest::newRow("directory on the path") << "alpha"
                                           << "@/top/alpha";
    QTest::newRow("root") << "/"
                          << "/";
  }
  // The directory is read inside the double-click handler, so the test sees where the list stood
  // when the event fired.
  void DoubleClickRaisesItThenOpens() {
    QFETCH(QString, target);
    QFETCH(QString, expected);
    ListFixture fixture;
    QStringList directories_at_double_click;
    connect(&fixture.list, &DirectoryListBox::DirectoryDblClick, this,
            [&] { directories_at_double_click.append(fixture.list.Directory()); });
    QTest::mouseDClick(fixture.list.viewport(), Qt::LeftButton, {}, fixture.Center(target));
    // One entry, and it is beta: the event fires once, before the target opens.
    QCOMPARE(directories_at_double_click, QStringList{fixture.Path("top/alpha/beta")});
    QCOMPARE(fixture.list.Directory(),
             expected.replace('@', QString::fromStdString(fixture.tree.Root())));
    // After opening, the opened directory's own row is current; for the root that is row 0.
    QCOMPARE(fixture.list.currentItem()->text(), target);
    QCOMPARE(fixture.errors, QStringList());
  }

  void EnterOpensSelected_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int{Qt::Key_Return};
    QTest::newRow("Enter") << int{Qt::Key_Enter};
  }
  // Enter is the keyboard's double-click: the event first, in the directory it was pressed in,
  // then the selected item opens.
  void EnterOpensSelected() {
    QFETCH(int, key);
    ListFixture fixture;
    QStringList directories_at_double_click;
    connect(&fixture.list, &DirectoryListBox::DirectoryDblClick, this,
            [&] { directories_at_double_click.append(fixture.list.Directory()); });
    // Setting the current item selects Banana without any click event.
    fixture.list.setCurrentItem(fixture.Item("Banana"));
    QTest::keyClick(&fixture.list, static_cast<Qt::Key>(key));
    QCOMPARE(fixture.list.Directory(), fixture.Path("top/alpha/beta/Banana"));
    QCOMPARE(fixture.list.currentItem()->text(), QString("Banana"));
    QCOMPARE(directories_at_double_click, QStringList{fixture.Path("top/alpha/beta")});
    QCOMPARE(fixture.errors, QStringList());
  }

  // The directory went away after the list was filled.
  void RemovedDirectoryIsReported_data() {
    QTest::addColumn<bool>("by_double_click");
    QTest::newRow("double-click") << true;
    QTest::newRow("Enter") << false;
  }
  // apple is removed after the rows were filled, so its row is still there to double-click or to
  // press Enter on.
  void RemovedDirectoryIsReported() {
    QFETCH(bool, by_double_click);
    ListFixture fixture;
    const QStringList texts = fixture.Texts();
    QVERIFY(QDir(fixture.Path("top/alpha/beta")).rmdir("apple"));
    QSignalSpy double_clicks(&fixture.list, &DirectoryListBox::DirectoryDblClick);
    if (by_double_click) {
      QTest::mouseDClick(fixture.list.viewport(), Qt::LeftButton, {}, fixture.Center("apple"));
    } else {
      fixture.list.setCurrentItem(fixture.Item("apple"));
      QTest::keyClick(&fixture.list, Qt::Key_Return);
    }
    // The double-click event still fires before the open is tried.
    QCOMPARE(double_clicks.count(), 1);
    // ENOENT is reported with this text, and the list keeps its directory and rows.
    QCOMPARE(fixture.errors, QStringList{"File not found."});
    QCOMPARE(fixture.list.Directory(), fixture.Path("top/alpha/beta"));
    QCOMPARE(fixture.Texts(), texts);
  }

  // A name is kept as the bytes the system lists: one that is not UTF-8 opens by a double-click
  // (and by Enter), and the list then has exactly that directory open.
  void OpensNamesThatAreNotUtf8_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe disc");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9");
    QTest::newRow("Windows-1251") << QByteArray("\xcf\xe0\xef\xea\xe0");
    QTest::newRow("UTF-8, for comparison") << QByteArray("\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0");
  }
  void OpensNamesThatAreNotUtf8() {
    QFETCH(QByteArray, name);
    // Each name is opened first by mouse, then by Enter, each time with a new tree and list.
    for (const bool by_key : {false, true}) {
      TempTree tree;
      tree.MakeDirectory("top");
      tree.MakeDirectory("top/" + name.toStdString());
      tree.MakeDirectory("top/" + name.toStdString() + "/inner");
      DirectoryListBox list;
      QStringList errors;
      list.SetErrorReporter([&](const QString& text) { errors.append(text); });
      // OpenDirectoryPath takes the path as raw bytes, so names that are not valid text reach the
      // system as made.
      QCOMPARE(list.OpenDirectoryPath(tree.Path("top")), 0);
      list.resize(300, 400);
      list.show();
      QVERIFY(QTest::qWaitForWindowExposed(&list));
      QTRY_VERIFY(!list.Filling());
      // The row shows the name as QFile::decodeName renders it, so the row is found by that text
      // while the check below compares bytes.
      const QList<QListWidgetItem*> found =
          list.findItems(QFile::decodeName(name), Qt::MatchExactly);
      QCOMPARE(found.size(), 1);
      if (by_key) {
        list.setCurrentItem(found.front());
        QTest::keyClick(&list, Qt::Key_Return);
      } else {
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {},
                           list.visualItemRect(found.front()).center());
      }
      QCOMPARE(errors, QStringList());
      // Compared as bytes, because decoding can turn different names into the same text.
      QCOMPARE(QByteArray::fromStdString(list.DirectoryPath()),
               QByteArray::fromStdString(tree.Path("top/" + name.toStdString())));
      // Opening starts a new listing, so the rows are read only once it has ended.
      QTRY_VERIFY(!list.Filling());
      QCOMPARE(list.findItems(QStringLiteral("inner"), Qt::MatchExactly).size(), 1);
      QCOMPARE(list.currentItem()->text(), QFile::decodeName(name));  // the open one is selected
    }
  }
};

// Runs every private slot in turn, feeding each test the rows of its _data slot.
QTEST_MAIN(DirectoryListBoxTest)
#include "directory_list_box_test.moc"
