// The elapsed-time readout, checked by looking at the pixels it paints at its window size,
// 79 x 21: five cells 13 px wide, 3 px apart, with a 1 px margin all round, each 19 px tall.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QtTest>

#include <array>
#include <cmath>

#include "ui/lcd_readout.h"

using quorbin::ui::Lcd99Readout;

namespace {

// The size fits five 13 px cells with 3 px gaps and a 1 px margin: 1 + 5 × 13 + 4 × 3 + 1 = 79
// wide, and 1 + 19 + 1 = 21 tall.
constexpr int kWidth = 79;
constexpr int kHeight = 21;
constexpr int kCellWidth = 13;
constexpr int kCellHeight = 19;
// Opaque pure green in ARGB, the lit colour; pixels are compared with it exactly.
constexpr QRgb kLime = 0xFF00FF00;

// Cell n starts at x = 1 + 16n; for example the colon's cell 2 covers x 33 to 45 and y 1 to 19.
QRect CellRect(int cell) { return QRect(1 + cell * (kCellWidth + 3), 1, kCellWidth, kCellHeight); }

// Where each segment may light pixels, relative to its cell. The areas do not overlap, so every
// lit pixel belongs to at most one of them.
struct Area {
  char name;  // 'a'..'g', or 'u' / 'l' for the upper and lower colon dot
  QRect rect;
  int min_lit;  // a lit segment shows at least this many pixels
};
// Rects are x, y, width, height within the 13 × 19 cell: a covers columns 1 to 11 of rows 0 and 1,
// g covers rows 8 to 10, and the dots sit in 5 × 5 squares above and below g.
const std::array<Area, 9> kAreas = {{
    {'a', QRect(1, 0, 11, 2), 8},
    {'b', QRect(11, 2, 2, 6), 5},
    {'c', QRect(11, 11, 2, 6), 5},
    {'d', QRect(1, 17, 11, 2), 8},
    {'e', QRect(0, 11, 2, 6), 5},
    {'f', QRect(0, 2, 2, 6), 5},
    {'g', QRect(1, 8, 11, 3), 8},
    {'u', QRect(4, 3, 5, 5), 1},
    {'l', QRect(4, 11, 5, 5), 1},
}};

// Segment a becomes bit 0 through g at bit 6, and ':' becomes bit 7; so "bc" gives 6, and
// "abcdefg" gives 127.
unsigned BitsOf(const QString& letters) {
  unsigned bits = 0;
  for (QChar letter : letters) {
    bits |= letter == u':' ? 1u << 7 : 1u << (letter.unicode() - u'a');
  }
  return bits;
}

// The widget is never shown; render paints it straight into an image pre-filled with magenta,
// which is neither lime nor any palette colour the checks accept.
QImage Render(const QString& value) {
  Lcd99Readout readout;
  readout.resize(kWidth, kHeight);
  readout.SetValue(value);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  image.fill(Qt::magenta);  // anything the readout leaves unpainted shows up
  readout.render(&image);
  return image;
}

// Exact equality, so a blended or antialiased pixel counts as unlit.
bool IsLime(const QImage& image, int x, int y) { return image.pixel(x, y) == kLime; }

}  // namespace

class LcdReadoutTest : public QObject {
  Q_OBJECT

 private slots:
  void SegmentsOfCharacters_data();
  void SegmentsOfCharacters();
  void LitPixelsSitInTheirCells_data();
  void LitPixelsSitInTheirCells();
  void ColonDotsAreCentredInTheirCell();
  void ALongerValueShowsEveryCharacterInTheSameSize_data();
  void ALongerValueShowsEveryCharacterInTheSameSize();
  void EverythingElseIsTheMenuColour_data();
  void EverythingElseIsTheMenuColour();
  void FollowsTheApplicationPalette();
  void RepaintsOnlyWhenTheValueChanges();
};

