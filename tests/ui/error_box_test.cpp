// The error box's text for each errno the pickers meet, by meaning.
#include <QtTest>
#include <cerrno>

#include "ui/error_box.h"

using quorbin::ui::ErrorBoxText;

class ErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs an errno with the exact text expected; errnos with one meaning share a text, so
  // ENAMETOOLONG and EINVAL, EMFILE and ENFILE, and EACCES and EPERM each give the same line.
  void ErrorTexts_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("ENOENT") << ENOENT << "File not found.";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << "Invalid filename.";
    QTest::newRow("EINVAL") << EINVAL << "Invalid filename.";
    QTest::newRow("EMFILE") << EMFILE << "Too many open files.";
    QTest::newRow("ENFILE") << ENFILE << "Too many open files.";
    QTest::newRow("EACCES") << EACCES << "Access denied.";
    QTest::newRow("EPERM") << EPERM << "Access denied.";
    // These errnos have no text of their own and get the generic I/O text with the errno's number,
    // so the rows expect their Linux values.
    QTest::newRow("ENOMEDIUM") << ENOMEDIUM << "I/O error 123.";
    QTest::newRow("EIO") << EIO << "I/O error 5.";
    QTest::newRow("ENOTDIR") << ENOTDIR << "I/O error 20.";
    QTest::newRow("ESTALE") << ESTALE << "I/O error 116.";
  }
  // This runs once per data row, and QFETCH reads the row's columns by name, so the names must
  // match those added in ErrorTexts_data.
  void ErrorTexts() {
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(ErrorBoxText(error), text);
  }
};

QTEST_GUILESS_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
