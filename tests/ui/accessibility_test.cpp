// What a screen reader gets from the window through Qt's accessibility interfaces, read in the
// process as the AT-SPI bridge reads them: the log as read-only text by offset, line and word,
// its caret and selection, its appends announced in batches; each readout named by its caption
// with its shown text; the progress bar's value; the window a frame without the hidden panel.
#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <vector>

#include "ui/lcd_readout.h"
#include "ui/main_form.h"
#include "ui/reader_events.h"
#include "ui/results_memo.h"
#include "ui/static_text.h"

using quorbin::ui::ResultsMemo;
using quorbin::ui::TextExcerpt;
using quorbin::ui::TMainForm;

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void LogIsReadOnlyMultiLineText();
  void LogReadsLikeQtText_data();
  void LogReadsLikeQtText();
  void LogWordsAndSentences_data();
  void LogWordsAndSentences();
  void LogCaretAndSelection();
  void AppendsAreAnnouncedInOneEvent();
  void ClearingIsAnnounced();
  void ReadoutsAreNamedByTheirCaptions_data();
  void ReadoutsAreNamedByTheirCaptions();
  void ProgressBarGivesItsValue();
  void WindowIsAFrameWithoutTheHiddenPanel();
};

namespace {

struct Heard {
  QAccessible::Event type;
  QObject* object;
  int position;  // text events: where
  QString text;  // inserted or removed
};
std::vector<Heard> heard;

void Listen(QAccessibleEvent* event) {
  Heard one{event->type(), event->object(), -1, {}};
  if (event->type() == QAccessible::TextInserted) {
    const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
    one.position = inserted->changePosition();
    one.text = inserted->textInserted();
  } else if (event->type() == QAccessible::TextRemoved) {
    const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
    one.position = removed->changePosition();
    one.text = removed->textRemoved();
  }
  heard.push_back(one);
}

std::vector<Heard> HeardOf(QObject* object, QAccessible::Event type) {
  std::vector<Heard> found;
  for (const Heard& one : heard) {
    if (one.object == object && one.type == type) found.push_back(one);
  }
  return found;
}

std::vector<std::string> Utf8(const QStringList& lines) {
  std::vector<std::string> out;
  for (const QString& line : lines) out.push_back(line.toStdString());
  return out;
}

// A log as a run writes it: directories, files with tabs and sizes, errors, an empty line, a
// long Cyrillic line, sentences, and the closing line.
const QStringList kRunLines = {
    QStringLiteral(">>>/media/disc"),
    QStringLiteral("a.txt\t1,024"),
    QStringLiteral("Read error, code=5"),
    QString(),
    QStringLiteral("Отчёт за год.pdf\t31,502"),
    QStringLiteral("First sentence. Second one! Third?"),
    QStringLiteral(">>>/media/disc/Папка с файлами"),
    QStringLiteral("b\t0"),
    QStringLiteral("Open error, code=13"),
    QStringLiteral("c d e\t12"),
    QStringLiteral("**** Готово ****"),
};

QAccessibleInterface* Of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Every text the interface and its descendants give: names, values, descriptions, text.
void CollectTexts(QAccessibleInterface* iface, QStringList& texts, int depth = 0) {
  if (iface == nullptr || depth > 20) return;
  for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
    texts.append(iface->text(kind));
  }
  if (QAccessibleTextInterface* text = iface->textInterface()) {
    texts.append(text->text(0, text->characterCount()));
  }
  for (int i = 0; i < iface->childCount(); ++i) CollectTexts(iface->child(i), texts, depth + 1);
}

}  // namespace

void AccessibilityTest::initTestCase() {
  // The offscreen platform has no bridge to a screen reader; this handler stands in for one.
  quorbin::ui::SetReaderWithoutBridge([](QAccessibleEvent& event) { Listen(&event); });
  // The window installs the descriptions when it is made; the log is also tried here alone.
  quorbin::ui::InstallAccessibility();
}

void AccessibilityTest::init() { heard.clear(); }

void AccessibilityTest::LogIsReadOnlyMultiLineText() {
  ResultsMemo memo;
  QAccessibleInterface* iface = Of(&memo);
  QVERIFY(iface != nullptr);
  QCOMPARE(iface->role(), QAccessible::EditableText);
  QVERIFY(iface->state().readOnly);
  QVERIFY(iface->state().multiLine);
  QVERIFY(iface->state().selectableText);
  QVERIFY(iface->textInterface() != nullptr);
  QVERIFY(iface->editableTextInterface() == nullptr);
}

