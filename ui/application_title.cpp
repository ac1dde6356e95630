/*
 * Builds message-box titles from the running program's file name.
 */
#include "ui/application_title.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quorbin::ui {

QString TitleFromProgramPath(const QString& path) {
  const QString name = QFileInfo(path).completeBaseName();
  if (name.isEmpty()) return name;
  // Only the first letter keeps its case: "/opt/QUORBIN.bin" gives "QUORBIN", then "Quorbin".
  return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() {
  return TitleFromProgramPath(QCoreApplication::applicationFilePath());
}

}  // namespace quorbin::ui
