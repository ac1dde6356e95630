// quorbin32-list-bench: the folder list (offscreen) opening a folder of --dirs N subdirectories
// (100,000), made once in DIR (default /var/tmp/quorbin-bench-huge): how long the event loop
// stands still at most, measured by a 5 ms timer, until every row is there, and when the first
// subdirectory rows showed (to within a tick).
// The list first opens "/" and waits for its rows, as the window's list has its start-up folder
// open before the user opens another: the figure is then the huge folder's, not that of Qt
// loading its icon and image plugins on the list's first open. --cold leaves that out.
// Usage: quorbin32-list-bench [--dirs N] [--cold] [DIR]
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
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    if (qstrcmp(argv[i], "--dirs") == 0 && i + 1 < argc) {
      dirs = std::stoi(argv[++i]);
    } else if (qstrcmp(argv[i], "--cold") == 0) {
      cold = true;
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
  if (!cold && list.OpenDirectoryPath("/") == 0) {
    while (list.Filling()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }

  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  qint64 longest_end = 0;  // when the longest gap ended
  int rows_at_open = -1;
  qint64 first_rows = -1;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (now - last > longest) {
      longest = now - last;
      longest_end = now;
    }
    last = now;
    if (first_rows < 0 && rows_at_open >= 0 && list.count() > rows_at_open) first_rows = now;
  });
  clock.start();
  ticks.start(5);
  const int error = list.OpenDirectoryPath(where);
  const qint64 opened = clock.elapsed();
  rows_at_open = list.count();
  while (list.Filling()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (clock.elapsed() - last > longest) {
    longest = clock.elapsed() - last;
    longest_end = clock.elapsed();
  }
  std::printf(
      "%d subdirectories%s: open returned %d after %lld ms, first rows after %lld ms, "
      "all %d rows after %lld ms, longest event-loop gap %lld ms (ending at %lld ms)\n",
      dirs, cold ? " (cold)" : "", error, static_cast<long long>(opened),
      static_cast<long long>(first_rows), list.count(), static_cast<long long>(clock.elapsed()),
      static_cast<long long>(longest), static_cast<long long>(longest_end));
  return error == 0 ? 0 : 1;
}
