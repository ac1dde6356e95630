// Writes the readout and every picture as PNG files, each at its real size and enlarged four
// times, for a person to look at: snapshot_visuals [folder [sheet scale]]. The folder defaults to
// /tmp/quorbin-visuals; sheet-xN.png shows everything together, enlarged N times (default 4).
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextStream>

#include <algorithm>

#include "ui/drive_table.h"
#include "ui/lcd_readout.h"
#include "ui/pictures.h"

namespace {

// Everything saved, for one look at all of it.
QList<QImage>& Sheet() {
  static QList<QImage> images;
  return images;
}

// Lays the saved images out in rows, left to right, starting a new row when the next image plus
// its gap would pass the sheet's width; each row is as tall as its tallest image. At scale 4 the
// gap is 12 and the width 900, so two images 72 wide stand at x 12 and 96.
bool SaveSheet(const QDir& folder, int scale) {
  const int kGap = 3 * scale;
  const int kWidth = 225 * scale;
  int x = kGap, y = kGap, row_height = 0, height = kGap;
  QList<QPoint> places;
  for (const QImage& image : Sheet()) {
    if (x + image.width() + kGap > kWidth) {
      x = kGap;
      y += row_height + kGap;
      row_height = 0;
    }
    places.append(QPoint(x, y));
    x += image.width() + kGap;
    row_height = std::max(row_height, image.height());
    // After each image this is the bottom of the current row plus a gap, so after the last one it
    // is the whole sheet's height; with nothing saved it stays one gap.
    height = y + row_height + kGap;
  }
  QImage sheet(kWidth, height, QImage::Format_ARGB32);
  // The window colour shows through transparent parts, as in the window itself.
  sheet.fill(QApplication::palette().color(QPalette::Window));
  QPainter painter(&sheet);
  for (qsizetype i = 0; i < Sheet().size(); ++i) painter.drawImage(places[i], Sheet()[i]);
  painter.end();
  return sheet.save(folder.filePath(QStringLiteral("sheet-x%1.png").arg(scale)));
}

// Save reads this when it appends to the sheet, so main must set it before the first Save.
int sheet_scale = 4;

// Nearest-pixel scaling keeps every source pixel a solid block. The enlarged file is only written
// if the real-size one was, and a failure is printed after the path.
bool Save(const QDir& folder, const QString& name, const QImage& image) {
  const QImage enlarged =
      image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  Sheet().append(image.scaled(image.size() * sheet_scale, Qt::IgnoreAspectRatio,
                              Qt::FastTransformation));
  const bool ok = image.save(folder.filePath(name + QStringLiteral(".png"))) &&
                  enlarged.save(folder.filePath(name + QStringLiteral("-x4.png")));
  QTextStream(stdout) << folder.filePath(name + QStringLiteral(".png")) << (ok ? "" : " FAILED")
                      << '\n';
  return ok;
}

// The picture laid on the window colour, as it is seen in the window.
QImage OnWindow(const QPixmap& pixmap) {
  // A pixmap with no transparency gives back its own pixels here.
  QImage image(pixmap.size(), QImage::Format_ARGB32);
  image.fill(QApplication::palette().color(QPalette::Window));
  QPainter painter(&image);
  painter.drawPixmap(0, 0, pixmap);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/quorbin-visuals"));
  if (!folder.mkpath(QStringLiteral("."))) return 1;
  // A scale that is not a number reads as 0 and so becomes 1.
  if (argc > 2) sheet_scale = std::clamp(QString::fromLocal8Bit(argv[2]).toInt(), 1, 16);
  using namespace quorbin::ui;
  bool ok = true;

  Lcd99Readout readout;
  // The readout is grabbed at this fixed size for every value.
  readout.resize(79, 21);
  for (const auto& [name, value] : {std::pair{"readout-12-34", "12:34"},
                                    std::pair{"readout-blank-colon", "12 34"},
                                    std::pair{"readout-untimed", "--:--"},
                                    std::pair{"readout-88-88", "88:88"}}) {
    readout.SetValue(QString::fromLatin1(value));
    ok &= Save(folder, QString::fromLatin1(name), readout.grab().toImage());
  }

  const QSize glyph(18, 18);
  // These pixmaps are asked for without a ratio, unlike in the window at a scale factor.
  ok &= Save(folder, QStringLiteral("stop"), OnWindow(StopButtonIcon().pixmap(glyph)));
  ok &= Save(folder, QStringLiteral("stop-disabled"),
             OnWindow(StopButtonIcon().pixmap(glyph, QIcon::Disabled)));
  ok &= Save(folder, QStringLiteral("start"), OnWindow(StartButtonIcon().pixmap(glyph)));
  ok &= Save(folder, QStringLiteral("start-disabled"),
             OnWindow(StartButtonIcon().pixmap(glyph, QIcon::Disabled)));
  ok &= Save(folder, QStringLiteral("credit"), OnWindow(CreditPicture()));
  ok &= Save(folder, QStringLiteral("window-icon"), OnWindow(WindowIconPixmap()));
  ok &= Save(folder, QStringLiteral("program-icon"), OnWindow(ProgramIconPixmap()));
  const char* const drives[] = {"removable", "fixed", "network", "cdrom", "ramdisk"};
  // Types 0 to 4 take their file names from drives in order.
  for (int type = 0; type < 5; ++type) {
    ok &= Save(folder, QStringLiteral("drive-") + QString::fromLatin1(drives[type]),
               OnWindow(DriveTypeIcon(type).pixmap(QSize(16, 16))));
  }
  ok &= SaveSheet(folder, sheet_scale);
  // Every Save still runs after a failure, since each result is and-ed in after the call; the exit
  // code is 1 if any failed.
  return ok ? 0 : 1;
}
