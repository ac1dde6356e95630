// quorbin32: the window. Takes no arguments of its own besides --help and --version (Qt's own,
// such as -platform or -style, are Qt's to take); ends when the window is closed (at once,
// even while a read hangs: see RunUntilClosed).
//
// --help and --version are answered before any Qt object exists, so they work without a display.
// Without a display Qt itself would end the process with qFatal: an abort (status 134) after
// several lines meant for Qt's developers. Instead, while the application object is made, Qt's
// messages are held back; a fatal one becomes one line saying why and exit status 1, and the
// others are passed on unchanged once the window system has started.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_form.h"
#include "ui/pictures.h"
#include "engine/posix_files.h"
#include "ui/qt_translations.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitNoDisplay = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "quorbin32";

void PrintUsage() {
  std::printf(
      "Usage: %s [--help | --version]\n"
      "Opens the window of Quorbin 32, which reads every file under a chosen directory from\n"
      "its first byte to its last and logs every directory, every file with its size and every\n"
      "failed open, read or listing. Nothing is written to disk.\n"
      "\n"
      "The window needs a display (X11 or Wayland); quorbin32-check DIRECTORY runs the same\n"
      "scan without one. Qt's own options, such as -platform or -style, are accepted.\n"
      "\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "Exit status: 0 the window was closed, 1 no window could be opened (no display),\n"
      "2 wrong usage.\n",
      kProgram);
}

void PrintUsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
}

int UsageError(const std::string& message) {
  PrintUsageError(message);
  return kExitUsage;
}

// Why no window could be opened, from the variables that choose the display.
std::string NoDisplayReason() {
  std::string given;
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    given += given.empty() ? "" : ", ";
    given += std::string(name) + "=" + value;
  }
  if (given.empty()) {
    return "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "quorbin32-check runs without one";
  }
  return "cannot open the window on the display chosen by " + given +
         "; quorbin32-check runs without one";
}

// Qt's own options, which the application object takes out of argv: those that take a value
// (given after a space or an "="), then those that do not. Qt accepts them with one dash or two.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "name", "title",
    "visual", "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb",
                                         "testability"};

// The first argument that neither the window nor Qt takes, if any. Only asked when no display
// could be had, where Qt never got to take its options: a wrong argument is told before a
// missing display, as it is when the window can start.
std::optional<std::string> ArgumentNotForQt(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string_view option = arguments[i];
    if (option.size() < 2 || option[0] != '-') return arguments[i];
    option.remove_prefix(option.substr(0, 2) == "--" ? 2 : 1);
    const std::string_view name = option.substr(0, option.find('='));
    bool known = false;
    for (const std::string_view flag : kQtFlags) known = known || name == flag;
    for (const std::string_view with_value : kQtOptionsWithValue) {
      if (name != with_value) continue;
      known = true;
      if (name.size() == option.size()) ++i;  // the value is the next argument
    }
    if (!known) return arguments[i];
  }
  return std::nullopt;
}

// The arguments as given: Qt rewrites argv while it takes its own.
std::vector<std::string> given_arguments;

struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> held_messages;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    if (const auto wrong = ArgumentNotForQt(given_arguments)) {
      PrintUsageError("unknown argument '" + *wrong + "'");
      std::fflush(stderr);
      std::_Exit(kExitUsage);
    }
    std::fprintf(stderr, "%s: %s\n", kProgram, NoDisplayReason().c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
  }
  held_messages.push_back({type, QByteArray(context.category), text});
}

// Qt's platform start-up, with its failure turned into one line and exit status 1.
class StartedApplication {
 public:
  StartedApplication(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    application_.emplace(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& message : held_messages) {
      const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
      qt_message_output(message.type, context, message.text);
    }
    held_messages.clear();
  }
  QApplication& operator*() { return *application_; }

 private:
  std::optional<QApplication> application_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      PrintUsage();
      return kExitClean;
    }
    if (argument == "--version") {
      std::printf("%s %s\n", kProgram, QUORBIN_VERSION);
      return kExitClean;
    }
  }

  given_arguments.assign(argv, argv + argc);
  StartedApplication started(argc, argv);
  QApplication& application = *started;
  // QApplication has taken its own options out of argv; anything left is not for the window.
  if (argc > 1) return UsageError("unknown argument '" + std::string(argv[1]) + "'");

  std::setlocale(LC_NUMERIC, "");  // the thousands separator of the user's locale
  quorbin::ui::LoadQtTranslations(application);
  application.setWindowIcon(QIcon(quorbin::ui::ProgramIconPixmap()));
  // Pairs the window with its menu entry and icon on desktops that go by the desktop file.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUORBIN_APP_ID));
  quorbin::posix::RaiseOpenFileLimit();
  quorbin::ui::TMainForm MainForm;
  MainForm.show();
  return quorbin::ui::RunUntilClosed(MainForm);
}
