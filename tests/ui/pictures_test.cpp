// The pictures drawn in code: their sizes, colours, transparent backgrounds, the disabled look of
// the button glyphs, that different pictures differ, and that each is built only once.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include <functional>

#include "ui/drive_table.h"
#include "ui/pictures.h"

using namespace quorbin::ui;

namespace {

constexpr int kOpaque = 128;  // alpha from which a pixel counts as part of the picture

QImage Pixels(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage GlyphPixels(const QIcon& icon, QIcon::Mode mode) {
  return Pixels(icon.pixmap(QSize(18, 18), mode));
}

QImage DrivePixels(DriveType type) {
  return Pixels(DriveTypeIcon(static_cast<int>(type)).pixmap(QSize(16, 16)));
}

struct ColourCounts {
  int opaque = 0;
  int red = 0;    // red well above green and blue
  int green = 0;  // green well above red and blue
};

ColourCounts CountColours(const QImage& image) {
  ColourCounts counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) < kOpaque) continue;
      ++counts.opaque;
      const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
      if (r > g + 60 && r > b + 60) ++counts.red;
      if (g > r + 60 && g > b + 60) ++counts.green;
    }
  }
  return counts;
}

// Pixels that differ by more than a faint shade, in alpha or in colour.
int DifferingPixels(const QImage& one, const QImage& other) {
  int differing = 0;
  for (int y = 0; y < one.height(); ++y) {
    for (int x = 0; x < one.width(); ++x) {
      const QRgb a = one.pixel(x, y), b = other.pixel(x, y);
      const int distance = qAbs(qAlpha(a) - qAlpha(b)) + qAbs(qRed(a) - qRed(b)) +
                           qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
      if (distance > 24) ++differing;
    }
  }
  return differing;
}

using IconSource = std::function<QIcon()>;
// A picture drawn at a device pixel ratio.
using ScaledSource = std::function<QPixmap(qreal)>;

ScaledSource IconAt(IconSource icon, QSize size, QIcon::Mode mode = QIcon::Normal) {
  return [=](qreal ratio) { return icon().pixmap(size, ratio, mode); };
}

// Pixels that are solid in one image and all but clear in the other: a different outline, where
// DifferingPixels also counts the shades along an edge that a finer drawing changes.
int ShapeMismatches(const QImage& one, const QImage& other) {
  int mismatches = 0;
  for (int y = 0; y < one.height(); ++y) {
    for (int x = 0; x < one.width(); ++x) {
      const int a = qAlpha(one.pixel(x, y)), b = qAlpha(other.pixel(x, y));
      if (std::max(a, b) >= 192 && std::min(a, b) <= 64) ++mismatches;
    }
  }
  return mismatches;
}

// `image` smoothly resized to `size`.
QImage Resized(const QImage& image, QSize size) {
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

Q_DECLARE_METATYPE(IconSource)
Q_DECLARE_METATYPE(ScaledSource)

class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void Sizes_data();
  void Sizes();
  void GlyphColours_data();
  void GlyphColours();
  void DisabledGlyphsAreEmbossedGrey_data();
  void DisabledGlyphsAreEmbossedGrey();
  void CreditPictureIsColourful();
  void TheTwoIconsDiffer();
  void DriveIconsDifferPairwise();
  void NoIconForAnUnknownDriveType();
  void PicturesAreBuiltOnce();
  void DrawnAtTheDevicePixelRatio_data();
  void DrawnAtTheDevicePixelRatio();
};

void PicturesTest::Sizes_data() {
  QTest::addColumn<QPixmap>("picture");
  QTest::addColumn<QSize>("size");
  QTest::newRow("stop") << StopButtonIcon().pixmap(QSize(64, 64)) << QSize(18, 18);
  QTest::newRow("stop, disabled") << StopButtonIcon().pixmap(QSize(64, 64), QIcon::Disabled)
                                  << QSize(18, 18);
  QTest::newRow("start") << StartButtonIcon().pixmap(QSize(64, 64)) << QSize(18, 18);
  QTest::newRow("start, disabled") << StartButtonIcon().pixmap(QSize(64, 64), QIcon::Disabled)
                                   << QSize(18, 18);
  QTest::newRow("credit") << CreditPicture() << QSize(97, 96);
  QTest::newRow("window icon") << WindowIconPixmap() << QSize(32, 32);
  QTest::newRow("program icon") << ProgramIconPixmap() << QSize(32, 32);
  const char* const drives[] = {"removable", "fixed", "network", "CD-ROM", "RAM disk"};
  for (int type = 0; type < 5; ++type) {
    QTest::addRow("drive: %s", drives[type]) << DriveTypeIcon(type).pixmap(QSize(64, 64))
                                             << QSize(16, 16);
  }
}

