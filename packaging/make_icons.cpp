// make_icons OUTPUT_DIR NAME SIZE...: writes the program's icon, as drawn by the window program,
// to OUTPUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for each SIZE: the hicolor theme's layout, ready to
// install under share/icons/hicolor. Run at build time with QT_QPA_PLATFORM=offscreen.
//
// Exit status: 0 all written, 1 a file could not be written, 2 wrong usage.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>

#include <cstdio>

#include "ui/pictures.h"

namespace {

int Usage() {
  std::fprintf(stderr, "Usage: make_icons OUTPUT_DIR NAME SIZE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() < 4) return Usage();
  const QString output_dir = arguments.at(1);
  const QString name = arguments.at(2);
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return Usage();

  for (qsizetype i = 3; i < arguments.size(); ++i) {
    bool is_number = false;
    const int size = arguments.at(i).toInt(&is_number);
    if (!is_number || size < 1 || size > 1024) return Usage();
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(output_dir).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
    const QPixmap icon = quorbin::ui::ProgramIconPixmap(size);
    if (icon.isNull() || icon.width() != size || icon.height() != size ||
        !QDir().mkpath(folder) || !icon.save(file, "PNG")) {
      std::fprintf(stderr, "make_icons: could not write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
