// LCD99: the seven-segment readout of the elapsed time. Five character cells; each character of
// its value takes one cell, ":" included. Lit segments bright green; unlit segments and the
// background in the menu colour, so only lit segments show. Shows digits, "-", ":" and the space;
// any other character lights nothing. A value shorter than five characters leaves the cells on
// its right blank; a longer one (a run of 100 minutes or more) gets one narrower cell per
// character in the same width, so the widget never changes its size.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

namespace quorbin::ui {

class Lcd99Readout : public QWidget {
  Q_OBJECT
 public:
  explicit Lcd99Readout(QWidget* parent = nullptr);

  // Repaints only when the value changes. `spoken` is what a screen reader gets for it, when
  // that differs from what is shown (the elapsed time with its blinking colon off).
  void SetValue(const QString& value, const QString& spoken = QString());
  QString Value() const { return value_; }
  QString SpokenValue() const { return spoken_.isNull() ? value_ : spoken_; }

  static constexpr int kDigitNum = 5;
  static constexpr int kDigitSpacing = 3;
  static constexpr int kSegmentSize = 1;

  // Lit: lime (#00FF00). Unlit segments and the background: the application palette's Window
  // colour (the face colour menus share in the usual styles), followed when the palette changes.
  QColor OnColor() const { return on_color_; }
  QColor OffColor() const { return off_color_; }

  QSize sizeHint() const override;

  // The segments lit for one character: bits a..g as 0..6 (a top, b upper right, c lower right,
  // d bottom, e lower left, f upper left, g middle); for ":" bit 7 (the two dots). Unknown
  // characters light nothing.
  static unsigned SegmentsOf(QChar character);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString value_;
  QString spoken_;
  QColor on_color_;
  QColor off_color_;
};

}  // namespace quorbin::ui