void AccessibilityTest::LogReadsLikeQtText_data() {
  QTest::addColumn<int>("boundary");
  QTest::newRow("character") << int(QAccessible::CharBoundary);
  QTest::newRow("line") << int(QAccessible::LineBoundary);
  QTest::newRow("paragraph") << int(QAccessible::ParagraphBoundary);
  QTest::newRow("whole text") << int(QAccessible::NoBoundary);
}

// The log answers every question about characters and lines as Qt answers it for the same text
// held as one string, at every offset (the ends and beyond them included), although it looks
// only at the lines around the offset and counts offsets through its own index of lines.
void AccessibilityTest::LogReadsLikeQtText() {
  QFETCH(int, boundary);
  const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
  ResultsMemo memo;
  // Appended in two batches, so the index of lines is extended once it exists.
  memo.AppendLines(Utf8(kRunLines.mid(0, 4)));
  QAccessibleTextInterface* text = Of(&memo)->textInterface();
  QCOMPARE(text->characterCount(), static_cast<int>(kRunLines.mid(0, 4).join('\n').size()));
  memo.AppendLines(Utf8(kRunLines.mid(4)));

  const QString whole = kRunLines.join(QLatin1Char('\n'));
  // Qt's own reading of the whole text, as any text widget of Qt would answer.
  const TextExcerpt qt(whole);
  QCOMPARE(text->characterCount(), qt.characterCount());
  QCOMPARE(text->text(0, text->characterCount()), whole);
  QCOMPARE(text->text(5, 40), whole.mid(5, 35));

  for (int offset = -1; offset <= whole.size() + 1; ++offset) {
    using Ask =
        QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    const std::pair<const char*, Ask> questions[] = {
        {"before", &QAccessibleTextInterface::textBeforeOffset},
        {"at", &QAccessibleTextInterface::textAtOffset},
        {"after", &QAccessibleTextInterface::textAfterOffset},
    };
    for (const auto& [where, ask] : questions) {
      int start = -9;
      int end = -9;
      int expected_start = -9;
      int expected_end = -9;
      const QString got = (text->*ask)(offset, type, &start, &end);
      const QString expected = (qt.*ask)(offset, type, &expected_start, &expected_end);
      const QByteArray context = QByteArray(where) + " offset " + QByteArray::number(offset);
      QVERIFY2(got == expected, (context + ": " + got.toUtf8() + " | " + expected.toUtf8()).data());
      QVERIFY2(start == expected_start && end == expected_end, context.data());
    }
  }
}

void AccessibilityTest::LogWordsAndSentences_data() {
  QTest::addColumn<int>("boundary");
  QTest::addColumn<QString>("where");  // before, at, after
  QTest::addColumn<int>("offset");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("start");  // -1: nothing there
  // "Read error, code=5\n\nFirst one. Second!\n**** Готово ****"
  //  0    5    10   15    19  21         32      39    45
  const int word = QAccessible::WordBoundary;
  const int sentence = QAccessible::SentenceBoundary;
  QTest::newRow("word at") << word << "at" << 6 << "error" << 5;
  QTest::newRow("word before") << word << "before" << 6 << " " << 4;
  QTest::newRow("word after") << word << "after" << 6 << "," << 10;
  QTest::newRow("word at the start") << word << "at" << 0 << "Read" << 0;
  QTest::newRow("nothing before the start") << word << "before" << 2 << "" << -1;
  QTest::newRow("line break as a word") << word << "at" << 18 << "\n" << 18;
  QTest::newRow("word after a line break") << word << "after" << 19 << "First" << 20;
  QTest::newRow("word before, across lines") << word << "before" << 21 << "\n" << 19;
  QTest::newRow("Cyrillic word") << word << "at" << 45 << "Готово" << 44;
  QTest::newRow("word at the end") << word << "at" << 55 << "*" << 54;
  QTest::newRow("nothing after the end") << word << "after" << 55 << "" << -1;
  QTest::newRow("sentence at") << sentence << "at" << 22 << "First one. " << 20;
  QTest::newRow("sentence with its line break") << sentence << "at" << 33 << "Second!\n" << 31;
  QTest::newRow("sentence before") << sentence << "before" << 33 << "First one. " << 20;
  QTest::newRow("sentence after") << sentence << "after" << 33 << "**** Готово ****" << 39;
  QTest::newRow("first sentence") << sentence << "at" << 3 << "Read error, code=5\n" << 0;
}

