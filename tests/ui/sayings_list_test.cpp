// The sayings as the program carries them: the resource ":/sayings.txt" and the hidden list
// (Memo1) it fills. Their number, lengths, fixed rows, order and the Latin look-alike letters.
#include <QFile>
#include <QPlainTextEdit>
#include <QSet>
#include <QStringDecoder>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "ui/main_form.h"

using quorbin::ui::TMainForm;

class SayingsListTest : public QObject {
  Q_OBJECT

 private slots:
  void ResourceIsTheHiddenList();
  void LengthsAndTheirExtremes();
  void FixedRows_data();
  void FixedRows();
  void LookAlikeRule_data();
  void LookAlikeRule();
  void LookAlikeCount();
  void MixedWordsMixOnlyLookAlikes();
  void OrderAndLanguage();
  void NoSayingTwice();
};

namespace {

constexpr int kCount = 303;
constexpr int kLongest = 79;
constexpr int kLongestAt = 141;
constexpr int kShortest = 14;
constexpr int kShortestAt = 129;
constexpr int kWithLookAlikes = 216;

// A form's hidden list, one saying per block.
QStringList MemoLines(const TMainForm& form) {
  QStringList lines;
  const QTextDocument* document = form.Memo1->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    lines << block.text();
  }
  return lines;
}

// Length in characters (code points), not in UTF-16 units or bytes.
int Characters(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

bool IsCyrillic(QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; }
bool IsLatin(QChar c) { return c.script() == QChar::Script_Latin && c.isLetter(); }
// The Latin letters that pass for Cyrillic ones: р у е а с о Н.
constexpr QStringView kLookAlikes = u"pyeacoH";
constexpr QStringView kTheirCyrillic = u"руеасоН";
bool IsLookAlike(QChar c) { return kLookAlikes.contains(c); }
QChar AsCyrillic(QChar c) {
  const auto at = kLookAlikes.indexOf(c);
  return at < 0 ? c : kTheirCyrillic[at];
}

// Words are the maximal runs of letters; digits, spaces and punctuation split them.
QStringList Words(const QString& line) {
  QStringList words;
  QString word;
  for (QChar c : line) {
    if (c.isLetter()) {
      word += c;
    } else if (!word.isEmpty()) {
      words << word;
      word.clear();
    }
  }
  if (!word.isEmpty()) words << word;
  return words;
}

bool IsMixed(const QString& word) {
  return std::any_of(word.begin(), word.end(), IsCyrillic) &&
         std::any_of(word.begin(), word.end(), IsLatin);
}

// The look-alike letters in the words that have Cyrillic letters too.
int LookAlikeLetters(const QString& line) {
  int count = 0;
  for (const QString& word : Words(line)) {
    if (std::any_of(word.begin(), word.end(), IsCyrillic)) {
      count += static_cast<int>(std::count_if(word.begin(), word.end(), IsLookAlike));
    }
  }
  return count;
}

// A line counts when one of its words has Cyrillic letters and at least one Latin look-alike:
// a Cyrillic word spelt partly in Latin. English words, having no Cyrillic letter, never count.
bool HasLookAlike(const QString& line) { return LookAlikeLetters(line) > 0; }

// A one-letter Russian word (а, с, у, о) spelt with its Latin look-alike; the copyright sign
// "(c)" is no such word.
bool HasLoneLookAlike(QString line) {
  line.replace(QStringLiteral("(c)"), QStringLiteral("()"));
  const QStringList words = Words(line);
  return std::any_of(words.begin(), words.end(),
                     [](const QString& word) { return word.size() == 1 && IsLookAlike(word[0]); });
}

}  // namespace

