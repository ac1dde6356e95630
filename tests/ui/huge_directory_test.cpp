// A directory with 100,000 subdirectories opened in the folder list: the window's event loop
// never stands still for long (the listing runs on a thread of its own, the rows come in
// slices), the way down shows at once, and the rows end up complete and in the list's order.
#include <sys/stat.h>

#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <string>

#include "ui/directory_list_box.h"
#include "tests/support/event_loop_gap.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::EventLoopGap;
using quorbin::testing::TempTree;
using quorbin::ui::DirectoryListBox;

class HugeDirectoryTest : public QObject {
  Q_OBJECT

 private slots:
  void RowsComeInSlicesInOrder();
};

namespace {

constexpr int kSubdirectories = 100'000;

}  // namespace

void HugeDirectoryTest::RowsComeInSlicesInOrder() {
  TempTree tree;
  tree.MakeDirectory("huge");
  // Names in no order of creation, some of them Cyrillic, so the sort has work to do.
  for (int i = 0; i < kSubdirectories; ++i) {
    const int n = static_cast<int>((static_cast<long long>(i) * 7919) % kSubdirectories);
    const std::string name = (n % 10 == 0 ? "Папка " : "dir ") + std::to_string(n);
    QVERIFY(mkdir(tree.Path("huge/" + name).c_str(), 0755) == 0);
  }
  DirectoryListBox list;
  list.resize(121, 113);
  list.show();
  QVERIFY(QTest::qWaitForWindowExposed(&list));

  EventLoopGap gap;
  QCOMPARE(list.OpenDirectoryPath(tree.Path("huge")), 0);
  // The way down is there at once; the rows, listed away from the window's thread, are to come.
  const int way_down = list.count();
  QVERIFY(way_down >= 2);
  QVERIFY(list.Filling());
  QCOMPARE(list.currentItem()->text(), QStringLiteral("huge"));
  QTRY_VERIFY_WITH_TIMEOUT(!list.Filling(), 30000);
  QCOMPARE(list.count(), way_down + kSubdirectories);
  // A generous bound for a loaded machine; the bench has the figure.
  QVERIFY2(gap.LongestMs() < 1000,
           qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gap.LongestMs())));

  // In the list's order, each row below the open directory one level deeper, with its path.
  QCollator collator;
  for (int row = way_down + 1; row < list.count(); ++row) {
    QVERIFY2(collator.compare(list.item(row - 1)->text(), list.item(row)->text()) <= 0,
             qPrintable(list.item(row)->text()));
  }
  QListWidgetItem* last = list.item(list.count() - 1);
  QCOMPARE(QFile::decodeName(last->data(Qt::UserRole).toByteArray()),
           QString::fromStdString(tree.Path("huge/")) + last->text());
  QCOMPARE(list.currentItem()->text(), QStringLiteral("huge"));  // the open one stays selected
}

QTEST_MAIN(HugeDirectoryTest)
#include "huge_directory_test.moc"
