// A few questions to UDisks2 over D-Bus about one block device, and the one request that mounts
// its file system read-only. Nothing waits for an answer: a mount may take seconds and a hanging
// daemon up to the timeout, and the window must repaint meanwhile. Each call has a bounded
// timeout, so an answer (or a time-out) always comes.
//
// UDisks2 lives on the system bus. QUORBIN_UDISKS_BUS=session makes the program ask the session
// bus instead: tests start a private bus with a fake UDisks2 on it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "ui/medium_location.h"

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
  // What the answers about a device mean for a drive whose tray says `disc` (or does not
  // know): the medium's root, its error, or nothing when the disc should be mounted.
  static std::optional<MediumLocation> MediumFromState(const BlockState& state, bool disc);

  // Asks about `device` (a node such as "/dev/sr0"), then mounts its file system read-only when
  // the disc needs it: `done` gets the root or the error (EACCES refused or nothing to mount,
  // ENODEV no UDisks2, ETIMEDOUT no answer) on this thread once UDisks2 has answered or the
  // timeouts have passed; never after the client is gone.
  void FindMedium(const QString& device, bool disc, std::function<void(MediumLocation)> done);

 private:
  void QueryAsync(const QString& device, std::function<void(BlockState)> done);
  void MountAsync(const QString& device, std::function<void(MediumLocation)> done);

  QDBusConnection bus_;
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();  // owns the pending calls
};

}  // namespace quorbin::ui
