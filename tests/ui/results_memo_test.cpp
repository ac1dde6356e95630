// The results log on its own: what it holds after appends and clears, selecting with the mouse
// and the keyboard, copying, following the newest line, how the selection and the lines look,
// and what a large log costs.
#include <malloc.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <vector>

#include "ui/results_memo.h"

using quorbin::ui::ResultsMemo;

// Qt Test runs each private slot as a test function, in the order declared here; a slot ending in
// _data fills the table of rows, and the slot of the same name without that suffix then runs once
// per row.
class ResultsMemoTest : public QObject {
  Q_OBJECT

 private slots:
  void AppendAndClear_data();
  void AppendAndClear();
  void MouseDragSelects_data();
  void MouseDragSelects();
  void ShiftClickExtends();
  void DoubleClickSelectsAllOnce();
  void SelectAllAndCopyByKeys();
  void ContextMenuCopiesAndSelects();
  void AppendEndsSelection();
  void FollowsTheEndOnlyAtTheBottom();
  void KeysScroll_data();
  void KeysScroll();
  void DragPastTheBottomScrolls();
  void SelectionLooksTheSameWithoutFocus();
  void LongLineIsNotWrapped();
  void CyrillicAndTab();
  void TabAlwaysLeavesAGap_data();
  void TabAlwaysLeavesAGap();
  void ShowsTheTooltip();
  void MillionLinesPaint();
  void MillionLinesAreCompact();
};

namespace {

// Where the text starts inside the viewport.
constexpr int kTextLeft = 4;
// At and InkInRow assume the log draws its first row 4 pixels below and 4 to the right of the
// viewport's corner; if the log's margins change, every mouse point and pixel range in these tests
// moves with them.
constexpr int kTextTop = 4;

// Five lines of at most ten characters with an empty fourth line, so selections can cross an empty
// line. Tests index it by view row, which holds only while the view is scrolled to the top.
const QStringList kSample = {QStringLiteral("0123456789"), QStringLiteral("ABCDEFGHIJ"),
                             QStringLiteral("KLMNOPQRST"), QString(), QStringLiteral("UVWXYZ")};

// AppendLines takes UTF-8 byte strings, so each QString is converted with toStdString; an empty
// list gives an empty vector and appends nothing.
std::vector<std::string> Utf8(const QStringList& lines) {
  std::vector<std::string> out;
  for (const QString& line : lines) out.push_back(line.toStdString());
  return out;
}

// The family list and 11-pixel size are pinned so that widths measured here with QFontMetrics
// match what the log draws. TabAlwaysLeavesAGap_data also measures with this font, before any log
// exists.
QFont LogFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

// The log in a window of its own, as big as in the main window, next to a field that can take
// the focus away from it.
struct Shown {
  // Owns the layout and, through it, the log and the line edit; the two raw pointers below are
  // deleted along with the window.
  QWidget window;
  ResultsMemo* memo;
  QLineEdit* other;

