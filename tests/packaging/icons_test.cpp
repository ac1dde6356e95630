// The installed icons: the program's own drawn icon, at every hicolor size. The 32 x 32 file must
// be ProgramIconPixmap() pixel for pixel; the others must be the same drawing at their size, not
// a blank, a crop or a 32-pixel picture in a corner.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QtTest>

#include "ui/pictures.h"

using quorbin::ui::ProgramIconPixmap;

namespace {

constexpr int kOpaque = 128;

QImage Pixels(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

QString IconFile(int size) {
  return QStringLiteral("%1/%2x%2/apps/%3.png")
      .arg(QStringLiteral(QUORBIN_ICON_DIR))
      .arg(size)
      .arg(QStringLiteral(QUORBIN_APP_ID));
}

QList<int> IconSizes() {
  QList<int> sizes;
  for (const QString& size :
       QStringLiteral(QUORBIN_ICON_SIZES).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    sizes.append(size.toInt());
  }
  return sizes;
}

// Share of the picture's pixels that are part of it, and the box they fill.
struct Coverage {
  int opaque = 0;
  QRect box;
};

Coverage CoverageOf(const QImage& image) {
  Coverage coverage;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) < kOpaque) continue;
      ++coverage.opaque;
      coverage.box |= QRect(x, y, 1, 1);
    }
  }
  return coverage;
}

// Mean difference per channel (0..255) between two pictures of one size.
double MeanDifference(const QImage& one, const QImage& other) {
  double total = 0;
  for (int y = 0; y < one.height(); ++y) {
    for (int x = 0; x < one.width(); ++x) {
      const QRgb a = one.pixel(x, y), b = other.pixel(x, y);
      total += qAbs(qAlpha(a) - qAlpha(b)) + qAbs(qRed(a) - qRed(b)) +
               qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
    }
  }
  return total / (4.0 * one.width() * one.height());
}

}  // namespace

class IconsTest : public QObject {
  Q_OBJECT

 private slots:
  void sizesAreTheHicolorOnes() {
    QCOMPARE(IconSizes(), (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));
  }

  void overloadAt32IsTheProgramIcon() {
    QCOMPARE(ProgramIconPixmap(32).cacheKey(), ProgramIconPixmap().cacheKey());
  }

  void overloadRejectsNoSize() {
    QVERIFY(ProgramIconPixmap(0).isNull());
    QVERIFY(ProgramIconPixmap(-16).isNull());
  }

  void overloadDrawsAtTheSizeAskedFor() {
    for (int size : {16, 48, 256}) {
      const QPixmap icon = ProgramIconPixmap(size);
      QCOMPARE(icon.size(), QSize(size, size));
    }
  }

  void fileAt32IsTheProgramIconExactly() {
    QImage file;
    QVERIFY2(file.load(IconFile(32)), qPrintable(IconFile(32)));
    QCOMPARE(Pixels(file), Pixels(ProgramIconPixmap().toImage()));
  }

  void everyFileHasItsSize_data() {
    QTest::addColumn<int>("size");
    for (int size : IconSizes()) QTest::newRow(qPrintable(QString::number(size))) << size;
  }
  void everyFileHasItsSize() {
    QFETCH(int, size);
    QImage file;
    QVERIFY2(file.load(IconFile(size)), qPrintable(IconFile(size)));
    QCOMPARE(file.size(), QSize(size, size));
    QVERIFY(file.hasAlphaChannel());
  }

  // Each size is the 32-pixel drawing scaled: it fills the same share of the square, out to the
  // same edges, and looks like it once both are brought to the same size.
  void everyFileIsTheSameDrawing_data() { everyFileHasItsSize_data(); }
  void everyFileIsTheSameDrawing() {
    QFETCH(int, size);
    QImage file;
    QVERIFY(file.load(IconFile(size)));
    file = Pixels(file);
    const QImage reference = Pixels(ProgramIconPixmap().toImage());
    const Coverage own = CoverageOf(file);
    const Coverage base = CoverageOf(reference);
    const double own_share = double(own.opaque) / (size * size);
    const double base_share = double(base.opaque) / (32 * 32);
    QVERIFY2(qAbs(own_share - base_share) < 0.06,
             qPrintable(QStringLiteral("covers %1, the 32-pixel icon %2")
                            .arg(own_share).arg(base_share)));
    const double scale = size / 32.0;
    QVERIFY(qAbs(own.box.left() - base.box.left() * scale) <= scale + 1);
    QVERIFY(qAbs(own.box.right() - base.box.right() * scale) <= scale + 1);
    QVERIFY(qAbs(own.box.top() - base.box.top() * scale) <= scale + 1);
    QVERIFY(qAbs(own.box.bottom() - base.box.bottom() * scale) <= scale + 1);
    // Compared at the smaller of the two sizes, where scaling only averages.
    const int common = qMin(size, 32);
    const QImage own_small =
        file.scaled(common, common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage base_small =
        reference.scaled(common, common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = MeanDifference(Pixels(own_small), Pixels(base_small));
    qInfo("%d x %d: covers %.3f (the 32-pixel icon %.3f), mean difference %.2f", size, size,
          own_share, base_share, difference);
    QVERIFY2(difference < 15.0, qPrintable(QStringLiteral("mean difference %1").arg(difference)));
  }

  void noOtherIconsAreInstalled() {
    const QDir dir(QStringLiteral(QUORBIN_ICON_DIR));
    QStringList expected;
    for (int size : IconSizes()) expected << QStringLiteral("%1x%1").arg(size);
    QStringList found = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
  }
};

QTEST_MAIN(IconsTest)
#include "icons_test.moc"