void LcdReadoutTest::SegmentsOfCharacters_data() {
  QTest::addColumn<QChar>("character");
  QTest::addColumn<QString>("segments");
  // This is the usual seven-segment map: 1 lights only the right-hand b and c, and 7 adds the top
  // bar a.
  const char* const digits[] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
  for (int digit = 0; digit < 10; ++digit) {
    QTest::addRow("digit %d", digit) << QChar(u'0' + digit) << QString::fromLatin1(digits[digit]);
  }
  QTest::newRow("minus") << QChar(u'-') << QStringLiteral("g");
  QTest::newRow("colon") << QChar(u':') << QStringLiteral(":");
  QTest::newRow("space") << QChar(u' ') << QString();
  QTest::newRow("full stop") << QChar(u'.') << QString();
  QTest::newRow("letter") << QChar(u'E') << QString();
  // These are digits in other scripts or in full-width form, and they must light nothing, just
  // like letters and punctuation.
  QTest::newRow("Arabic-Indic five") << QChar(0x0665) << QString();
  QTest::newRow("full-width eight") << QChar(0xFF18) << QString();
}

void LcdReadoutTest::SegmentsOfCharacters() {
  QFETCH(QChar, character);
  QFETCH(QString, segments);
  // The check compares against BitsOf's layout, so every segment of the character is checked in
  // one comparison.
  QCOMPARE(Lcd99Readout::SegmentsOf(character), BitsOf(segments));
}

void LcdReadoutTest::LitPixelsSitInTheirCells_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QStringList>("cells");  // the lit segments of each cell, ":" for the dots
  // Every row lists all five cells; a value shorter than five characters leaves the rest blank, as
  // the "7" row shows.
  QTest::newRow("time") << QStringLiteral("12:34")
                        << QStringList{"bc", "abdeg", ":", "abcdg", "bcfg"};
  QTest::newRow("separator blanked") << QStringLiteral("12 34")
                                     << QStringList{"bc", "abdeg", "", "abcdg", "bcfg"};
  QTest::newRow("not timed") << QStringLiteral("--:--") << QStringList{"g", "g", ":", "g", "g"};
  QTest::newRow("all segments") << QStringLiteral("88:88")
                                << QStringList{"abcdefg", "abcdefg", ":", "abcdefg", "abcdefg"};
  QTest::newRow("other digits") << QStringLiteral("90:56")
                                << QStringList{"abcdfg", "abcdef", ":", "acdfg", "acdefg"};
  QTest::newRow("seven") << QStringLiteral("07 07")
                         << QStringList{"abcdef", "abc", "", "abcdef", "abc"};
  QTest::newRow("blank") << QStringLiteral("     ") << QStringList{"", "", "", "", ""};
  // '.' and 'x' light nothing but still take their cells, so the '4' stays in the fifth.
  QTest::newRow("unknown characters") << QStringLiteral("1.:x4")
                                      << QStringList{"bc", "", ":", "", "bcfg"};
  QTest::newRow("short value") << QStringLiteral("7") << QStringList{"abc", "", "", "", ""};
}

void LcdReadoutTest::LitPixelsSitInTheirCells() {
  QFETCH(QString, value);
  QFETCH(QStringList, cells);
  const QImage image = Render(value);

  // Counts the lime pixels found inside cells, so they can be compared at the end with the count
  // over the whole image.
  int lit_in_cells = 0;
  for (int cell = 0; cell < Lcd99Readout::kDigitNum; ++cell) {
    const QRect bounds = CellRect(cell);
    QString expected = cells[cell];
    // A colon lights the two dots, whose areas are named u and l.
    if (expected == u":") expected = QStringLiteral("ul");
    std::array<int, kAreas.size()> lit_in_area{};
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
      for (int x = bounds.left(); x <= bounds.right(); ++x) {
        if (!IsLime(image, x, y)) continue;
        ++lit_in_cells;
        // Coordinates relative to the cell let the one table of areas serve every cell.
        const QPoint at(x - bounds.left(), y - bounds.top());
        bool placed = false;
        // A lit pixel must fall in an area of an expected segment; a pixel in no area, or in an
        // unexpected segment's area, leaves placed false and fails.
        for (std::size_t i = 0; i < kAreas.size(); ++i) {
          if (kAreas[i].rect.contains(at) && expected.contains(QChar(kAreas[i].name))) {
            ++lit_in_area[i];
            placed = true;
          }
        }
        QVERIFY2(placed, qPrintable(QStringLiteral("cell %1 lights (%2, %3), outside %4")
                                        .arg(cell)
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(expected.isEmpty() ? "nothing" : expected)));
      }
    }
    // Each expected segment must show at least its minimum: 8 pixels for a bar across, 5 for an
    // upright bar and 1 for a dot, so a segment that should be lit but is dark also fails.
    for (std::size_t i = 0; i < kAreas.size(); ++i) {
      if (!expected.contains(QChar(kAreas[i].name))) continue;
      QVERIFY2(lit_in_area[i] >= kAreas[i].min_lit,
               qPrintable(QStringLiteral("cell %1, %2: %3 lit pixels")
                              .arg(cell)
                              .arg(kAreas[i].name)
                              .arg(lit_in_area[i])));
    }
  }

  int lit_anywhere = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) lit_anywhere += IsLime(image, x, y) ? 1 : 0;
  }
  QCOMPARE(lit_anywhere, lit_in_cells);  // nothing lit in the margin or between cells
}