void SayingsListTest::ResourceIsTheHiddenList() {
  TMainForm form;  // registers the library's resources
  QFile file(QStringLiteral(":/sayings.txt"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QVERIFY(bytes.endsWith('\n'));
  QVERIFY(!bytes.contains('\r'));
  QVERIFY(!bytes.contains('\t'));
  QVERIFY(!bytes.contains("\n\n"));
  QVERIFY(!bytes.startsWith('\n'));
  QStringDecoder utf8(QStringConverter::Utf8);
  const QString text = utf8(bytes);
  QVERIFY2(!utf8.hasError(), "not valid UTF-8");

  QStringList lines = text.split(QLatin1Char('\n'));
  lines.removeLast();  // after the final newline
  QCOMPARE(lines.size(), kCount);
  for (int i = 0; i < lines.size(); ++i) {
    QVERIFY2(lines[i] == lines[i].trimmed(), qPrintable(QStringLiteral("row %1: spaces at an end").arg(i)));
  }
  // The window shows what the resource holds, row for row.
  QCOMPARE(MemoLines(form), lines);
}

void SayingsListTest::LengthsAndTheirExtremes() {
  TMainForm form;
  const QStringList lines = MemoLines(form);
  QCOMPARE(lines.size(), kCount);
  QList<int> longest;
  QList<int> shortest;
  for (int i = 0; i < lines.size(); ++i) {
    const int length = Characters(lines[i]);
    QVERIFY2(length >= kShortest && length <= kLongest,
             qPrintable(QStringLiteral("row %1 has %2 characters").arg(i).arg(length)));
    if (length == kLongest) longest << i;
    if (length == kShortest) shortest << i;
  }
  QCOMPARE(longest, QList<int>{kLongestAt});
  QCOMPARE(shortest, QList<int>{kShortestAt});
}

void SayingsListTest::FixedRows_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("look_alikes");  // Latin letters inside the row's Russian words
  QTest::newRow("first") << 0 << QStringLiteral("- Любимая! Таких как ты не было, нет и не надо!") << 0;
  QTest::newRow("perpetual motion") << 8 << QStringLiteral("... Вечный двигатель. Гаpантия 12 месяцев.") << 1;
  QTest::newRow("English") << 14 << QStringLiteral("Programmer: machine for converting coffee to software") << 0;
  QTest::newRow("mat") << 99 << QStringLiteral("Ковpик выполнил некоppектную опеpацию и будет свеpнут") << 5;
  QTest::newRow("shortest") << 129 << QStringLiteral("Маpтышкин тpуп") << 2;
  QTest::newRow("loop") << 138 << QStringLiteral("Мои пpогpаммы не зацикливаются... не зацикливаются...") << 2;
  QTest::newRow("last") << 302 << QStringLiteral("Яйца ломаного не стоит.") << 0;
}

void SayingsListTest::FixedRows() {
  QFETCH(int, index);
  QFETCH(QString, text);
  QFETCH(int, look_alikes);
  // The expected text keeps its Latin letters (an editor could "correct" them to Cyrillic).
  QCOMPARE(LookAlikeLetters(text), look_alikes);
  TMainForm form;
  const QStringList lines = MemoLines(form);
  QCOMPARE(lines.size(), kCount);
  QCOMPARE(lines[index], text);
  QCOMPARE(HasLookAlike(lines[index]), look_alikes > 0);
}

void SayingsListTest::LookAlikeRule_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("counts");
  QTest::newRow("Latin p in a word") << QStringLiteral("Гаpантия") << true;
  QTest::newRow("Latin y") << QStringLiteral("не бyдет") << true;
  QTest::newRow("Latin H first") << QStringLiteral("Hет") << true;
  QTest::newRow("Latin c last") << QStringLiteral("и ваc") << true;
  QTest::newRow("Latin o between") << QStringLiteral("ошибкo-то") << true;
  QTest::newRow("all Cyrillic") << QStringLiteral("Яйца ломаного не стоит.") << false;
  QTest::newRow("English only") << QStringLiteral("machine for converting coffee") << false;
  QTest::newRow("English word beside Russian") << QStringLiteral("нажми Enter, а потом Reset") << false;
  QTest::newRow("hyphen splits") << QStringLiteral("DOS-овский") << false;
  QTest::newRow("other Latin letter") << QStringLiteral("виxрь") << false;
  QTest::newRow("capital P is no look-alike") << QStringLiteral("Pабота") << false;
  QTest::newRow("lone Latin a is a word of its own") << QStringLiteral("ты a я") << false;
}

void SayingsListTest::LookAlikeRule() {
  QFETCH(QString, line);
  QFETCH(bool, counts);
  QCOMPARE(HasLookAlike(line), counts);
}

void SayingsListTest::LookAlikeCount() {
  TMainForm form;
  const QStringList lines = MemoLines(form);
  QCOMPARE(lines.size(), kCount);
  const auto count = std::count_if(lines.begin(), lines.end(), HasLookAlike);
  QCOMPARE(static_cast<int>(count), kWithLookAlikes);
}

void SayingsListTest::MixedWordsMixOnlyLookAlikes() {
  // A word that mixes scripts does so only with the look-alikes: no stray Latin x, K, B...
  // And a row the count leaves out has no look-alike of its own either (a Latin "a" for the
  // conjunction "а" is a word of one letter, which the count does not see).
  TMainForm form;
  const QStringList lines = MemoLines(form);
  for (int i = 0; i < lines.size(); ++i) {
    QVERIFY2(HasLookAlike(lines[i]) || !HasLoneLookAlike(lines[i]),
             qPrintable(QStringLiteral("row %1: a lone look-alike").arg(i)));
    for (const QString& word : Words(lines[i])) {
      if (!IsMixed(word)) continue;
      for (QChar c : word) {
        QVERIFY2(!IsLatin(c) || IsLookAlike(c),
                 qPrintable(QStringLiteral("row %1, word %2, letter %3").arg(i).arg(word).arg(c)));
      }
    }
  }
}

void SayingsListTest::OrderAndLanguage() {
  TMainForm form;
  const QStringList lines = MemoLines(form);
  QCOMPARE(lines.size(), kCount);
  auto where = [&](int i) { return qPrintable(QStringLiteral("row %1: %2").arg(i).arg(lines[i])); };
  for (int i = 0; i < 13; ++i) QVERIFY2(!lines[i].front().isLetter(), where(i));
  for (int i = 13; i < 16; ++i) {
    QVERIFY2(IsLatin(lines[i].front()), where(i));
  }
  // All Russian but one: every other row has Cyrillic letters.
  for (int i = 0; i < kCount; ++i) {
    const bool cyrillic = std::any_of(lines[i].begin(), lines[i].end(), IsCyrillic);
    QVERIFY2(cyrillic == (i != 14), where(i));
  }
  // From row 16 on, by first letter from А to Я (a look-alike read as the letter it stands for).
  QChar previous = u'А';
  for (int i = 16; i < kCount; ++i) {
    const QChar first = AsCyrillic(lines[i].front());
    QVERIFY2(first >= u'А' && first <= u'Я', where(i));
    QVERIFY2(first >= previous, where(i));
    previous = first;
  }
}

void SayingsListTest::NoSayingTwice() {
  TMainForm form;
  const QStringList lines = MemoLines(form);
  QSet<QString> seen;
  for (int i = 0; i < lines.size(); ++i) {
    QVERIFY2(!seen.contains(lines[i]), qPrintable(QStringLiteral("row %1 again").arg(i)));
    seen.insert(lines[i]);
  }
}

QTEST_MAIN(SayingsListTest)
#include "sayings_list_test.moc"
