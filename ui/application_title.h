// The title of the program's message boxes: the program file's name without folder and
// extension, every letter after the first in lower case.
#pragma once

#include <QString>

namespace quorbin::ui {

QString ApplicationTitle();
QString TitleFromProgramPath(const QString& path);

}  // namespace quorbin::ui