  // The fixed 305 by 137 size keeps the number of visible rows and the scroll bar's page step the
  // same in every test that uses this fixture.
  explicit Shown(const QStringList& lines = kSample) {
    auto* layout = new QVBoxLayout(&window);
    memo = new ResultsMemo;
    memo->setFont(LogFont());
    memo->setFixedSize(305, 137);
    other = new QLineEdit;
    layout->addWidget(memo);
    layout->addWidget(other);
    memo->AppendLines(Utf8(lines));
    // Appending can scroll the log to its end, so the view is put back at the top; At then maps
    // view row N to line N, which DragPastTheBottomScrolls needs with its 100 lines.
    memo->verticalScrollBar()->setValue(0);
    window.show();
  }
};

// The font's line spacing is taken to be the row pitch the log paints with; every row's y
// coordinate in these tests is derived from it.
int LineHeight(const ResultsMemo& memo) { return QFontMetrics(memo.font()).lineSpacing(); }

// The point of the place before `column` of `text`, in the middle of row `row` of the view.
QPoint At(const ResultsMemo& memo, int row, const QString& text, int column) {
  // x is the left margin plus the rounded width of the first `column` characters. For column 3 of
  // "0123456789" the point falls between '2' and '3', so a click there puts the cursor before '3'.
  // With a line spacing of 13, row 2 gives y = 4 + 26 + 6 = 36.
  const QFontMetricsF metrics(memo.font());
  const int x = kTextLeft + qRound(metrics.horizontalAdvance(text.left(column)));
  return {x, kTextTop + row * LineHeight(memo) + LineHeight(memo) / 2};
}

void SendMouse(QWidget* viewport, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // A move reports no button as the cause of the event; a press or release names the left button,
  // while `buttons` gives the buttons held after the event.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, modifiers);
  // The event goes straight to the viewport, which receives the scroll area's mouse input;
  // sendEvent is synchronous, so the selection is already updated when this returns.
  QCoreApplication::sendEvent(viewport, &event);
}

void Press(ResultsMemo& memo, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // A press leaves the left button held, a move is made with it still held (a drag), and a release
  // leaves no button held.
  SendMouse(memo.viewport(), QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
}
void Move(ResultsMemo& memo, QPoint pos) {
  SendMouse(memo.viewport(), QEvent::MouseMove, pos, Qt::LeftButton);
}
void Release(ResultsMemo& memo, QPoint pos) {
  SendMouse(memo.viewport(), QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

bool IsInk(const QImage& image, int x, int y, QColor base) {
  // Any colour other than the background counts as ink, including the selection's background and
  // anti-aliased glyph edges.
  return image.pixelColor(x, y) != base;
}

// Pixels of row `row` of the view that are not the background.
int InkInRow(const QImage& image, int row, int line_height, QColor base, int from_x = 0,
             int to_x = -1) {
  // A to_x of -1 means the image's rightmost column; both from_x and to_x are inclusive.
  if (to_x < 0) to_x = image.width() - 1;
  int ink = 0;
  // Row 1 with a line spacing of 13 scans y from 17 through 29.
  for (int y = kTextTop + row * line_height; y < kTextTop + (row + 1) * line_height; ++y) {
    for (int x = from_x; x <= to_x; ++x) ink += IsInk(image, x, y, base) ? 1 : 0;
  }
  return ink;
}

// Bytes of the process resident in memory now.
std::size_t ResidentBytes() {
  // The second field of /proc/self/statm is the number of resident pages, multiplied here by the
  // page size. The result is 0 if the file cannot be opened or has fewer than two fields, and the
  // file exists only on Linux.
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1
             ? fields[1].toULongLong() * static_cast<std::size_t>(sysconf(_SC_PAGESIZE))
             : 0;
}

}  // namespace

// ---- contents -----------------------------------------------------------------------------

using Steps = std::function<void(ResultsMemo&)>;
// Declaring the metatype lets a std::function serve as a QTest column, so each row carries the
// calls to make on a fresh log.
Q_DECLARE_METATYPE(Steps)

void ResultsMemoTest::AppendAndClear_data() {
  QTest::addColumn<Steps>("steps");
  QTest::addColumn<int>("lines");
  QTest::addColumn<QString>("text");

  QTest::newRow("new log is empty") << Steps([](ResultsMemo&) {}) << 0 << QString();
  QTest::newRow("one line") << Steps([](ResultsMemo& m) { m.AppendLines({"a"}); }) << 1
                            << QStringLiteral("a");
  // An empty batch adds no line, so the count stays 1.
  QTest::newRow("nothing to append") << Steps([](ResultsMemo& m) {
    m.AppendLines({"a"});
    m.AppendLines({});
  }) << 1 << QStringLiteral("a");
  QTest::newRow("two batches") << Steps([](ResultsMemo& m) {
    m.AppendLines({"a", "bb"});
    m.AppendLines({"ccc", "d"});
  }) << 4 << QStringLiteral("a\nbb\nccc\nd");
  // Each empty string becomes an empty line; three lines join to "\nx\n".
  QTest::newRow("empty lines kept") << Steps([](ResultsMemo& m) {
    m.AppendLines({"", "x", ""});
  }) << 3 << QStringLiteral("\nx\n");
  // One empty line counts as a line even though the plain text is empty, so LineCount and
  // toPlainText can disagree about emptiness.
  QTest::newRow("one empty line") << Steps([](ResultsMemo& m) { m.AppendLines({""}); }) << 1
                                  << QString();
  // A line break inside an appended string splits it, so two strings give three lines.
  QTest::newRow("line break inside a line") << Steps([](ResultsMemo& m) {
    m.AppendLines({"a\nb", "c"});
  }) << 3 << QStringLiteral("a\nb\nc");
  // A trailing newline leaves an empty last line: "one", "", "three", "" make 4.
  QTest::newRow("plain text with empty lines")
      << Steps([](ResultsMemo& m) { m.setPlainText(QStringLiteral("one\n\nthree\n")); }) << 4
      << QStringLiteral("one\n\nthree\n");
  // Setting empty text leaves zero lines, whereas AppendLines({""}) leaves one.
  QTest::newRow("plain text empty") << Steps([](ResultsMemo& m) {
    m.AppendLines({"a"});
    m.setPlainText(QString());
  }) << 0 << QString();
  // setPlainText discards what came before, and later appends follow its text.
  QTest::newRow("plain text replaces, then appends follow") << Steps([](ResultsMemo& m) {
    m.AppendLines({"old"});
    m.setPlainText(QStringLiteral("help 1\nhelp 2"));
    m.AppendLines({"x"});
  }) << 3 << QStringLiteral("help 1\nhelp 2\nx");
  QTest::newRow("clear") << Steps([](ResultsMemo& m) {
    m.AppendLines({"a", "b"});
    m.clear();
  }) << 0 << QString();
  QTest::newRow("clear then append") << Steps([](ResultsMemo& m) {
    m.AppendLines({"a", "b"});
    m.clear();
    m.AppendLines({"c"});
  }) << 1 << QStringLiteral("c");
  // A stray byte, and a line ending inside a two-byte sequence.
  static const std::string kStray = {'a', '\xff', 'b'};
  static const std::string kCut = "\xd0";
  // The expected text is decoded by Qt's own UTF-8 conversion, so the log has to treat bad bytes
  // exactly as Qt does.
  QTest::newRow("invalid UTF-8 read as QString::fromUtf8 does") << Steps([](ResultsMemo& m) {
    m.AppendLines({kStray, kCut});
  }) << 2 << QString::fromStdString(kStray) + QLatin1Char('\n') + QString::fromStdString(kCut);
  QTest::newRow("byte-order mark kept") << Steps([](ResultsMemo& m) {
    // The expected text keeps that leading sequence as a character at the start of the second line
    // instead of dropping it.
    m.AppendLines({"x", "\xef\xbb\xbfy"});
  }) << 2 << QStringLiteral("x\n\uFEFFy");

  std::vector<std::string> many;
  QStringList expected;
  // 10000 lines in batches of 999 give eleven batches; the last one starts at 9990 and holds only
  // 10 lines, so a short final batch is tested as well.
  for (int i = 0; i < 10000; ++i) {
    many.push_back("line " + std::to_string(i));
    expected << QStringLiteral("line %1").arg(i);
  }
  // The lambda captures `many` by value, so the row keeps its own copy after this _data function
  // returns.
  QTest::newRow("ten thousand lines in batches of 999") << Steps([many](ResultsMemo& m) {
    for (std::size_t i = 0; i < many.size(); i += 999) {
      // std::min caps the end at the vector's size for the short last batch; the casts give signed
      // offsets for the iterator arithmetic.
      m.AppendLines({many.begin() + static_cast<long>(i),
                     many.begin() + static_cast<long>(std::min(i + 999, many.size()))});
    }
  }) << 10000 << expected.join(QLatin1Char('\n'));
}

// Each row runs on a fresh log that is never shown: it checks the line count and the text, that
// the log stays read-only after the row's calls, and that selecting everything yields exactly the
// plain text.
void ResultsMemoTest::AppendAndClear() {
  QFETCH(Steps, steps);
  QFETCH(int, lines);
  QFETCH(QString, text);
  ResultsMemo memo;
  steps(memo);
  QCOMPARE(memo.LineCount(), lines);
  QCOMPARE(memo.toPlainText(), text);
  QVERIFY(memo.isReadOnly());
  // The selection has to give the lines joined by '\n', the same as toPlainText, for every row.
  memo.selectAll();
  QCOMPARE(memo.selectedText(), text);
}

// ---- selecting and copying -----------------------------------------------------------------

void ResultsMemoTest::MouseDragSelects_data() {
  QTest::addColumn<int>("from_line");
  QTest::addColumn<int>("from_column");
  QTest::addColumn<int>("to_line");
  QTest::addColumn<int>("to_column");
  QTest::addColumn<QString>("selected");

  QTest::newRow("within a line") << 0 << 2 << 0 << 7 << QStringLiteral("23456");
  QTest::newRow("within a line, backwards") << 0 << 7 << 0 << 2 << QStringLiteral("23456");
  QTest::newRow("across lines") << 0 << 3 << 2 << 2 << QStringLiteral("3456789\nABCDEFGHIJ\nKL");
  QTest::newRow("across lines, backwards")
      << 2 << 2 << 0 << 3 << QStringLiteral("3456789\nABCDEFGHIJ\nKL");
  QTest::newRow("over an empty line") << 2 << 8 << 4 << 3 << QStringLiteral("ST\n\nUVW");
  QTest::newRow("to the end of a line") << 1 << 5 << 1 << 10 << QStringLiteral("FGHIJ");
  QTest::newRow("start to start of next") << 0 << 0 << 1 << 0 << QStringLiteral("0123456789\n");
}

void ResultsMemoTest::MouseDragSelects() {
  QFETCH(int, from_line);
  QFETCH(int, from_column);
  QFETCH(int, to_line);
  QFETCH(int, to_column);
  QFETCH(QString, selected);
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  // The window must be exposed before any test sends mouse events to it, so the viewport has its
  // real geometry and mapToGlobal gives true screen positions.
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

  const QPoint from = At(memo, from_line, kSample[from_line], from_column);
  const QPoint to = At(memo, to_line, kSample[to_line], to_column);
  Press(memo, from);
  // A press on its own must not select anything.
  QVERIFY(!memo.hasSelectedText());
  // The drag passes through the midpoint first, as a real pointer would, before it reaches the end
  // point.
  Move(memo, (from + to) / 2);
  Move(memo, to);
  Release(memo, to);
  QCOMPARE(memo.selectedText(), selected);
  QVERIFY(memo.hasSelectedText());

  // A plain click afterwards ends the selection.
  Press(memo, from);
  Release(memo, from);
  QVERIFY(!memo.hasSelectedText());
  QCOMPARE(memo.selectedText(), QString());
}

void ResultsMemoTest::ShiftClickExtends() {
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

  // Click, then Shift+click further on: from the click to the Shift+click.
  Press(memo, At(memo, 0, kSample[0], 4));
  Release(memo, At(memo, 0, kSample[0], 4));
  Press(memo, At(memo, 1, kSample[1], 3), Qt::ShiftModifier);
  Release(memo, At(memo, 1, kSample[1], 3));
  QCOMPARE(memo.selectedText(), QStringLiteral("456789\nABC"));

  // Another Shift+click moves the same end; the anchor stays where the first click was.
  Press(memo, At(memo, 0, kSample[0], 1), Qt::ShiftModifier);
  Release(memo, At(memo, 0, kSample[0], 1));
  QCOMPARE(memo.selectedText(), QStringLiteral("123"));

  // After a drag, Shift+click extends from where the drag began.
  Press(memo, At(memo, 2, kSample[2], 2));
  Move(memo, At(memo, 2, kSample[2], 4));
  Release(memo, At(memo, 2, kSample[2], 4));
  QCOMPARE(memo.selectedText(), QStringLiteral("MN"));
  Press(memo, At(memo, 2, kSample[2], 8), Qt::ShiftModifier);
  Release(memo, At(memo, 2, kSample[2], 8));
  QCOMPARE(memo.selectedText(), QStringLiteral("MNOPQR"));
}

void ResultsMemoTest::DoubleClickSelectsAllOnce() {
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  // The spy counts MemoDblClick emissions, so a double-click that emitted the signal twice would
  // fail the count.
  QSignalSpy clicks(&memo, &ResultsMemo::MemoDblClick);

  // Anywhere: on a character, on the empty line, past the end of the text.
  const QPoint places[] = {At(memo, 1, kSample[1], 4), At(memo, 3, QString(), 0), QPoint(250, 120)};
  int expected_signals = 0;
  for (const QPoint& place : places) {
    // The plain click first leaves an empty selection, so every double-click starts from the same
    // state.
    Press(memo, At(memo, 0, kSample[0], 1));  // a selection of nothing first
    Release(memo, At(memo, 0, kSample[0], 1));
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, place);
    ++expected_signals;
    // Exactly one signal for each double-click, and the whole text selected whatever the place.
    QCOMPARE(clicks.size(), expected_signals);
    QCOMPARE(memo.selectedText(), kSample.join(QLatin1Char('\n')));
  }
}

void ResultsMemoTest::SelectAllAndCopyByKeys() {
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  memo.setFocus();
  QClipboard* clipboard = QGuiApplication::clipboard();

  // Without a selection, Ctrl+C leaves the clipboard alone.
  clipboard->setText(QStringLiteral("before"));
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QStringLiteral("before"));

  QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(memo.selectedText(), kSample.join(QLatin1Char('\n')));
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), kSample.join(QLatin1Char('\n')));

  // A part, by the mouse, then Ctrl+C.
  Press(memo, At(memo, 1, kSample[1], 2));
  Move(memo, At(memo, 2, kSample[2], 1));
  Release(memo, At(memo, 2, kSample[2], 1));
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QStringLiteral("CDEFGHIJ\nK"));
}

