// quorbin32-window-bench: the real window scanning a tree, timed from Start to the end of the run,
// with the largest stall of its event loop and, in a second run, the delay from Pause until the
// worker is held. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   quorbin32-window-bench TREE [--capacity BYTES] [--pauses N]
//   quorbin32-window-bench --fill-lines N     the log filled by N lines of 22 characters written
//                                             straight through LogLine from a second thread, for
//                                             the memory of a full log (no files read)
//
// Prints one line of name=value pairs:
//   scan_s            Start to the end of the run (the window has shown the closing line)
//   max_loop_gap_ms   the longest time the event loop went without running a 5 ms timer, less 5
//   pause_ms_median   Pause click to worker held, median over the pauses (0 pauses: -1)
//   pause_ms_max      the same, the largest
//   rss_kb            peak resident memory of the process
//   log_lines         lines in the log at the end; overflows  messages shown (acknowledged at once)
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ui/directory_list_box.h"
#include "ui/main_form.h"
#include "ui/results_memo.h"

namespace {

using quorbin::ui::TMainForm;

struct Result {
  double scan_s = 0;
  double max_gap_ms = 0;
  int overflows = 0;
  int lines = 0;
  std::vector<double> pause_ms;
};

// Shows the window with its overflow message acknowledged at once, and counted.
void ShowCountingOverflows(TMainForm& form, Result& result) {
  form.Surface().SetMessagePresenter([&](const QString&, std::function<void()> acknowledge) {
    ++result.overflows;
    QTimer::singleShot(0, &form, acknowledge);
  });
  form.show();
  QApplication::processEvents();
}

Result Scan(const QString& tree, std::size_t capacity, int pauses) {
  TMainForm::Options options;
  options.log_capacity = capacity;
  TMainForm form(options);
  Result result;
  ShowCountingOverflows(form, result);
  if (form.Directory->OpenDirectory(tree) != 0) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(tree));
    std::exit(2);
  }
  form.DirectoryDblClick();

  QEventLoop loop;
  QElapsedTimer clock;
  qint64 last_tick = -1;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(5);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last_tick >= 0) result.max_gap_ms = std::max(result.max_gap_ms, (now - last_tick) / 1e6 - 5);
    last_tick = now;
    if (form.Work() == nullptr && form.StartBtn->isEnabled()) loop.quit();
  });
  int pauses_left = pauses;
  QTimer pauser;
  pauser.setInterval(200);
  QObject::connect(&pauser, &QTimer::timeout, [&] {
    if (pauses_left == 0 || form.Work() == nullptr) return;
    --pauses_left;
    QElapsedTimer latency;
    latency.start();
    form.PauseBtn->click();
    // The UI thread waits here on purpose: this is the delay a person would see.
    while (form.Work() != nullptr && !form.Work()->Flags().Waiting() && !form.Work()->Finished()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    result.pause_ms.push_back(latency.nsecsElapsed() / 1e6);
    form.PauseBtn->click();
    last_tick = clock.nsecsElapsed();  // the wait above is the bench's own, not a stall
  });

  clock.start();
  form.StartBtn->click();
  heartbeat.start();
  if (pauses > 0) pauser.start();
  loop.exec();
  result.scan_s = clock.nsecsElapsed() / 1e9;
  result.lines = form.Memo->LineCount();
  return result;
}

// N file-like lines through the log, as fast as the window takes them.
Result Fill(long lines) {
  TMainForm form;
  Result result;
  ShowCountingOverflows(form, result);
  QElapsedTimer clock;
  clock.start();
  form.Session().log.BeginRun();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    char line[64];
    for (long i = 0; i < lines; ++i) {
      std::snprintf(line, sizeof line, "file%09ld.dat\t12,345", i);
      form.Session().log.LogLine(line);
    }
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) loop.quit();
  });
  poll.start(50);
  loop.exec();
  writer.join();
  form.Surface().Drain();
  result.scan_s = clock.nsecsElapsed() / 1e9;
  result.lines = form.Memo->LineCount();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [--capacity BYTES] [--pauses N]\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "--fill-lines") == 0 && argc > 2) {
    const Result result = Fill(std::stol(argv[2]));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("fill_s=%.3f rss_kb=%ld log_lines=%d overflows=%d\n", result.scan_s,
                usage.ru_maxrss, result.lines, result.overflows);
    return 0;
  }
  const QString tree = QString::fromLocal8Bit(argv[1]);
  std::size_t capacity = quorbin::ui::QtWindowSurface::kDefaultCapacity;
  int pauses = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--capacity") == 0) capacity = std::stoull(argv[i + 1]);
    if (std::strcmp(argv[i], "--pauses") == 0) pauses = std::stoi(argv[i + 1]);
  }
  Result result = Scan(tree, capacity, pauses);
  std::sort(result.pause_ms.begin(), result.pause_ms.end());
  const double median = result.pause_ms.empty() ? -1 : result.pause_ms[result.pause_ms.size() / 2];
  const double worst = result.pause_ms.empty() ? -1 : result.pause_ms.back();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("scan_s=%.3f max_loop_gap_ms=%.1f pause_ms_median=%.1f pause_ms_max=%.1f "
              "rss_kb=%ld log_lines=%d overflows=%d\n",
              result.scan_s, result.max_gap_ms, median, worst, usage.ru_maxrss, result.lines,
              result.overflows);
  return 0;
}