void LcdReadoutTest::ColonDotsAreCentredInTheirCell() {
  const QImage image = Render(QStringLiteral("12:34"));
  const QRect middle = CellRect(2);
  int count[2] = {0, 0};
  double sum_x[2] = {0, 0};
  double sum_y[2] = {0, 0};
  for (int y = middle.top(); y <= middle.bottom(); ++y) {
    for (int x = middle.left(); x <= middle.right(); ++x) {
      if (!IsLime(image, x, y)) continue;
      // Rows whose cell-relative y is below 9 (19 / 2) belong to the upper dot, and the rest to
      // the lower dot.
      const int dot = y - middle.top() < kCellHeight / 2 ? 0 : 1;
      ++count[dot];
      sum_x[dot] += x - middle.left();
      sum_y[dot] += y - middle.top();
    }
  }
  QVERIFY(count[0] > 0);
  QCOMPARE(count[0], count[1]);  // two equal dots
  // The centre pixel of a cell is (6, 9), from (13 − 1) / 2 and (19 − 1) / 2.
  const double centre_x = (kCellWidth - 1) / 2.0;
  const double centre_y = (kCellHeight - 1) / 2.0;
  for (int dot = 0; dot < 2; ++dot) {
    QVERIFY2(std::abs(sum_x[dot] / count[dot] - centre_x) <= 0.5, "dot off the middle column");
  }
  const double upper = sum_y[0] / count[0];
  const double lower = sum_y[1] / count[1];
  QVERIFY2(std::abs((upper + lower) / 2 - centre_y) <= 0.5, "dots not centred on the middle row");
  // The dots' mean rows must be at least 19 / 3 ≈ 6.3 px apart.
  QVERIFY2(lower - upper >= kCellHeight / 3.0, "dots too close together");
}

void LcdReadoutTest::ALongerValueShowsEveryCharacterInTheSameSize_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QList<int>>("widths");  // of each character's lit columns, left to right
  // A "1" lights one column of segments, a ":" its dots, an "8" or a "0" its whole cell.
  QTest::newRow("five") << QStringLiteral("18:81") << QList<int>{1, 13, 2, 13, 1};
  // An 8 or a 0 fills its cell's width, so these rows show the cell width for each length: 13 px
  // for five characters, 10 for six and 8 for seven.
  QTest::newRow("six") << QStringLiteral("100:01") << QList<int>{1, 10, 10, 2, 10, 1};
  QTest::newRow("seven") << QStringLiteral("1888:81") << QList<int>{1, 8, 8, 8, 2, 8, 1};
}

// Past 99 minutes the time has more characters than cells: every one of them shows, each in a
// cell of its own, within the readout's size.
void LcdReadoutTest::ALongerValueShowsEveryCharacterInTheSameSize() {
  QFETCH(QString, value);
  QFETCH(QList<int>, widths);
  Lcd99Readout readout;
  // The hint is read on a fresh readout with no value set.
  QCOMPARE(readout.sizeHint(), QSize(kWidth, kHeight));
  const QImage image = Render(value);

  // Within a cell, a segment's end leaves one unlit column before the corner; between cells
  // there are at least three.
  QList<int> runs;
  // Columns are joined into runs while the gap is one unlit column (x − last = 2), and a gap of
  // two or more (x − last > 2) closes the run; for example, lit columns 1 and 3 share a run, but 1
  // and 4 do not.
  int first = -1, last = -1;
  for (int x = 0; x < kWidth; ++x) {
    bool lit = false;
    for (int y = 0; y < kHeight && !lit; ++y) lit = IsLime(image, x, y);
    if (!lit) continue;
    QVERIFY2(x >= 1 && x < kWidth - 1, "lit in the margin");
    if (first >= 0 && x - last > 2) {
      runs.append(last - first + 1);
      first = -1;
    }
    if (first < 0) first = x;
    last = x;
  }
  // The last run has no gap after it to close it, so it is added here.
  if (first >= 0) runs.append(last - first + 1);
  QCOMPARE(runs, widths);
}