void ResultsMemoTest::ContextMenuCopiesAndSelects() {
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("before"));

  // The caller owns the menu this returns; the unique_ptr deletes it.
  std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
  // Actions are found by object name rather than by their text, as in the translations test, so
  // the lookup does not depend on the language.
  auto* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
  auto* all = menu->findChild<QAction*>(QStringLiteral("select-all"));
  QVERIFY(copy != nullptr && all != nullptr);
  // startsWith allows for the shortcut Qt shows after a tab. No translator is installed here, so
  // the texts are English.
  QVERIFY(copy->text().startsWith(QStringLiteral("&Copy")));
  QVERIFY(all->text().startsWith(QStringLiteral("Select All")));
  QVERIFY(!copy->isEnabled());  // nothing selected yet
  QVERIFY(all->isEnabled());

  all->trigger();
  QCOMPARE(memo.selectedText(), kSample.join(QLatin1Char('\n')));
  QCOMPARE(clipboard->text(), QStringLiteral("before"));  // selecting is not copying

  // The menu is rebuilt so that its actions' enabled states reflect the new selection; reset
  // deletes the old menu.
  menu.reset(memo.createStandardContextMenu());
  copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
  QVERIFY(copy->isEnabled());
  copy->trigger();
  QCOMPARE(clipboard->text(), kSample.join(QLatin1Char('\n')));

  memo.clear();
  menu.reset(memo.createStandardContextMenu());
  // After clear there is nothing to select, so Select All is disabled.
  QVERIFY(!menu->findChild<QAction*>(QStringLiteral("select-all"))->isEnabled());
}

