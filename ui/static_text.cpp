#include "static_text.h"

#include <QMouseEvent>
#include <QPainter>

namespace quorbin::ui {

void StaticText::mousePressEvent(QMouseEvent* event) {
  emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
  QLabel::mousePressEvent(event);
}

PictureBox::PictureBox(Drawing draw, QPoint offset, QWidget* parent)
    : QWidget(parent), draw_(std::move(draw)), offset_(offset) {}

QPixmap PictureBox::Picture() const {
  const qreal ratio = devicePixelRatioF();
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
