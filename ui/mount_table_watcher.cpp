#include "ui/mount_table_watcher.h"

#include <libmount/libmount.h>

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

namespace quorbin::ui {

MountTableWatcher::MountTableWatcher(const QString& mountinfo, QObject* parent)
    : QObject(parent), path_(mountinfo) {
  // Mounts come in bursts (a container starting, a desktop mounting every partition of a
  // stick): one rebuild of the table for each burst, a tenth of a second after it begins.
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(settle_, &QTimer::timeout, this, &MountTableWatcher::Changed);
  if (mountinfo == QStringLiteral("/proc/self/mountinfo")) {
    monitor_ = mnt_new_monitor();
    int fd = -1;
    if (monitor_ != nullptr && mnt_monitor_enable_kernel(monitor_, 1) == 0) {
      fd = mnt_monitor_get_fd(monitor_);
    }
    if (fd >= 0) {
      // The monitor's descriptor is an epoll set: readable when the table changed.
      notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, &MountTableWatcher::OnKernelEvent);
      watching_ = true;
      return;
    }
    if (monitor_ != nullptr) mnt_unref_monitor(monitor_);
    monitor_ = nullptr;
  }
  file_watcher_ = new QFileSystemWatcher(this);
  watching_ = file_watcher_->addPath(mountinfo);
  connect(file_watcher_, &QFileSystemWatcher::fileChanged, this, &MountTableWatcher::OnFileChanged);
}

MountTableWatcher::~MountTableWatcher() {
  delete notifier_;
  if (monitor_ != nullptr) mnt_unref_monitor(monitor_);
}

void MountTableWatcher::OnKernelEvent() {
  // Take every pending change, so that the descriptor is quiet again; one signal for them all.
  bool changed = false;
  while (mnt_monitor_next_change(monitor_, nullptr, nullptr) == 0) changed = true;
  if (changed && !settle_->isActive()) settle_->start();
}

void MountTableWatcher::OnFileChanged() {
  // A file replaced by a rename is no longer watched: watch the new one.
  if (!file_watcher_->files().contains(path_)) file_watcher_->addPath(path_);
  if (!settle_->isActive()) settle_->start();
}

}  // namespace quorbin::ui