// Asked for more room than they have, the pictures come back at the size they were drawn at.
void PicturesTest::Sizes() {
  QFETCH(QPixmap, picture);
  QFETCH(QSize, size);
  QCOMPARE(picture.size(), size);
  QVERIFY2(CountColours(Pixels(picture)).opaque >= size.width() * size.height() / 10,
           "hardly anything drawn");
}

void PicturesTest::GlyphColours_data() {
  QTest::addColumn<IconSource>("icon");
  QTest::addColumn<bool>("red");  // else green
  QTest::newRow("stop: red") << IconSource(StopButtonIcon) << true;
  QTest::newRow("start: green") << IconSource(StartButtonIcon) << false;
}

void PicturesTest::GlyphColours() {
  QFETCH(IconSource, icon);
  QFETCH(bool, red);
  const QImage image = GlyphPixels(icon(), QIcon::Normal);
  const ColourCounts counts = CountColours(image);
  QVERIFY(counts.opaque > 0);
  const int main = red ? counts.red : counts.green;
  const int other = red ? counts.green : counts.red;
  QVERIFY2(main * 4 >= counts.opaque * 3,
           qPrintable(QStringLiteral("%1 of %2 opaque pixels").arg(main).arg(counts.opaque)));
  QCOMPARE(other, 0);
  for (const QPoint corner : {QPoint(0, 0), QPoint(17, 0), QPoint(0, 17), QPoint(17, 17)}) {
    QCOMPARE(qAlpha(image.pixel(corner)), 0);
  }
}

void PicturesTest::DisabledGlyphsAreEmbossedGrey_data() {
  QTest::addColumn<IconSource>("icon");
  QTest::newRow("stop") << IconSource(StopButtonIcon);
  QTest::newRow("start") << IconSource(StartButtonIcon);
}

// A dark grey copy of the glyph's shape over a light copy one pixel to the lower right.
void PicturesTest::DisabledGlyphsAreEmbossedGrey() {
  QFETCH(IconSource, icon);
  const QImage normal = GlyphPixels(icon(), QIcon::Normal);
  const QImage disabled = GlyphPixels(icon(), QIcon::Disabled);
  QCOMPARE(disabled.size(), normal.size());

  int dark = 0, light = 0, shape = 0, shape_dark = 0;
  for (int y = 0; y < disabled.height(); ++y) {
    for (int x = 0; x < disabled.width(); ++x) {
      const QRgb pixel = disabled.pixel(x, y);
      if (qAlpha(pixel) == 0) continue;
      QVERIFY2(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel),
               qPrintable(QStringLiteral("(%1, %2) is %3")
                              .arg(x)
                              .arg(y)
                              .arg(QColor::fromRgba(pixel).name(QColor::HexArgb))));
      if (qGray(pixel) < 0xA0) ++dark;
      if (qGray(pixel) > 0xE0) {
        ++light;
        QVERIFY2(x > 0 && y > 0 && qAlpha(normal.pixel(x - 1, y - 1)) > 0,
                 qPrintable(QStringLiteral("light (%1, %2) is no shifted copy").arg(x).arg(y)));
      }
    }
  }
  for (int y = 0; y < normal.height(); ++y) {
    for (int x = 0; x < normal.width(); ++x) {
      if (qAlpha(normal.pixel(x, y)) < 200) continue;
      ++shape;
      const QRgb pixel = disabled.pixel(x, y);
      if (qAlpha(pixel) >= kOpaque && qGray(pixel) < 0xA0) ++shape_dark;
    }
  }
  QVERIFY(light > 0);
  QVERIFY(dark > 0);
  QVERIFY(shape > 0);
  QCOMPARE(shape_dark, shape);  // the whole shape, in dark grey
  for (const QPoint corner : {QPoint(0, 0), QPoint(17, 0), QPoint(0, 17), QPoint(17, 17)}) {
    QCOMPARE(qAlpha(disabled.pixel(corner)), 0);
  }
}

void PicturesTest::CreditPictureIsColourful() {
  const QImage image = Pixels(CreditPicture());
  bool hue_seen[6] = {};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = QColor::fromRgba(image.pixel(x, y));
      if (colour.alpha() < kOpaque || colour.hsvSaturationF() < 0.3f || colour.valueF() < 0.4f) {
        continue;
      }
      hue_seen[colour.hsvHue() / 60] = true;
    }
  }
  int hues = 0;
  for (bool seen : hue_seen) hues += seen ? 1 : 0;
  QCOMPARE(hues, 6);  // every part of the colour wheel shows somewhere
}

void PicturesTest::TheTwoIconsDiffer() {
  const int differing = DifferingPixels(Pixels(WindowIconPixmap()), Pixels(ProgramIconPixmap()));
  QVERIFY2(differing >= 32 * 32 / 10, qPrintable(QString::number(differing)));
}

