// Image1: a picture drawn unscaled at a fixed offset in its frame, clipped to it; reports clicks.
// The picture is drawn for the device pixel ratio of the screen the box is on, and again when
// that changes (the window moved to another screen).
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <functional>

namespace quorbin::ui {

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
