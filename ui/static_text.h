// StaticText: a label box that reports mouse presses (the credit panel needs the button and the
// Shift, Ctrl and Alt state of each press).
#pragma once

#include <QLabel>

namespace quorbin::ui {

class StaticText : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);

 protected:
  // Also the second press of a double-click: QWidget hands a double-click on to it.
  void mousePressEvent(QMouseEvent* event) override;
};

// Image1: a picture drawn unscaled at a fixed offset in its frame, clipped to it; reports clicks.
class PictureBox : public QWidget {
  Q_OBJECT
 public:
  PictureBox(QPixmap picture, QPoint offset, QWidget* parent = nullptr);
  const QPixmap& Picture() const { return picture_; }
  QPoint Offset() const { return offset_; }

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;
  QPoint offset_;
};

}  // namespace quorbin::ui
