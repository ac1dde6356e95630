// Qt's own standard texts (the log's Copy and Select All, the buttons of a message box) follow the
// user's language, as in every other Qt program on the desktop. The window's own texts are
// Russian whatever the locale and are not translated.
#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace quorbin::ui {

// Installs Qt's translation for `locale` (qtbase_<language>.qm from Qt's translations folder;
// Debian's qt6-translations-l10n) on the application, which owns it. Returns it, or null when
// Qt has none for that language.
QTranslator* LoadQtTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace quorbin::ui
