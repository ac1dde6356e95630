// The log's line store on its own: how text becomes lines, how each line is decoded, the text
// between two points, and the offsets a screen reader counts in.
#include "ui/log_line_store.h"

#include <QtTest>
#include <string>
#include <vector>

using quorbin::ui::LogLineStore;
using quorbin::ui::LogTextPoint;

Q_DECLARE_METATYPE(quorbin::ui::LogTextPoint)

namespace {

QStringList Lines(const LogLineStore& store) {
  QStringList lines;
  for (int line = 0; line < store.LineCount(); ++line) lines.append(store.LineText(line));
  return lines;
}

// `appended` given to AppendLines in one call, as the view gives a batch.
void AppendAll(LogLineStore& store, const QByteArrayList& appended) {
  std::vector<std::string> strings;
  for (const QByteArray& text : appended) strings.push_back(text.toStdString());
  store.AppendLines(strings);
}

// "ab", a Cyrillic word (two bytes a letter), an empty line, "xyz", a face beyond the Basic
// Multilingual Plane (one character, two UTF-16 units) followed by "x".
std::vector<std::string> Mixed() {
  return {"ab", "\xd0\xbf\xd1\x80", "", "xyz", "\xf0\x9f\x98\x80x"};
}

}  // namespace

class LogLineStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void SplitsIntoLines_data() {
    QTest::addColumn<QByteArrayList>("appended");  // AppendLines' strings
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one each") << QByteArrayList{"one", "two"} << QStringList{"one", "two"};
    QTest::newRow("a line break inside")
        << QByteArrayList{"one\ntwo", "three"} << QStringList{"one", "two", "three"};
    QTest::newRow("empty lines kept")
        << QByteArrayList{"", "a\n\nb", ""} << QStringList{"", "a", "", "b", ""};
    QTest::newRow("a break at the end") << QByteArrayList{"a\n"} << QStringList{"a", ""};
  }
  void SplitsIntoLines() {
    QFETCH(QByteArrayList, appended);
    QFETCH(QStringList, lines);
    LogLineStore store;
    AppendAll(store, appended);
    QCOMPARE(Lines(store), lines);
    QCOMPARE(store.PlainText(), lines.join('\n'));
    // The same text at once splits the same way.
    LogLineStore whole;
    const QByteArray joined = appended.join('\n');
    whole.AppendText(std::string_view(joined.constData(), static_cast<std::size_t>(joined.size())));
    QCOMPARE(Lines(whole), lines);
  }

  void DecodesEachLineOnItsOwn_data() {
    QTest::addColumn<QByteArrayList>("appended");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("UTF-8") << QByteArrayList{"\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0"}
                           << QStringList{QString::fromUtf8("Папка")};
    QTest::newRow("Latin-1 name") << QByteArrayList{"caf\xe9\tname"}
                                  << QStringList{QStringLiteral("caf\uFFFD\tname")};
    QTest::newRow("Windows-1251 name") << QByteArrayList{"\xcf\xe0"}
                                       << QStringList{QStringLiteral("\uFFFD\uFFFD")};
    // A character cut at the end of one line is not finished by the next line's bytes.
    QTest::newRow("no state across lines")
        << QByteArrayList{"a\xd0", "\x9f" "b"}
        << QStringList{QStringLiteral("a\uFFFD"), QStringLiteral("\uFFFDb")};
    QTest::newRow("byte-order mark kept")
        << QByteArrayList{"\xef\xbb\xbfname"} << QStringList{QStringLiteral("\uFEFFname")};
  }
  void DecodesEachLineOnItsOwn() {
    QFETCH(QByteArrayList, appended);
    QFETCH(QStringList, lines);
    LogLineStore store;
    AppendAll(store, appended);
    QCOMPARE(Lines(store), lines);
    QCOMPARE(store.PlainText(), lines.join('\n'));
    QCOMPARE(store.CharacterCount(), static_cast<int>(lines.join('\n').size()));
  }

  void TextBetween_data() {
    QTest::addColumn<LogTextPoint>("from");
    QTest::addColumn<LogTextPoint>("to");
    QTest::addColumn<QString>("text");
    QTest::newRow("within a line") << LogTextPoint{0, 0} << LogTextPoint{0, 2} << "ab";
    QTest::newRow("across lines, the empty one kept")
        << LogTextPoint{0, 1} << LogTextPoint{3, 2} << QString::fromUtf8("b\nпр\n\nxy");
    QTest::newRow("from the end of a line")
        << LogTextPoint{0, 2} << LogTextPoint{1, 1} << QString::fromUtf8("\nп");
    QTest::newRow("a column past the line's end ends it")
        << LogTextPoint{1, 0} << LogTextPoint{1, 99} << QString::fromUtf8("пр");
    QTest::newRow("a character of two units")
        << LogTextPoint{3, 3} << LogTextPoint{4, 2} << QString::fromUtf8("\n\xf0\x9f\x98\x80");
    QTest::newRow("the whole text")
        << LogTextPoint{0, 0} << LogTextPoint{4, 3}
        << QString::fromUtf8("ab\nпр\n\nxyz\n\xf0\x9f\x98\x80x");
    QTest::newRow("backwards is nothing") << LogTextPoint{1, 1} << LogTextPoint{0, 1} << "";
    QTest::newRow("an empty range is nothing") << LogTextPoint{3, 1} << LogTextPoint{3, 1} << "";
  }
  void TextBetween() {
    QFETCH(LogTextPoint, from);
    QFETCH(LogTextPoint, to);
    QFETCH(QString, text);
    LogLineStore store;
    store.AppendLines(Mixed());
    QCOMPARE(store.TextBetween(from, to), text);
  }

  // Every offset of the whole text, against the text itself: what a screen reader counts.
  void OffsetsMatchThePlainText() {
    LogLineStore store;
    store.AppendLines(Mixed());
    const QString plain = store.PlainText();
    QCOMPARE(store.CharacterCount(), static_cast<int>(plain.size()));
    const QStringList lines = plain.split('\n');
    int start = 0;
    for (int line = 0; line < lines.size(); ++line) {
      QCOMPARE(store.LineStart(line), start);
      QCOMPARE(store.LineLength(line), static_cast<int>(lines[line].size()));
      // Each of the line's offsets, the '\n' after it included, is in that line.
      for (int offset = start; offset <= start + lines[line].size(); ++offset) {
        QCOMPARE(store.LineAt(offset), line);
        const LogTextPoint point = store.PointOf(offset);
        QCOMPARE(point.line, line);
        QCOMPARE(point.column, offset - start);
        QCOMPARE(store.OffsetOf(point), offset);
      }
      start += static_cast<int>(lines[line].size()) + 1;
    }
    for (int from = 0; from <= plain.size(); ++from) {
      for (int to = from; to <= plain.size(); ++to) {
        QCOMPARE(store.TextRange(from, to), plain.mid(from, to - from));
      }
    }
    QCOMPARE(store.TextRange(-5, 1000), plain);  // clamped to the text
  }

  // Offsets measured before more lines came, or before the store was emptied, are not reused
  // for text they no longer describe.
  void OffsetsFollowAppendAndClear() {
    LogLineStore store;
    store.AppendLines({"first line", "second"});
    QCOMPARE(store.CharacterCount(), 17);
    store.AppendLines({"\xd1\x8f"});
    QCOMPARE(store.CharacterCount(), 19);
    QCOMPARE(store.LineStart(2), 18);
    QCOMPARE(store.TextRange(11, 19), QString::fromUtf8("second\nя"));
    store.Clear();
    QCOMPARE(store.LineCount(), 0);
    QCOMPARE(store.CharacterCount(), 0);
    QCOMPARE(store.PlainText(), QString());
    QCOMPARE(store.End(), LogTextPoint{});
    store.AppendLines({"ab"});
    QCOMPARE(store.CharacterCount(), 2);
    QCOMPARE(store.LineLength(0), 2);
    QCOMPARE(store.TextRange(0, 2), QStringLiteral("ab"));
    QCOMPARE(store.End(), (LogTextPoint{0, 2}));
  }
};

QTEST_MAIN(LogLineStoreTest)
#include "log_line_store_test.moc"