void PicturesTest::DriveIconsDifferPairwise() {
  const DriveType types[] = {DriveType::kRemovable, DriveType::kFixed, DriveType::kNetwork,
                             DriveType::kCdRom, DriveType::kRamDisk};
  for (int one = 0; one < 5; ++one) {
    for (int other = one + 1; other < 5; ++other) {
      const int differing = DifferingPixels(DrivePixels(types[one]), DrivePixels(types[other]));
      QVERIFY2(differing >= 16 * 16 / 5,
               qPrintable(QStringLiteral("types %1 and %2: %3 pixels differ")
                              .arg(one)
                              .arg(other)
                              .arg(differing)));
    }
  }
}

void PicturesTest::NoIconForAnUnknownDriveType() {
  QVERIFY(DriveTypeIcon(-1).isNull());
  QVERIFY(DriveTypeIcon(static_cast<int>(DriveType::kRamDisk) + 1).isNull());
}

void PicturesTest::PicturesAreBuiltOnce() {
  QCOMPARE(StopButtonIcon().cacheKey(), StopButtonIcon().cacheKey());
  QCOMPARE(StartButtonIcon().cacheKey(), StartButtonIcon().cacheKey());
  QCOMPARE(CreditPicture().cacheKey(), CreditPicture().cacheKey());
  QCOMPARE(WindowIconPixmap().cacheKey(), WindowIconPixmap().cacheKey());
  QCOMPARE(ProgramIconPixmap().cacheKey(), ProgramIconPixmap().cacheKey());
  for (int type = 0; type < 5; ++type) {
    QCOMPARE(DriveTypeIcon(type).cacheKey(), DriveTypeIcon(type).cacheKey());
  }
  QVERIFY(StopButtonIcon().cacheKey() != StartButtonIcon().cacheKey());
}

void PicturesTest::DrawnAtTheDevicePixelRatio_data() {
  QTest::addColumn<ScaledSource>("draw");
  QTest::addColumn<QSize>("logical");
  QTest::addColumn<qreal>("ratio");
  const char* drives[] = {"removable", "fixed", "network", "cd-rom", "ram disk"};
  for (qreal ratio : {1.5, 2.0, 3.0}) {
    QTest::addRow("stop at %g", ratio) << IconAt(StopButtonIcon, {18, 18}) << QSize(18, 18) << ratio;
    QTest::addRow("stop, disabled, at %g", ratio)
        << IconAt(StopButtonIcon, {18, 18}, QIcon::Disabled) << QSize(18, 18) << ratio;
    QTest::addRow("start at %g", ratio) << IconAt(StartButtonIcon, {18, 18}) << QSize(18, 18)
                                        << ratio;
    QTest::addRow("start, disabled, at %g", ratio)
        << IconAt(StartButtonIcon, {18, 18}, QIcon::Disabled) << QSize(18, 18) << ratio;
    QTest::addRow("credit at %g", ratio) << ScaledSource(CreditPicture) << QSize(97, 96) << ratio;
    for (int type = 0; type < 5; ++type) {
      QTest::addRow("drive: %s at %g", drives[type], ratio)
          << IconAt([type] { return DriveTypeIcon(type); }, {16, 16}) << QSize(16, 16) << ratio;
    }
  }
}

// At a ratio above 1 a picture is drawn afresh at the screen's pixels: the pixmap carries the
// ratio, has the device pixels the logical size takes, shows the same picture as at 1 (shrunk back,
// it nearly matches), and is not merely the picture at 1 enlarged (which is what blurs).
void PicturesTest::DrawnAtTheDevicePixelRatio() {
  QFETCH(ScaledSource, draw);
  QFETCH(QSize, logical);
  QFETCH(qreal, ratio);
  const QPixmap scaled = draw(ratio);
  const QImage at_one = Pixels(draw(1.0));
  QCOMPARE(at_one.size(), logical);
  QCOMPARE(scaled.devicePixelRatio(), ratio);
  const QSize device(qCeil(logical.width() * ratio - 0.01), qCeil(logical.height() * ratio - 0.01));
  QCOMPARE(scaled.size(), device);
  const QImage image = Pixels(scaled);
  const int pixels = device.width() * device.height();
  const int unlike_one = ShapeMismatches(Resized(image, logical), at_one);
  const int unlike_enlarged = DifferingPixels(image, Resized(at_one, device));
  qInfo("%d of %d pixels outside the picture at 1 (shrunk); %d of %d unlike it enlarged",
        unlike_one, logical.width() * logical.height(), unlike_enlarged, pixels);
  // A pattern of single pixels (the memory module's contacts) cannot land on whole device pixels
  // at 1.5, so some of it blurs when shrunk back: a tenth is allowed.
  QVERIFY2(unlike_one * 10 < logical.width() * logical.height(), "not the same picture");
  QVERIFY2(unlike_enlarged * 10 > pixels, "only the picture at 1, enlarged");
}

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
