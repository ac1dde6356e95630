#include "ui/lcd_readout.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QRect>

#include <algorithm>

namespace quorbin::ui {

namespace {

// Segment bits, as in SegmentsOf.
enum Segment : unsigned {
  kA = 1u << 0,
  kB = 1u << 1,
  kC = 1u << 2,
  kD = 1u << 3,
  kE = 1u << 4,
  kF = 1u << 5,
  kG = 1u << 6,
  kColon = 1u << 7,
};

// Empty pixels between a segment's end and the corner of its cell (or the middle row).
constexpr int kSegmentGap = 2;
// Free pixels around the row of cells.
constexpr int kMargin = 1;
// Each colon dot is a square this many pixels wide.
constexpr int kDotSize = 2;
// Below this a cell has no room for its segments; nothing is drawn.
constexpr int kMinCellWidth = 2 * kSegmentGap + 1;
constexpr int kMinCellHeight = 4 * kSegmentGap + 3;

QColor MenuColor() { return QApplication::palette().color(QPalette::Window); }

// The rectangles of one cell's segments and colon dots, the cell's top left at (0, 0).
struct CellShape {
  QRect segments[7];  // a..g
  QRect dots[2];      // upper, lower
};

CellShape ShapeOfCell(int width, int height) {
  const int t = Lcd99Readout::kSegmentSize;
  const int right = width - t;          // column of b and c
  const int bottom = height - t;        // row of d
  const int middle = (height - t) / 2;  // row of g
  const int across = width - 2 * kSegmentGap;
  const int upper = middle - 2 * kSegmentGap + t;  // length of b and f
  const int lower = bottom - middle - 2 * kSegmentGap + t;  // length of c and e

  CellShape shape;
  shape.segments[0] = QRect(kSegmentGap, 0, across, t);                         // a
  shape.segments[1] = QRect(right, kSegmentGap, t, upper);                      // b
  shape.segments[2] = QRect(right, middle + kSegmentGap, t, lower);             // c
  shape.segments[3] = QRect(kSegmentGap, bottom, across, t);                    // d
  shape.segments[4] = QRect(0, middle + kSegmentGap, t, lower);                 // e
  shape.segments[5] = QRect(0, kSegmentGap, t, upper);                          // f
  shape.segments[6] = QRect(kSegmentGap, middle, across, t);                    // g
  // The dots sit in the middle column, one centred in each half of the cell.
  const int dot_x = (width - kDotSize) / 2;
  shape.dots[0] = QRect(dot_x, (middle + t - kDotSize) / 2, kDotSize, kDotSize);
  shape.dots[1] =
      QRect(dot_x, middle + (bottom - middle + t - kDotSize) / 2, kDotSize, kDotSize);
  return shape;
}

}  // namespace

Lcd99Readout::Lcd99Readout(QWidget* parent)
    : QWidget(parent), on_color_(0x00, 0xFF, 0x00), off_color_(MenuColor()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize Lcd99Readout::sizeHint() const { return QSize(79, 21); }

void Lcd99Readout::SetValue(const QString& value, const QString& spoken) {
  spoken_ = spoken;
  if (value == value_) return;
  value_ = value;
  update();
}

unsigned Lcd99Readout::SegmentsOf(QChar character) {
  switch (character.unicode()) {
    case u'0': return kA | kB | kC | kD | kE | kF;
    case u'1': return kB | kC;
    case u'2': return kA | kB | kD | kE | kG;
    case u'3': return kA | kB | kC | kD | kG;
    case u'4': return kB | kC | kF | kG;
    case u'5': return kA | kC | kD | kF | kG;
    case u'6': return kA | kC | kD | kE | kF | kG;
    case u'7': return kA | kB | kC;
    case u'8': return kA | kB | kC | kD | kE | kF | kG;
    case u'9': return kA | kB | kC | kD | kF | kG;
    case u'-': return kG;
    case u':': return kColon;
    default: return 0;  // the space, and anything the readout has no picture for
  }
}

void Lcd99Readout::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), off_color_);

  // A run past 99 minutes has more characters than cells: they share the same width, narrower.
  const int cells = std::max(kDigitNum, static_cast<int>(value_.size()));
  const int cell_width = (width() - 2 * kMargin - (cells - 1) * kDigitSpacing) / cells;
  const int cell_height = height() - 2 * kMargin;
  if (cell_width < kMinCellWidth || cell_height < kMinCellHeight) return;

  // The row of cells is centred; at 79 x 21 it fills the widget but for the margin.
  const int row_width = cells * cell_width + (cells - 1) * kDigitSpacing;
  const int left = (width() - row_width) / 2;
  const int top = (height() - cell_height) / 2;
  const CellShape shape = ShapeOfCell(cell_width, cell_height);

  for (int cell = 0; cell < cells; ++cell) {
    const unsigned lit = cell < value_.size() ? SegmentsOf(value_.at(cell)) : 0u;
    const QPoint origin(left + cell * (cell_width + kDigitSpacing), top);
    // Unlit segments are drawn too, in the background colour: they stay invisible by design.
    for (int segment = 0; segment < 7; ++segment) {
      painter.fillRect(shape.segments[segment].translated(origin),
                       (lit & (1u << segment)) != 0 ? on_color_ : off_color_);
    }
    if ((lit & kColon) != 0) {
      for (const QRect& dot : shape.dots) painter.fillRect(dot.translated(origin), on_color_);
    }
  }
}

void Lcd99Readout::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange ||
      event->type() == QEvent::PaletteChange) {
    const QColor menu = MenuColor();
    if (menu != off_color_) {
      off_color_ = menu;
      update();
    }
  }
  QWidget::changeEvent(event);
}

}  // namespace quorbin::ui