// Words and sentences, crossing line breaks, at the ends, in Cyrillic.
void AccessibilityTest::LogWordsAndSentences() {
  QFETCH(int, boundary);
  QFETCH(QString, where);
  QFETCH(int, offset);
  QFETCH(QString, expected);
  QFETCH(int, start);
  ResultsMemo memo;
  const QStringList lines = {QStringLiteral("Read error, code=5"), QString(),
                             QStringLiteral("First one. Second!"),
                             QStringLiteral("**** Готово ****")};
  memo.AppendLines(Utf8(lines));
  QCOMPARE(memo.toPlainText().size(), 55);
  QAccessibleTextInterface* text = Of(&memo)->textInterface();
  const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
  int got_start = -9;
  int got_end = -9;
  QString got;
  if (where == QLatin1String("before"))
    got = text->textBeforeOffset(offset, type, &got_start, &got_end);
  if (where == QLatin1String("at")) got = text->textAtOffset(offset, type, &got_start, &got_end);
  if (where == QLatin1String("after"))
    got = text->textAfterOffset(offset, type, &got_start, &got_end);
  QCOMPARE(got, expected);
  QCOMPARE(got_start, start);
  QCOMPARE(got_end, start < 0 ? -1 : start + static_cast<int>(expected.size()));
  if (start >= 0) QCOMPARE(memo.toPlainText().mid(got_start, got_end - got_start), expected);
}

void AccessibilityTest::LogCaretAndSelection() {
  ResultsMemo memo;
  memo.AppendLines(Utf8(kRunLines));
  QAccessibleTextInterface* text = Of(&memo)->textInterface();
  const int count = text->characterCount();
  // After an append nothing is selected and the caret is at the end.
  QCOMPARE(text->selectionCount(), 0);
  QCOMPARE(text->cursorPosition(), count);

  memo.selectAll();
  QCOMPARE(text->selectionCount(), 1);
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  QCOMPARE(start, 0);
  QCOMPARE(end, count);
  QCOMPARE(text->cursorPosition(), count);

  // A reader selects the second and third lines: the log selects them, as Copy would take them.
  const QString whole = kRunLines.join(QLatin1Char('\n'));
  const int from = static_cast<int>(whole.indexOf(QStringLiteral("a.txt")));
  const int to = static_cast<int>(whole.indexOf(QStringLiteral("code=5")) + 6);
  heard.clear();
  text->setSelection(0, from, to);
  QCOMPARE(memo.selectedText(), QStringLiteral("a.txt\t1,024\nRead error, code=5"));
  text->selection(0, &start, &end);
  QCOMPARE(start, from);
  QCOMPARE(end, to);
  const auto selected = HeardOf(&memo, QAccessible::TextSelectionChanged);
  QCOMPARE(selected.size(), std::size_t{1});

  text->removeSelection(0);
  QCOMPARE(text->selectionCount(), 0);
  QVERIFY(!memo.hasSelectedText());
  text->setCursorPosition(3);
  QCOMPARE(text->cursorPosition(), 3);
  QCOMPARE(text->selectionCount(), 0);
}

// Lines come in many small appends during a run; a reader hears them as one insertion that,
// applied to the text it knew, gives the text the log holds.
void AccessibilityTest::AppendsAreAnnouncedInOneEvent() {
  ResultsMemo memo;
  memo.AppendLines(Utf8(kRunLines.mid(0, 2)));
  QTRY_COMPARE(HeardOf(&memo, QAccessible::TextInserted).size(), std::size_t{1});
  QString known = HeardOf(&memo, QAccessible::TextInserted)[0].text;
  QCOMPARE(known, kRunLines.mid(0, 2).join('\n'));
  heard.clear();

  for (const QString& line : kRunLines.mid(2)) memo.AppendLines(Utf8({line}));
  QVERIFY(HeardOf(&memo, QAccessible::TextInserted).empty());  // not one per line
  QTest::qWait(3 * ResultsMemo::kAnnounceMs);
  const auto inserted = HeardOf(&memo, QAccessible::TextInserted);
  QCOMPARE(inserted.size(), std::size_t{1});
  QCOMPARE(inserted[0].position, static_cast<int>(known.size()));
  known.insert(inserted[0].position, inserted[0].text);
  QCOMPARE(known, memo.toPlainText());
  QVERIFY(known.endsWith(QStringLiteral("\n**** Готово ****")));
}

void AccessibilityTest::ClearingIsAnnounced() {
  ResultsMemo memo;
  memo.AppendLines(Utf8(kRunLines));
  QTRY_COMPARE(HeardOf(&memo, QAccessible::TextInserted).size(), std::size_t{1});
  // Lines appended but not yet announced are no part of what is removed.
  memo.AppendLines(Utf8({QStringLiteral("never announced")}));
  memo.clear();
  const auto removed = HeardOf(&memo, QAccessible::TextRemoved);
  QCOMPARE(removed.size(), std::size_t{1});
  QCOMPARE(removed[0].position, 0);
  QCOMPARE(removed[0].text, kRunLines.join('\n'));
  QCOMPARE(Of(&memo)->textInterface()->characterCount(), 0);
  QTest::qWait(3 * ResultsMemo::kAnnounceMs);
  QCOMPARE(HeardOf(&memo, QAccessible::TextInserted).size(), std::size_t{1});
}

