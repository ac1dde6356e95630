// quorbin32-list-bench: the folder list (offscreen) opening a folder of --dirs N subdirectories
// (100,000), made once in DIR (default /var/tmp/quorbin-bench-huge): how long the event loop
// stands still at most, measured by a 5 ms timer, until every row is there.
// Usage: quorbin32-list-bench [--dirs N] [DIR]
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string>

#include "ui/directory_list_box.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int dirs = 100'000;
  std::string where = "/var/tmp/quorbin-bench-huge";
  for (int i = 1; i < argc; ++i) {
    if (qstrcmp(argv[i], "--dirs") == 0 && i + 1 < argc) {
      dirs = std::stoi(argv[++i]);
    } else {
      where = argv[i];
    }
  }
  QApplication app(argc, argv);
  mkdir(where.c_str(), 0755);
  if (QDir(QString::fromStdString(where)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() !=
      dirs) {
    for (int i = 0; i < dirs; ++i) mkdir((where + "/d" + std::to_string(i)).c_str(), 0755);
  }
  quorbin::ui::DirectoryListBox list;
  list.resize(121, 113);
  list.show();
  QApplication::processEvents();

  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  ticks.start(5);
  const int error = list.OpenDirectoryPath(where);
  const qint64 opened = clock.elapsed();
  while (list.Filling()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  longest = std::max(longest, clock.elapsed() - last);
  std::printf(
      "%d subdirectories: open returned %d after %lld ms, all %d rows after %lld ms, "
      "longest event-loop gap %lld ms\n",
      dirs, error, static_cast<long long>(opened), list.count(),
      static_cast<long long>(clock.elapsed()), static_cast<long long>(longest));
  return error == 0 ? 0 : 1;
}
