/*
 * Paints the cached picture at its offset, clipped to the box, and emits Click on a left-button
 * release that lands inside it.
 */
#include "ui/picture_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace quorbin::ui {

PictureBox::PictureBox(Drawing draw, QPoint offset, QWidget* parent)
    : QWidget(parent), draw_(std::move(draw)), offset_(offset) {}

QPixmap PictureBox::Picture() const {
  const qreal ratio = devicePixelRatioF();
  // The picture is drawn again only when none is cached yet or the ratio has changed, for example
  // from 1.0 to 2.0.
  if (picture_.isNull() || picture_.devicePixelRatio() != ratio) picture_ = draw_(ratio);
  return picture_;
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.drawPixmap(offset_, Picture());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Click();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace quorbin::ui