void AccessibilityTest::ReadoutsAreNamedByTheirCaptions_data() {
  QTest::addColumn<QString>("readout");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("value");
  QTest::newRow("elapsed time") << "LCD99"
                                << "Таймер:"
                                << "00:13";
  QTest::newRow("files") << "StaticText6"
                         << "Файлов:"
                         << "31,502";
  QTest::newRow("errors") << "StaticText7"
                          << "Ошибок:"
                          << "0";
  QTest::newRow("kilobytes") << "StaticText8"
                             << "Килобайт:"
                             << "1,234,567";
}

void AccessibilityTest::ReadoutsAreNamedByTheirCaptions() {
  QFETCH(QString, readout);
  QFETCH(QString, caption);
  QFETCH(QString, value);
  TMainForm::Options options;
  options.clock_ms = [] { return std::int64_t{13'400}; };
  TMainForm form(options);
  form.StaticText6->setText(QStringLiteral("31,502"));
  form.StaticText8->setText(QStringLiteral("1,234,567"));
  // One tick: the colon blinks off on the readout, but a reader hears the time.
  form.Timer1Timer();
  QCOMPARE(form.LCD99->Value(), QStringLiteral("00 13"));

  const std::pair<const char*, QWidget*> readouts[] = {{"LCD99", form.LCD99},
                                                       {"StaticText6", form.StaticText6},
                                                       {"StaticText7", form.StaticText7},
                                                       {"StaticText8", form.StaticText8}};
  QWidget* widget = nullptr;
  for (const auto& [name, control] : readouts) {
    if (readout == QLatin1String(name)) widget = control;
  }
  QVERIFY(widget != nullptr);
  QAccessibleInterface* iface = Of(widget);
  QCOMPARE(iface->role(), QAccessible::StaticText);
  QCOMPARE(iface->text(QAccessible::Name), caption);
  QCOMPARE(iface->text(QAccessible::Value), value);
  QAccessibleTextInterface* text = iface->textInterface();
  QVERIFY(text != nullptr);
  QCOMPARE(text->text(0, text->characterCount()), value);
  // Labelled by its caption, whose own name is the caption.
  const auto labels = iface->relations(QAccessible::Label);
  QCOMPARE(labels.size(), 1);
  QCOMPARE(labels[0].first->text(QAccessible::Name), caption);
  QCOMPARE(labels[0].first->role(), QAccessible::StaticText);
}

void AccessibilityTest::ProgressBarGivesItsValue() {
  TMainForm form;
  form.ProgressBar->setValue(45);
  QAccessibleInterface* iface = Of(form.ProgressBar);
  QCOMPARE(iface->role(), QAccessible::ProgressBar);
  QVERIFY(iface->valueInterface() != nullptr);
  QCOMPARE(iface->valueInterface()->currentValue().toInt(), 45);
  QCOMPARE(iface->valueInterface()->maximumValue().toInt(), 100);
}

void AccessibilityTest::WindowIsAFrameWithoutTheHiddenPanel() {
  TMainForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QAccessibleInterface* window = Of(&form);
  QCOMPARE(window->role(), QAccessible::Window);
  QCOMPARE(window->text(QAccessible::Name), form.windowTitle());

  QStringList texts;
  CollectTexts(window, texts);
  const QString saying = form.Memo1->document()->firstBlock().text();
  QVERIFY(!saying.isEmpty());
  for (const QString& text : texts) QVERIFY2(!text.contains(saying), qPrintable(text));
  QVERIFY(window->indexOfChild(Of(form.Memo1)) < 0);
  // The log's help text is there, and every listed child is one the window shows.
  QVERIFY(texts.contains(form.Memo->toPlainText()));
  for (int i = 0; i < window->childCount(); ++i) {
    QVERIFY(!window->child(i)->state().invisible);
    QCOMPARE(window->indexOfChild(window->child(i)), i);
  }
  // Read in order, each readout comes right after its caption.
  const std::pair<QWidget*, QWidget*> pairs[] = {{form.StaticText1, form.LCD99},
                                                 {form.StaticText2, form.StaticText6},
                                                 {form.StaticText3, form.StaticText7},
                                                 {form.StaticText4, form.StaticText8}};
  for (const auto& [caption, readout] : pairs) {
    const int at = window->indexOfChild(Of(caption));
    QVERIFY(at >= 0);
    QCOMPARE(window->indexOfChild(Of(readout)), at + 1);
  }
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
