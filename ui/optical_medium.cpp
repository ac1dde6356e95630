#include "optical_medium.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>

#include "udisks_client.h"

namespace quorbin::ui {

TrayState ReadTrayState(const QString& device_node) {
  // O_NONBLOCK: the drive answers without a disc, and without waiting for one to spin up.
  const int fd = open(QFile::encodeName(device_node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENXIO || errno == ENODEV ? TrayState::kNoDevice
                                                                           : TrayState::kUnknown;
  const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  close(fd);
  switch (status) {
    case CDS_DISC_OK:
      return TrayState::kDisc;
    case CDS_NO_DISC:
    case CDS_TRAY_OPEN:
      return TrayState::kNoDisc;
    default:  // not an optical drive, no information, or still reading the disc
      return TrayState::kUnknown;
  }
}

MediumLocation LocateMedium(const Drive& drive, const DriveTableSource& source,
                            UdisksClient* udisks) {
  // Mounted already, by a desktop's automounter or by hand.
  for (const Drive& now : ReadDriveTable(source)) {
    if (now.optical && now.device == drive.device && now.mounted) return {0, now.root};
  }
  const TrayState tray =
      ReadTrayState(source.dev_root + QLatin1Char('/') + QFileInfo(drive.device).fileName());
  if (tray == TrayState::kNoDevice) return {ENODEV, {}};
  if (tray == TrayState::kNoDisc) return {ENOMEDIUM, {}};
  if (udisks == nullptr) return {ENODEV, {}};

  const UdisksClient::BlockState state = udisks->Query(drive.device);
  if (state.error != 0) return {state.error, {}};
  if (state.media_available == false) return {ENOMEDIUM, {}};
  if (!state.mount_points.isEmpty()) return {0, state.mount_points.constFirst()};
  // A blank disc, or one whose file system UDisks2 does not know: nothing it would mount.
  if (!state.has_filesystem) {
    const bool disc = tray == TrayState::kDisc || state.media_available == true;
    return {disc ? EACCES : ENOMEDIUM, {}};
  }
  return udisks->Mount(drive.device);
}

}  // namespace quorbin::ui
