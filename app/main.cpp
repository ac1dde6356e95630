// quorbin32: the window. Takes no arguments; ends when the window is closed (at once, even while
// a read hangs: see RunUntilClosed).
#include <QApplication>
#include <clocale>

#include "main_form.h"
#include "pictures.h"
#include "posix_files.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "");  // the thousands separator of the user's locale
  application.setWindowIcon(QIcon(quorbin::ui::ProgramIconPixmap()));
  // Pairs the window with its menu entry and icon on desktops that go by the desktop file.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUORBIN_APP_ID));
  quorbin::posix::RaiseOpenFileLimit();
  quorbin::ui::TMainForm MainForm;
  MainForm.show();
  return quorbin::ui::RunUntilClosed(MainForm);
}
