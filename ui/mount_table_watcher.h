// Tells the window when the mount table changes. The kernel signals every mount and unmount on
// /proc/self/mountinfo to poll() as an exceptional condition; libmount's monitor wraps that, and
// a socket notifier on the UI thread wakes on it, so no thread and no polling timer is needed.
// A table read from any other file (a test's fixture) is watched as a file instead.
#pragma once

#include <QObject>
#include <QString>

struct libmnt_monitor;
class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace quorbin::ui {

class MountTableWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSettleMs = 100;

  explicit MountTableWatcher(const QString& mountinfo, QObject* parent = nullptr);
  ~MountTableWatcher() override;

  // False where neither the kernel nor the file could be watched: the table stays as read.
  bool Watching() const { return watching_; }

 signals:
  void Changed();

 private:
  void OnKernelEvent();
  void OnFileChanged();

  QString path_;
  libmnt_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QFileSystemWatcher* file_watcher_ = nullptr;
  QTimer* settle_ = nullptr;
  bool watching_ = false;
};

}  // namespace quorbin::ui
