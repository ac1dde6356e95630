// StaticText: a label box that reports mouse presses (the credit panel needs the button and the
// Shift, Ctrl and Alt state of each press). A one-line readout may be set to shrink: a text wider
// than its box is then drawn in a smaller font, so a number is never cut off at the edges.
#pragma once

#include <QLabel>
#include <functional>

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

// Image1: a picture drawn unscaled at a fixed offset in its frame, clipped to it; reports clicks.
// The picture is drawn for the device pixel ratio of the screen the box is on, and again when
// that changes (the window moved to another screen).
class PictureBox : public QWidget {
  Q_OBJECT
 public:
  // Draws the picture at a device pixel ratio.
  using Drawing = std::function<QPixmap(qreal device_pixel_ratio)>;
  PictureBox(Drawing draw, QPoint offset, QWidget* parent = nullptr);
  // The picture as it is painted now, at the box's device pixel ratio.
  QPixmap Picture() const;
  QPoint Offset() const { return offset_; }

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Drawing draw_;
  mutable QPixmap picture_;  // the last drawing, kept while the ratio stays the same
  QPoint offset_;
};

}  // namespace quorbin::ui
