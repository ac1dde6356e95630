#include "ui/static_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace quorbin::ui {

namespace {
constexpr int kFitMargin = 2;  // pixels kept free each side, so a number never touches its label
}  // namespace

void StaticText::SetShrinkToFit(bool on) {
  shrink_to_fit_ = on;
  update();
}

QFont StaticText::FittingFont() const {
  QFont fitted = font();
  const qreal room = contentsRect().width() - 2 * kFitMargin;
  if (!shrink_to_fit_ || room <= 0 || fitted.pixelSize() <= 0) return fitted;
  const qreal wide = QFontMetricsF(fitted).horizontalAdvance(text());
  if (wide <= room) return fitted;
  // Widths do not scale exactly with the size (hinting), so step down until it fits.
  int size = std::max(1, static_cast<int>(fitted.pixelSize() * room / wide));
  for (;; --size) {
    fitted.setPixelSize(size);
    if (size == 1 || QFontMetricsF(fitted).horizontalAdvance(text()) <= room) return fitted;
  }
}

int StaticText::DrawnPixelSize() const { return FittingFont().pixelSize(); }

void StaticText::paintEvent(QPaintEvent* event) {
  const QFont fitted = FittingFont();
  if (fitted == font()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  painter.setFont(fitted);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void StaticText::mousePressEvent(QMouseEvent* event) {
  emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
  QLabel::mousePressEvent(event);
}

}  // namespace quorbin::ui
