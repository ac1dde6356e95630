// The window from the keyboard alone, offscreen: a folder opened with Enter or Return enables
// Start as a double-click does, a move of the selection disables it again until a folder is
// opened, and Tab then reaches Start, whose Return runs the check to its done line.
#include <QPushButton>
#include <QTest>

#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/main_form.h"
#include "ui/results_memo.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::TempTree;
using quorbin::ui::TMainForm;

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void FolderKeysAndStart_data();
  void FolderKeysAndStart();
  void WholeCheckFromTheKeyboard();
};

namespace {

// The window shown and active, its folder list on `top` of a small tree and in the focus.
struct KeyboardFixture {
  TempTree tree;
  TMainForm form;

  KeyboardFixture() {
    tree.MakeDirectory("top");
    tree.MakeDirectory("top/alpha");
    tree.MakeDirectory("top/beta");
    tree.MakeFile("top/alpha/one.bin", 70'000);
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) qFatal("the window never became active");
    // Opened after the activation, which moves the list to a drive of its choice.
    if (form.Directory->OpenDirectoryPath(tree.Path("top")) != 0) qFatal("cannot open the tree");
    if (!QTest::qWaitFor([this] { return !form.Directory->Filling(); })) {
      qFatal("the tree's folders never came");
    }
    form.Directory->setFocus();
  }

  QWidget* Focus() const { return QApplication::focusWidget(); }
  // A key, then the rows of a folder it opened, as a user's next key comes after them.
  void Press(int key) {
    QTest::keyClick(Focus(), static_cast<Qt::Key>(key));
    QVERIFY(QTest::qWaitFor([this] { return !form.Directory->Filling(); }));
  }
};

}  // namespace

void KeyboardTest::FolderKeysAndStart_data() {
  QTest::addColumn<QList<int>>("keys");
  QTest::addColumn<bool>("start");
  QTest::addColumn<QString>("opened");  // relative to the tree
  QTest::newRow("Return on the open folder") << QList<int>{Qt::Key_Return} << true << "top";
  QTest::newRow("Enter on the open folder") << QList<int>{Qt::Key_Enter} << true << "top";
  QTest::newRow("down to a folder, Return")
      << QList<int>{Qt::Key_Down, Qt::Key_Return} << true << "top/alpha";
  QTest::newRow("down only") << QList<int>{Qt::Key_Down} << false << "top";
  QTest::newRow("Return, then a move")
      << QList<int>{Qt::Key_Return, Qt::Key_Down} << false << "top";
  QTest::newRow("opened, up a level, Return again")
      << QList<int>{Qt::Key_Down, Qt::Key_Return, Qt::Key_Up, Qt::Key_Return} << true << "top";
}

void KeyboardTest::FolderKeysAndStart() {
  QFETCH(QList<int>, keys);
  QFETCH(bool, start);
  QFETCH(QString, opened);
  KeyboardFixture fixture;
  QCOMPARE(fixture.Focus(), fixture.form.Directory);
  QVERIFY(!fixture.form.StartBtn->isEnabled());
  for (int key : keys) fixture.Press(key);
  QCOMPARE(fixture.form.StartBtn->isEnabled(), start);
  QCOMPARE(fixture.form.Directory->Directory(),
           QString::fromStdString(fixture.tree.Path(opened.toStdString())));
}

void KeyboardTest::WholeCheckFromTheKeyboard() {
  KeyboardFixture fixture;
  TMainForm& form = fixture.form;
  fixture.Press(Qt::Key_Down);  // "alpha"
  fixture.Press(Qt::Key_Return);
  QVERIFY(form.StartBtn->isEnabled());
  // Tab passes the picker and the disabled Stop and Pause on its way to Start.
  fixture.Press(Qt::Key_Tab);
  QCOMPARE(fixture.Focus(), form.Drive);
  fixture.Press(Qt::Key_Tab);
  QCOMPARE(fixture.Focus(), form.StartBtn);
  fixture.Press(Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(form.Work() == nullptr && form.StartBtn->isEnabled(), 10000);
  form.Surface().Drain();
  const QStringList lines = form.Memo->toPlainText().split(QLatin1Char('\n'));
  QCOMPARE(lines.first(),
           QStringLiteral(">>>") + QString::fromStdString(fixture.tree.Path("top/alpha")));
  QCOMPARE(lines.last(), QStringLiteral("**** Готово ****"));
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