void ResultsMemoTest::AppendEndsSelection() {
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  memo.selectAll();
  QVERIFY(memo.hasSelectedText());
  // Appending a line must end the selection.
  memo.AppendLines({"new"});
  QVERIFY(!memo.hasSelectedText());
  QCOMPARE(memo.selectedText(), QString());

  // The selection ended at the end of the text: Shift+click selects from there.
  Press(memo, At(memo, 4, kSample[4], 2), Qt::ShiftModifier);
  Release(memo, At(memo, 4, kSample[4], 2));
  QCOMPARE(memo.selectedText(), QStringLiteral("WXYZ\nnew"));
}

// ---- scrolling -----------------------------------------------------------------------------

void ResultsMemoTest::FollowsTheEndOnlyAtTheBottom() {
  // An empty list, so the log starts with no lines and no scroll range.
  Shown shown(QStringList{});
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  QScrollBar* bar = memo.verticalScrollBar();
  const int page = bar->pageStep();
  // The page step counts lines; at least five shows that the fixture leaves several rows visible.
  QVERIFY(page >= 5);

  // An empty log is at the bottom: it follows.
  std::vector<std::string> batch(100, "line");
  memo.AppendLines(batch);
  // The scroll range is counted in lines: 100 lines with a page of 9 give a maximum of 91.
  QCOMPARE(bar->maximum(), 100 - page);
  QCOMPARE(bar->value(), bar->maximum());
  memo.AppendLines(batch);
  QCOMPARE(bar->maximum(), 200 - page);
  QCOMPARE(bar->value(), bar->maximum());

  // Scrolled up, it stays put.
  bar->setValue(10);
  memo.AppendLines(batch);
  QCOMPARE(bar->maximum(), 300 - page);
  QCOMPARE(bar->value(), 10);

  // Back at the bottom, it follows again.
  QTest::keyClick(&memo, Qt::Key_End);
  QCOMPARE(bar->value(), bar->maximum());
  memo.AppendLines({"last"});
  QCOMPARE(bar->value(), bar->maximum());
  QCOMPARE(bar->maximum(), 301 - page);
}

