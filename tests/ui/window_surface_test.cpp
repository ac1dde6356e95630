// The window surface driven by a real worker thread: lines in order with their indices, the
// readouts, the overflow with a small log, and closing the window at awkward moments.
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "ui/directory_list_box.h"
#include "ui/lcd_readout.h"
#include "ui/static_text.h"
#include "ui/main_form.h"
#include "tests/support/recording_surface.h"
#include "ui/results_memo.h"
#include "tests/support/scan_fixture.h"
#include "tests/support/temp_tree.h"

using quorbin::testing::ScanFixture;
using quorbin::testing::TempTree;
using quorbin::ui::QtWindowSurface;
using quorbin::ui::TMainForm;

class WindowSurfaceTest : public QObject {
  Q_OBJECT

 private slots:
  void AppendsAnswerAtOnce();
  void ARunShowsItsLinesInOrder();
  void OverflowsLoseNoLine();
  void ClosingWhileTheMessageIsUpEndsTheRun();
};

namespace {

QStringList ToQt(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list.append(QString::fromStdString(line));
  return list;
}

// A tree of `count` files in a few directories.
void MakeTree(const TempTree& tree, int count) {
  for (int d = 0; d < 4; ++d) {
    tree.MakeDirectory("d" + std::to_string(d));
    for (int f = 0; f < count / 4; ++f) {
      tree.MakeFile("d" + std::to_string(d) + "/file" + std::to_string(f), f * 37);
    }
  }
}

void StartRunOn(TMainForm& form, const std::string& directory) {
  QCOMPARE(form.Directory->OpenDirectory(QString::fromStdString(directory)), 0);
  form.StartBtn->setEnabled(true);
  QTest::mouseClick(form.StartBtn, Qt::LeftButton);
}

bool RunEnded(TMainForm& form) { return form.Work() == nullptr && form.StartBtn->isEnabled(); }

}  // namespace

void WindowSurfaceTest::AppendsAnswerAtOnce() {
  TMainForm::Options options;
  options.log_capacity = 20;
  TMainForm form(options);
  QtWindowSurface& surface = form.Surface();
  surface.ClearLog();
  // Each append knows its index before the window has shown anything.
  QCOMPARE(surface.AppendLogLine("0123456789").index, 0);
  const quorbin::LogAppend second = surface.AppendLogLine("abcdefgh");
  QCOMPARE(second.index, 1);
  QVERIFY(second.added);
  const quorbin::LogAppend full = surface.AppendLogLine("x");
  QCOMPARE(full.index, 2);
  QVERIFY(!full.added);
  surface.Drain();
  QCOMPARE(form.Memo->toPlainText(), QStringLiteral("0123456789\nabcdefgh"));
  surface.ClearLog();
  // An empty log takes a line of any length.
  QVERIFY(surface.AppendLogLine(std::string(100, 'y')).added);
}

void WindowSurfaceTest::ARunShowsItsLinesInOrder() {
  TempTree tree;
  MakeTree(tree, 200);
  ScanFixture reference(tree.Root(), "");
  const QStringList expected = ToQt(reference.Run());

  TMainForm form;
  form.show();
  StartRunOn(form, tree.Root());
  QTRY_VERIFY_WITH_TIMEOUT(RunEnded(form), 20000);
  QCOMPARE(form.Memo->toPlainText().split(QLatin1Char('\n')), expected);
  QCOMPARE(form.StaticText6->text(), QStringLiteral("200"));
  QCOMPARE(form.StaticText7->text(), QStringLiteral("0"));
  QVERIFY(!form.PauseBtn->isEnabled());
  QVERIFY(!form.StopBtn->isEnabled());
  QVERIFY(!form.Timer1->isActive());
  QCOMPARE(form.Session().log.LastLogIndex(), expected.size() - 1);
}

void WindowSurfaceTest::OverflowsLoseNoLine() {
  TempTree tree;
  MakeTree(tree, 400);
  ScanFixture reference(tree.Root(), "");
  const QStringList expected = ToQt(reference.Run());

  TMainForm::Options options;
  options.log_capacity = 2000;  // bytes: a few dozen lines
  TMainForm form(options);
  // What the log held at each message, then the message acknowledged from the event loop.
  QStringList seen;
  int messages = 0;
  form.Surface().SetMessagePresenter([&](const QString& text, std::function<void()> acknowledge) {
    QCOMPARE(text, QStringLiteral("Переполнение окна результата. Чистить?"));
    QVERIFY(!form.Timer1->isActive());  // the tick is off while the message is up
    ++messages;
    seen += form.Memo->toPlainText().split(QLatin1Char('\n'));
    QTimer::singleShot(0, &form, acknowledge);
  });
  form.show();
  StartRunOn(form, tree.Root());
  QTRY_VERIFY_WITH_TIMEOUT(RunEnded(form), 30000);
  seen += form.Memo->toPlainText().split(QLatin1Char('\n'));
  QVERIFY(messages >= 2);
  QCOMPARE(seen, expected);
}

void WindowSurfaceTest::ClosingWhileTheMessageIsUpEndsTheRun() {
  TempTree tree;
  MakeTree(tree, 400);
  TMainForm::Options options;
  options.log_capacity = 500;
  auto form = std::make_unique<TMainForm>(options);
  bool message_up = false;
  form->Surface().SetMessagePresenter([&](const QString&, std::function<void()>) { message_up = true; });
  form->show();
  StartRunOn(*form, tree.Root());
  QTRY_VERIFY_WITH_TIMEOUT(message_up, 20000);
  // Nobody acknowledges: the worker waits. Closing must still end it, with no hang.
  QVERIFY(form->close());
  QVERIFY(form->Work() == nullptr);
  form.reset();
}

QTEST_MAIN(WindowSurfaceTest)
#include "window_surface_test.moc"
