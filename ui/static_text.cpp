#include "static_text.h"

#include <QMouseEvent>
#include <QPainter>

namespace quorbin::ui {

void StaticText::mousePressEvent(QMouseEvent* event) {
  emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
  QLabel::mousePressEvent(event);
}

PictureBox::PictureBox(QPixmap picture, QPoint offset, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), offset_(offset) {}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.drawPixmap(offset_, picture_);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Click();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace quorbin::ui