enum ScrollTarget { kRelative, kTop, kBottom };

void ResultsMemoTest::KeysScroll_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  // Columns hold ints; the enums and Qt key and modifier values are cast to int and back.
  QTest::addColumn<int>("target");  // ScrollTarget
  QTest::addColumn<int>("lines");   // for kRelative: lines and pages from line 50
  QTest::addColumn<int>("pages");

  QTest::newRow("Up") << int(Qt::Key_Up) << 0 << int(kRelative) << -1 << 0;
  QTest::newRow("Down") << int(Qt::Key_Down) << 0 << int(kRelative) << 1 << 0;
  QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0 << int(kRelative) << 0 << -1;
  QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0 << int(kRelative) << 0 << 1;
  QTest::newRow("Home") << int(Qt::Key_Home) << 0 << int(kTop) << 0 << 0;
  QTest::newRow("End") << int(Qt::Key_End) << 0 << int(kBottom) << 0 << 0;
  QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << int(kTop) << 0
                             << 0;
  QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << int(kBottom) << 0
                            << 0;
}

void ResultsMemoTest::KeysScroll() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, target);
  QFETCH(int, lines);
  QFETCH(int, pages);
  Shown shown(QStringList{});
  ResultsMemo& memo = *shown.memo;
  // The lines are appended before the window is shown; the fixture's earlier reset to the top was
  // done on an empty log.
  memo.AppendLines(std::vector<std::string>(200, "line"));
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  memo.setFocus();
  QScrollBar* bar = memo.verticalScrollBar();
  const int page = bar->pageStep();
  QVERIFY(page > 1);
  bar->setValue(50);
  QTest::keyClick(&memo, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
  // With a page of 9: Down gives 51, PageUp 41, End 191 (200 - 9), and Home or Ctrl+Home gives 0.
  const int expected = target == kTop      ? 0
                       : target == kBottom ? 200 - page
                                           : 50 + lines + pages * page;
  QCOMPARE(bar->value(), expected);
  // Scrolling keys only move the view; the log's contents are unchanged.
  QCOMPARE(memo.LineCount(), 200);
}

void ResultsMemoTest::DragPastTheBottomScrolls() {
  QStringList lines;
  // "L0" through "L99", more than the view shows, so there is room to scroll.
  for (int i = 0; i < 100; ++i) lines << QStringLiteral("L%1").arg(i);
  Shown shown(lines);
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  QScrollBar* bar = memo.verticalScrollBar();
  QCOMPARE(bar->value(), 0);

  Press(memo, At(memo, 0, lines[0], 0));
  // A point 5 pixels below the bottom edge of the viewport.
  const QPoint below(20, memo.viewport()->height() + 5);
  Move(memo, below);
  // The view scrolls on by itself while the pointer stays below it, and the selection follows.
  QTRY_VERIFY(bar->value() >= 20);
  Release(memo, below);
  // Once the button is released, the position must hold for 200 ms: the automatic scrolling has
  // stopped.
  const int stopped = bar->value();
  QTest::qWait(200);
  QCOMPARE(bar->value(), stopped);
  // The selection starts at L0, covers more lines than the view scrolled, and every line but the
  // last matches exactly; the last may be cut short, since the pointer was at x = 20.
  const QStringList selected = memo.selectedText().split(QLatin1Char('\n'));
  QCOMPARE(selected.front(), lines[0]);
  QVERIFY(selected.size() > stopped);
  QCOMPARE(selected.mid(0, selected.size() - 1), lines.mid(0, selected.size() - 1));
}

