// The window at a scale factor (ctest runs this with QT_SCALE_FACTOR=1.5 and =2): the Start and
// Stop glyphs and the credit picture are painted with pixmaps drawn at the screen's device pixel
// ratio. A picture drawn at 1 and enlarged would show other colours in its solid pixels, so each
// is looked for, solid pixel by solid pixel, in what the window really paints.
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QtTest>

#include <optional>

#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/picture_box.h"
#include "ui/static_text.h"

using namespace quorbin::ui;

namespace {

QImage Pixels(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Where `picture`'s fully opaque pixels all stand, unchanged, in `painted`; none when nowhere.
std::optional<QPoint> Find(const QImage& painted, const QImage& picture) {
  QList<QPoint> solid;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (qAlpha(picture.pixel(x, y)) == 255) solid.append(QPoint(x, y));
    }
  }
  if (solid.isEmpty()) return std::nullopt;
  for (int top = 0; top + picture.height() <= painted.height(); ++top) {
    for (int left = 0; left + picture.width() <= painted.width(); ++left) {
      bool all = true;
      for (const QPoint& at : solid) {
        if (painted.pixel(left + at.x(), top + at.y()) != picture.pixel(at)) {
          all = false;
          break;
        }
      }
      if (all) return QPoint(left, top);
    }
  }
  return std::nullopt;
}

}  // namespace

class ScaleFactorTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void ButtonGlyphs_data();
  void ButtonGlyphs();
  void CreditPicture();

 private:
  qreal ratio_ = 0;
};

void ScaleFactorTest::initTestCase() {
  bool ok = false;
  ratio_ = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  QVERIFY2(ok && ratio_ > 1, "run with QT_SCALE_FACTOR above 1");
  // Otherwise every check below would be made at 1, where there is nothing to prove.
  QCOMPARE(qApp->devicePixelRatio(), ratio_);
}

void ScaleFactorTest::ButtonGlyphs_data() {
  QTest::addColumn<bool>("start");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("Start") << true << true;
  QTest::newRow("Start, disabled") << true << false;
  QTest::newRow("Stop") << false << true;
  QTest::newRow("Stop, disabled") << false << false;
}

void ScaleFactorTest::ButtonGlyphs() {
  QFETCH(bool, start);
  QFETCH(bool, enabled);
  TMainForm form;
  QPushButton* button = start ? form.StartBtn : form.StopBtn;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(button->devicePixelRatioF(), ratio_);
  // Set after the wait: the window's pending switches, applied on its timer, set the buttons too.
  button->setEnabled(enabled);

  const QPixmap glyph = (start ? StartButtonIcon() : StopButtonIcon())
                            .pixmap(QSize(18, 18), ratio_,
                                    enabled ? QIcon::Normal : QIcon::Disabled);
  QCOMPARE(glyph.devicePixelRatio(), ratio_);
  QCOMPARE(glyph.width(), qCeil(18 * ratio_ - 0.01));
  const QPixmap painted = button->grab();
  QCOMPARE(painted.devicePixelRatio(), ratio_);
  QVERIFY2(Find(Pixels(painted), Pixels(glyph)).has_value(),
           "the button does not paint the glyph drawn at the screen's ratio");
}

void ScaleFactorTest::CreditPicture() {
  TMainForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.Image1->Picture().devicePixelRatio(), ratio_);
  const QImage picture = Pixels(quorbin::ui::CreditPicture(ratio_));
  QCOMPARE(picture.size(), QSize(qCeil(97 * ratio_ - 0.01), qCeil(96 * ratio_ - 0.01)));
  // The picture starts 4 and 3 logical pixels above and left of its box, which clips it; at 1.5
  // that is a fraction of a device pixel, which the painter rounds either way. So the part of the
  // picture that falls inside the box, less a device pixel all round, is looked for within one
  // device pixel of where it belongs.
  const QImage painted = Pixels(form.Image1->grab());
  const QPointF shift = QPointF(4, 3) * ratio_;
  const QPoint margin(1, 1);
  const QRect inside(shift.toPoint() + margin, painted.size() - QSize(2, 2));
  const std::optional<QPoint> at = Find(painted, picture.copy(inside));
  QVERIFY2(at.has_value(), "the box does not paint the picture drawn at the screen's ratio");
  QVERIFY2((*at - margin).manhattanLength() <= 2, "the picture is painted out of place");
}

QTEST_MAIN(ScaleFactorTest)
#include "scale_factor_test.moc"
