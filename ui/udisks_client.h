// A few questions to UDisks2 over D-Bus about one block device, and the one request that mounts
// its file system read-only. Every call blocks the calling thread, each with a bounded timeout,
// so that a daemon that hangs costs the window seconds, not its life.
//
// UDisks2 lives on the system bus. QUORBIN_UDISKS_BUS=session makes the program ask the session
// bus instead: tests start a private bus with a fake UDisks2 on it.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <optional>

#include "optical_medium.h"

namespace quorbin::ui {

class UdisksClient {
 public:
  static constexpr int kQueryTimeoutMs = 2000;
  static constexpr int kMountTimeoutMs = 10000;

  explicit UdisksClient(QDBusConnection bus);

  // The bus that QUORBIN_UDISKS_BUS names ("session"), the system bus otherwise.
  static QDBusConnection BusFromEnvironment();

  struct BlockState {
    int error = 0;  // ENODEV: no UDisks2, or it knows no such device; ETIMEDOUT: no answer
    std::optional<bool> media_available;  // unknown for a block device without a drive
    bool has_filesystem = false;
    QStringList mount_points;
  };
  // `device` is a node such as "/dev/sr0".
  BlockState Query(const QString& device) const;

  // Mounts the device's file system read-only; the root where it was mounted, or the error:
  // EACCES refused (not authorised, or no file system), ENODEV no UDisks2, ETIMEDOUT no answer.
  MediumLocation Mount(const QString& device) const;

 private:
  QDBusConnection bus_;
};

}  // namespace quorbin::ui