// ---- looks ---------------------------------------------------------------------------------

void ResultsMemoTest::SelectionLooksTheSameWithoutFocus() {
  // A desktop theme that greys the selection of inactive windows.
  const QPalette saved = QApplication::palette();
  // The guard restores the palette even when a failed check returns early, so later tests do not
  // run with the grey theme.
  const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
  QPalette themed = saved;
  // Grey colours for inactive windows; the log must keep drawing the active ones.
  themed.setColor(QPalette::Inactive, QPalette::Highlight, QColor(190, 190, 190));
  themed.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(60, 60, 60));
  QApplication::setPalette(themed);

  Shown shown;
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  // Activation and focus can arrive after a delay from the window system, hence the polling
  // checks.
  shown.window.activateWindow();
  QTRY_VERIFY(shown.window.isActiveWindow());
  memo.setFocus();
  QTRY_VERIFY(memo.hasFocus());
  Press(memo, At(memo, 0, kSample[0], 0));
  Move(memo, At(memo, 1, kSample[1], 10));
  Release(memo, At(memo, 1, kSample[1], 10));
  QCOMPARE(memo.selectedText(), kSample[0] + QLatin1Char('\n') + kSample[1]);

  const QColor highlight = memo.palette().color(QPalette::Active, QPalette::Highlight);
  const QColor base = memo.palette().color(QPalette::Base);
  // If highlight and background were the same colour, the pixel checks below would prove nothing.
  QVERIFY(highlight != base);
  const QImage focused = memo.viewport()->grab().toImage();
  // A pixel of the selection's background, left of the text in the first selected row.
  const QPoint pixel(kTextLeft + 1, kTextTop + 1);
  QCOMPARE(focused.pixelColor(pixel), highlight);
  // An unselected row shows no highlight.
  QCOMPARE(focused.pixelColor(kTextLeft + 1, kTextTop + 2 * LineHeight(memo) + 1), base);

  // With focus in the line edit, the whole grabbed image, and not only the one pixel, must equal
  // the focused one.
  shown.other->setFocus();
  QTRY_VERIFY(!memo.hasFocus());
  const QImage unfocused = memo.viewport()->grab().toImage();
  QCOMPARE(unfocused.pixelColor(pixel), highlight);
  QCOMPARE(unfocused, focused);

  // Another window active: the same again.
  QWidget elsewhere;
  elsewhere.resize(50, 50);
  elsewhere.show();
  elsewhere.activateWindow();
  QTRY_VERIFY(elsewhere.isActiveWindow());
  QVERIFY(!memo.isActiveWindow());
  const QImage inactive = memo.viewport()->grab().toImage();
  QCOMPARE(inactive.pixelColor(pixel), highlight);
  QCOMPARE(inactive, focused);
  QCOMPARE(memo.selectedText(), kSample[0] + QLatin1Char('\n') + kSample[1]);
}

void ResultsMemoTest::LongLineIsNotWrapped() {
  // 300 'W' characters are far wider than the 305-pixel log.
  const QString wide(300, QLatin1Char('W'));
  Shown shown({wide, QString(), QStringLiteral("x")});
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  const QImage image = memo.viewport()->grab().toImage();
  const QColor base = memo.palette().color(QPalette::Base);
  const int height = LineHeight(memo);
  // The wide line runs to the right edge of its row; the empty row below it stays empty.
  QVERIFY(InkInRow(image, 0, height, base, image.width() - 10) > 0);
  QCOMPARE(InkInRow(image, 1, height, base), 0);
  QVERIFY(InkInRow(image, 2, height, base) > 0);
  QCOMPARE(memo.LineCount(), 3);

  // Right scrolls the text left; Home brings it back.
  memo.setFocus();
  // Right moves the view to the right along the lines, so the left ends of lines scroll out of
  // view.
  for (int i = 0; i < 5; ++i) QTest::keyClick(&memo, Qt::Key_Right);
  // The points are computed as if the view were not scrolled, but every character is 'W', so any
  // two-column span selects "WW" whatever the horizontal offset.
  Press(memo, At(memo, 0, wide, 0));
  Release(memo, At(memo, 0, wide, 0));
  Press(memo, At(memo, 0, wide, 2), Qt::ShiftModifier);
  Release(memo, At(memo, 0, wide, 2));
  QCOMPARE(memo.selectedText(), QStringLiteral("WW"));
  const QImage scrolled = memo.viewport()->grab().toImage();
  QCOMPARE(InkInRow(scrolled, 2, height, base), 0);  // "x" is out of view on the left
  QTest::keyClick(&memo, Qt::Key_Home);
  // After Home, the "x" of row 2 is visible again.
  QVERIFY(InkInRow(memo.viewport()->grab().toImage(), 2, height, base) > 0);
}