void LcdReadoutTest::EverythingElseIsTheMenuColour_data() {
  QTest::addColumn<QString>("value");
  QTest::newRow("all segments") << QStringLiteral("88:88");
  QTest::newRow("few segments") << QStringLiteral("--:--");
  QTest::newRow("blank") << QStringLiteral("     ");
}

void LcdReadoutTest::EverythingElseIsTheMenuColour() {
  QFETCH(QString, value);
  // The unlit colour is the palette's Window colour, and it covers both the margins and the
  // segments that are off.
  const QColor menu = QApplication::palette().color(QPalette::Window);
  Lcd99Readout readout;
  QCOMPARE(readout.OffColor(), menu);
  QCOMPARE(readout.OnColor(), QColor(kLime));

  const QImage image = Render(value);
  int unlit = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (IsLime(image, x, y)) continue;
      ++unlit;
      QVERIFY2(image.pixel(x, y) == menu.rgb(),
               qPrintable(QStringLiteral("(%1, %2) is %3")
                              .arg(x)
                              .arg(y)
                              .arg(QColor(image.pixel(x, y)).name())));
    }
  }
  // Of the 1659 pixels, more than 829 must be unlit, so an image that is nearly all lime cannot
  // pass.
  QVERIFY(unlit > kWidth * kHeight / 2);
}

void LcdReadoutTest::FollowsTheApplicationPalette() {
  const QPalette original = QApplication::palette();
  Lcd99Readout readout;
  readout.resize(kWidth, kHeight);
  readout.SetValue(QStringLiteral("--:--"));

  QPalette dusk = original;
  const QColor slate(0x30, 0x40, 0x50);
  dusk.setColor(QPalette::Window, slate);
  QApplication::setPalette(dusk);
  // Lets any posted palette-change events reach the readout before its colour is read and it is
  // rendered.
  QCoreApplication::processEvents();
  const QColor followed = readout.OffColor();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  readout.render(&image);
  // The original palette comes back before any check, so a failing QCOMPARE, which leaves the slot
  // at once, cannot pass the changed palette on to later tests.
  QApplication::setPalette(original);

  QCOMPARE(followed, slate);
  // (0, 0) is in the margin, which must take the new colour as well as the unlit segments.
  QCOMPARE(QColor(image.pixel(0, 0)), slate);
  QCOMPARE(QColor(image.pixel(CellRect(0).left() + 6, CellRect(0).top() + 1)), slate);  // a, unlit
  QCOMPARE(image.pixel(CellRect(0).left() + 6, CellRect(0).top() + 9), kLime);          // g, lit
}

void LcdReadoutTest::RepaintsOnlyWhenTheValueChanges() {
  // Counts paint events and returns false, so each event still reaches the readout and painting
  // goes on as usual.
  class PaintCounter : public QObject {
   public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  };
  Lcd99Readout readout;
  readout.resize(kWidth, kHeight);
  readout.SetValue(QStringLiteral("12:34"));
  readout.show();
  QVERIFY(QTest::qWaitForWindowExposed(&readout));
  PaintCounter counter;
  readout.installEventFilter(&counter);
  // The paint caused by showing is allowed to finish before the count is reset, so only paints
  // caused by SetValue are counted.
  QTest::qWait(50);
  counter.paints = 0;

  // Setting the value the readout already holds must not schedule a paint, and 100 ms gives any
  // queued update time to show up.
  readout.SetValue(QStringLiteral("12:34"));
  QTest::qWait(100);
  QCOMPARE(counter.paints, 0);

  // Blanking the colon is a real change, so a paint must follow; QTRY polls for it instead of
  // waiting a fixed time.
  readout.SetValue(QStringLiteral("12 34"));
  QTRY_VERIFY(counter.paints > 0);
  QCOMPARE(readout.Value(), QStringLiteral("12 34"));
}

// A full QApplication, not the GUI-less entry point, since the readout is a widget and follows the
// application palette.
QTEST_MAIN(LcdReadoutTest)
#include "lcd_readout_test.moc"
