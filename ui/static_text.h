// StaticText: a label box that reports mouse presses (the credit panel needs the button and the
// Shift, Ctrl and Alt state of each press). A one-line readout may be set to shrink: a text wider
// than its box is then drawn in a smaller font, so a number is never cut off at the edges.
#pragma once

#include <QLabel>

namespace quorbin::ui {

class StaticText : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

  // On: a text wider than the box (less a small margin each side) is drawn smaller to fit.
  void SetShrinkToFit(bool on);
  // The pixel size the text is drawn at now (the font's own when it fits).
  int DrawnPixelSize() const;

 signals:
  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);

 protected:
  // Also the second press of a double-click: QWidget hands a double-click on to it.
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont FittingFont() const;

  bool shrink_to_fit_ = false;
};

}  // namespace quorbin::ui