void ResultsMemoTest::CyrillicAndTab() {
  const QString path = QStringLiteral("отчёт.txt\t1500");
  // Cyrillic, an emoji (a surrogate pair in a QString) and Greek text.
  const QStringList lines = {QStringLiteral(">>>/media/Папка"), path,
                             QStringLiteral("ёлка 🙂 Ω")};
  Shown shown(lines);
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  // The UTF-8 round trip through AppendLines gives back the same text.
  QCOMPARE(memo.toPlainText(), lines.join(QLatin1Char('\n')));

  // The tab is a move to the next tab stop (80 pixels): blank from after "отчёт.txt" to the
  // stop, "1500" after it.
  const QImage image = memo.viewport()->grab().toImage();
  const QColor base = memo.palette().color(QPalette::Base);
  // path.left(9) is "отчёт.txt"; one pixel is added for anti-aliasing past the measured width.
  const int name_end =
      kTextLeft + qCeil(QFontMetricsF(memo.font()).horizontalAdvance(path.left(9))) + 1;
  // The name must end before the stop at 80, or the blank check below would cover nothing.
  QVERIFY(name_end < kTextLeft + 79);
  QVERIFY(InkInRow(image, 1, LineHeight(memo), base, kTextLeft, name_end) > 0);
  // Blank from after the name up to the stop; then ink between 80 and 110 from "1500".
  QCOMPARE(InkInRow(image, 1, LineHeight(memo), base, name_end + 1, kTextLeft + 79), 0);
  QVERIFY(InkInRow(image, 1, LineHeight(memo), base, kTextLeft + 80, kTextLeft + 110) > 0);

  // Selecting by the mouse counts characters, not bytes.
  Press(memo, At(memo, 0, lines[0], 10));
  Move(memo, At(memo, 0, lines[0], 15));
  Release(memo, At(memo, 0, lines[0], 15));
  QCOMPARE(memo.selectedText(), QStringLiteral("Папка"));
  // Columns 0 to 5 of the second line are the five letters of "отчёт".
  Press(memo, At(memo, 1, path, 0));
  Move(memo, At(memo, 1, path, 5));
  Release(memo, At(memo, 1, path, 5));
  QCOMPARE(memo.selectedText(), QStringLiteral("отчёт"));

  // Copy gives back every line exactly, the tab and the surrogate pair included.
  memo.selectAll();
  memo.copy();
  QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
}

void ResultsMemoTest::TabAlwaysLeavesAGap_data() {
  QTest::addColumn<QString>("name");
  // Measured with LogFont directly, since no log exists while the rows are built.
  const QFontMetricsF metrics(LogFont());
  // A name that ends less than a space's width before the first stop.
  QString near_stop;
  while (metrics.horizontalAdvance(near_stop + QLatin1Char('e')) < 80) near_stop += QLatin1Char('e');
  const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
  // The row is meaningful only if the room left before the stop is less than a space.
  QVERIFY(80 - metrics.horizontalAdvance(near_stop) < space);
  // A short name, a name just short of the stop, a Cyrillic name, and a name wider than the first
  // stop, which must move to a later stop.
  QTest::newRow("short name") << QStringLiteral("a.txt");
  QTest::newRow("ends just short of a stop") << near_stop;
  QTest::newRow("Cyrillic report") << QStringLiteral("отчёт за год.pdf");
  QTest::newRow("beyond the first stop") << QStringLiteral("годовой отчёт за прошлый год.pdf");
}

// Whatever the name's width, the size starts on a tab stop, at least a space's width after the
// name: the two never run together.
void ResultsMemoTest::TabAlwaysLeavesAGap() {
  QFETCH(QString, name);
  const QString line = name + QStringLiteral("\t1 048 577");
  Shown shown({line});
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  const QImage image = memo.viewport()->grab().toImage();
  const QColor base = memo.palette().color(QPalette::Base);
  const int height = LineHeight(memo);
  const QFontMetricsF metrics(memo.font());
  // name_end rounds the name's width up and gap rounds the space's width down, so neither check is
  // stricter than the font's measurements.
  const int name_end = kTextLeft + qCeil(metrics.horizontalAdvance(name));
  const int gap = qFloor(metrics.horizontalAdvance(QLatin1Char(' ')));
  // Ink before name_end - 2 shows the name is there, keeping the checks that follow from passing
  // on an empty row.
  QVERIFY2(InkInRow(image, 0, height, base, kTextLeft, name_end - 2) > 0, "the name is drawn");
  QCOMPARE(InkInRow(image, 0, height, base, name_end + 1, name_end + gap - 1), 0);
  // The scan moves right one pixel column at a time; the first column with ink is where the size
  // begins.
  int size_start = name_end + 1;
  while (size_start < image.width() && InkInRow(image, 0, height, base, size_start, size_start) == 0) {
    ++size_start;
  }
  QVERIFY(size_start < image.width());
  // The distance from the last stop, which lies at a multiple of 80 from the text's left edge; up
  // to 2 pixels allow for a glyph's side bearing. A start at 86 gives (86 - 4) % 80 = 2 and
  // passes; 87 fails.
  const int from_stop = (size_start - kTextLeft) % 80;
  QVERIFY2(from_stop <= 2, qPrintable(QStringLiteral("the size starts at %1").arg(size_start)));
  // For the name just short of 80, this forces the size onto the stop at 160 instead of right
  // after the name.
  QVERIFY(size_start - name_end >= gap);
}

