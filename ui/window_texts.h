// The window's own texts, exactly as the program shows them (doubled spaces included).
#pragma once

#include <QString>
#include <QStringList>

namespace quorbin::ui::texts {

inline const QString kCaption = QStringLiteral("Quorbin 32");

inline const QString kStart = QStringLiteral("Start");
inline const QString kPause = QStringLiteral("Pause");
inline const QString kResume = QStringLiteral("Resume");
inline const QString kStop = QStringLiteral("Stop");

inline const QString kTimerLabel = QStringLiteral("Таймер:");
inline const QString kFilesLabel = QStringLiteral("Файлов:");
inline const QString kErrorsLabel = QStringLiteral("Ошибок:");
inline const QString kKilobytesLabel = QStringLiteral("Килобайт:");
inline const QString kNoTime = QStringLiteral("--:--");

// Hints.
inline const QString kImageHint = QStringLiteral("Что - красиво, да?");
inline const QString kDirectoryHint = QStringLiteral("Выберите и щелк 2 раза");
inline const QString kStopHint = QStringLiteral("Нафиг, надоело!");
inline const QString kPauseHint = QStringLiteral("Сделай паузу, скушай пива");
inline const QString kStartHint = QStringLiteral("Поехали?");
inline const QString kTimerHint = QStringLiteral("Время, потраченное на чтение");
inline const QString kFilesHint = QStringLiteral("Сколько всего файлов прочитано");  // never shown
inline const QString kErrorsHint = QStringLiteral("Тут отмечаются ашипки");
inline const QString kKilobytesHint = QStringLiteral("1кб  = 1024 б !!!");
inline const QString kCreditHint = QStringLiteral("Если скучно - жми сюда :-)");
inline const QString kMemoHint = QStringLiteral("Если хотите сохранить - кладите в карман");

// The credit panel's text at start.
inline const QString kCreditLine =
    QStringLiteral("Quorbin 32 \u2014 команда разработчиков Quorbin, quorbin32.example.org");

// The log's help text, until the first run clears it; the last line is the credit pushed to the
// right edge (61 spaces and 18 characters).
inline const QStringList kHelpText = {
    QStringLiteral("Программа для рекурсивного чтения директория"),
    QStringLiteral("Предназаначается  для проверки CD и CD-ROM"),
    QString(),
    QStringLiteral("Для выбора директория - кликнуть по нему ДВА раза!"),
    QString(),
    QStringLiteral("Если файлов слишком много, может возникнуть ситуация"),
    QStringLiteral("переполнения вот этого окошка. Тогда можно его или"),
    QStringLiteral("просто очистить, или (если надо) перед этим скопировать"),
    QStringLiteral("в clipboard"),
    QString(61, QLatin1Char(' ')) + QStringLiteral("© Команда Quorbin."),
};

}  // namespace quorbin::ui::texts
