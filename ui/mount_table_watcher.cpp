#include "mount_table_watcher.h"

#include <libmount/libmount.h>

#include <QFileSystemWatcher>
#include <QSocketNotifier>

namespace quorbin::ui {

MountTableWatcher::MountTableWatcher(const QString& mountinfo, QObject* parent)
    : QObject(parent), path_(mountinfo) {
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
  if (changed) emit Changed();
}

void MountTableWatcher::OnFileChanged() {
  // A file replaced by a rename is no longer watched: watch the new one.
  if (!file_watcher_->files().contains(path_)) file_watcher_->addPath(path_);
  emit Changed();
}

}  // namespace quorbin::ui