void ResultsMemoTest::ShowsTheTooltip() {
  Shown shown;
  ResultsMemo& memo = *shown.memo;
  memo.setToolTip(QStringLiteral("Если хотите сохранить - кладите в карман"));
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  // A hint asked for over the text reaches the log through its viewport.
  const QPoint pos(30, 30);
  QHelpEvent help(QEvent::ToolTip, pos, memo.viewport()->mapToGlobal(pos));
  QApplication::sendEvent(memo.viewport(), &help);
  // The tooltip can appear after a delay, so the check polls.
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), memo.toolTip());
  // Hidden so that it does not linger into later tests.
  QToolTip::hideText();
}

// ---- size ----------------------------------------------------------------------------------

void ResultsMemoTest::MillionLinesPaint() {
  constexpr int kLines = 1'000'000;
  Shown shown(QStringList{});
  ResultsMemo& memo = *shown.memo;
  QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
  std::vector<std::string> batch;
  // 1,000,000 is an exact multiple of 5000, so the final batch is appended inside the loop and
  // none is left over.
  for (int i = 0; i < kLines; ++i) {
    batch.push_back("file" + std::to_string(i) + ".dat\t12,345");
    if (batch.size() == 5000) {
      memo.AppendLines(batch);
      batch.clear();
    }
  }
  QCOMPARE(memo.LineCount(), kLines);
  QScrollBar* bar = memo.verticalScrollBar();
  // The log followed the end through all 200 batches.
  QCOMPARE(bar->value(), bar->maximum());

  const QColor base = memo.palette().color(QPalette::Base);
  for (const int top : {bar->maximum(), kLines / 2, 0}) {
    bar->setValue(top);
    const QImage image = memo.viewport()->grab().toImage();
    QVERIFY(InkInRow(image, 0, LineHeight(memo), base) > 0);
  }
  memo.selectAll();
  // Painting with the whole text selected must still give an image.
  QVERIFY(!memo.viewport()->grab().isNull());
  const QString all = memo.selectedText();
  QVERIFY(all.startsWith(QStringLiteral("file0.dat\t12,345\nfile1.dat\t12,345\n")));
  QVERIFY(all.endsWith(QStringLiteral("\nfile999999.dat\t12,345")));
  // 999,999 newlines: the lines are joined with no trailing newline.
  QCOMPARE(all.count(QLatin1Char('\n')), kLines - 1);
}

void ResultsMemoTest::MillionLinesAreCompact() {
  // A log of a million 22-character lines keeps its text and four bytes a line resident, and
  // clear() gives the memory back.
  constexpr int kLines = 1'000'000;
  constexpr std::size_t kLineBytes = 22;
  // The log is never shown, so painting adds nothing to the measured memory.
  auto memo = std::make_unique<ResultsMemo>();
  std::vector<std::string> batch;
  batch.reserve(2000);
  // malloc_trim(0) asks glibc to return free heap memory to the system, so memory that earlier
  // tests freed does not distort the baseline.
  malloc_trim(0);
  const std::size_t before = ResidentBytes();
  QVERIFY(before > 0);
  char line[32];
  for (int i = 0; i < kLines; ++i) {
    // %09d pads every number to nine digits, so all lines have the same length.
    std::snprintf(line, sizeof line, "file%09d.dat\t12,345", i);
    batch.emplace_back(line);
    if (batch.size() == 2000) {
      memo->AppendLines(batch);
      batch.clear();
    }
  }
  QCOMPARE(memo->LineCount(), kLines);
  const std::size_t full = ResidentBytes();
  // The growth divided by the number of lines: a growth of 28,000,000 bytes gives 28.0 bytes a
  // line.
  const double per_line = static_cast<double>(full - before) / kLines;
  qInfo("resident per line: %.1f bytes (text %zu)", per_line, kLineBytes);
  QVERIFY2(per_line >= kLineBytes, qPrintable(QString::number(per_line)));
  // Allows the text, four bytes a line, and six bytes of slack.
  QVERIFY2(per_line <= kLineBytes + 4 + 6, qPrintable(QString::number(per_line)));

  memo->clear();
  QCOMPARE(memo->LineCount(), 0);
  QCOMPARE(memo->toPlainText(), QString());
  // What stays is small beside what the full log took.
  const std::size_t cleared = ResidentBytes();
  // At most 1/64 of the growth may stay: after a growth of 28 MB, up to about 437 KB.
  QVERIFY2(cleared < before + (full - before) / 64,
           qPrintable(QString::number(static_cast<double>(cleared) - static_cast<double>(before))));
}

// QTEST_MAIN creates the application and runs the slots; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ResultsMemoTest)
#include "results_memo_test.moc"
