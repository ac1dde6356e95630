// Qt's standard texts in the user's language: with Qt's translation for a locale installed, the
// log's context menu reads as a text field's menu does in that language; with none, in English.
// Needs Qt's translations (Debian: qt6-translations-l10n, which scripts/install-deps installs).
#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QTranslator>
#include <QtTest>

#include <memory>

#include "ui/qt_translations.h"
#include "ui/results_memo.h"

using namespace quorbin::ui;

class QtTranslationsTest : public QObject {
  Q_OBJECT
 private slots:
  void ContextMenuFollowsTheLocale_data();
  void ContextMenuFollowsTheLocale();
  void TheUsersLocaleIsTheDefault();
};

namespace {

// The text of an action, without the shortcut Qt shows after a tab.
QString ActionText(const QMenu& menu, const char* name) {
  const QAction* action = menu.findChild<QAction*>(QString::fromLatin1(name));
  return action ? action->text().section(QLatin1Char('\t'), 0, 0) : QStringLiteral("<none>");
}

}  // namespace

void QtTranslationsTest::ContextMenuFollowsTheLocale_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<bool>("translated");
  QTest::addColumn<QString>("copy");
  QTest::addColumn<QString>("select_all");
  QTest::newRow("ru_RU") << QLocale(QStringLiteral("ru_RU")) << true
                         << QStringLiteral("&Копировать") << QStringLiteral("Выделить всё");
  QTest::newRow("uk_UA") << QLocale(QStringLiteral("uk_UA")) << true
                         << QStringLiteral("&Копіювати") << QStringLiteral("Виділити все");
  QTest::newRow("de_DE") << QLocale(QStringLiteral("de_DE")) << true
                         << QStringLiteral("&Kopieren") << QStringLiteral("Alles auswählen");
  // Qt has no Swahili translation: the texts stay Qt's English ones.
  QTest::newRow("sw_KE, no translation") << QLocale(QStringLiteral("sw_KE")) << false
                                          << QStringLiteral("&Copy")
                                          << QStringLiteral("Select All");
}

void QtTranslationsTest::ContextMenuFollowsTheLocale() {
  QFETCH(QLocale, locale);
  QFETCH(bool, translated);
  QFETCH(QString, copy);
  QFETCH(QString, select_all);
  // Deleting the translator uninstalls it, so each row starts from Qt's English texts.
  const std::unique_ptr<QTranslator> translator(LoadQtTranslations(*qApp, locale));
  QCOMPARE(translator != nullptr, translated);
  ResultsMemo memo;
  memo.setPlainText(QStringLiteral("line"));
  const std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
  QCOMPARE(ActionText(*menu, "edit-copy"), copy);
  QCOMPARE(ActionText(*menu, "select-all"), select_all);
}

// main() passes no locale: the one the user's environment (LANG) sets is used.
void QtTranslationsTest::TheUsersLocaleIsTheDefault() {
  const QLocale before;
  QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
  const std::unique_ptr<QTranslator> translator(LoadQtTranslations(*qApp));
  QLocale::setDefault(before);
  QVERIFY(translator != nullptr);
  QCOMPARE(translator->language(), QStringLiteral("ru_RU"));
  ResultsMemo memo;
  const std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
  QCOMPARE(ActionText(*menu, "edit-copy"), QStringLiteral("&Копировать"));
}

QTEST_MAIN(QtTranslationsTest)
#include "qt_translations_test.moc"
