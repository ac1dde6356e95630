#include "ui/optical_medium.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <optional>

#include "ui/udisks_client.h"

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

namespace {

// What the mount table and the drive itself tell, before UDisks2 is asked; `tray` gets the tray.
std::optional<MediumLocation> LocalAnswer(const Drive& drive, const DriveTableSource& source,
                                          const UdisksClient* udisks, TrayState& tray) {
  // Mounted already, by a desktop's automounter or by hand.
  for (const Drive& now : ReadDriveTable(source)) {
    if (now.optical && now.device == drive.device && now.mounted) {
      return MediumLocation{0, now.root};
    }
  }
  tray = ReadTrayState(source.dev_root + QLatin1Char('/') + QFileInfo(drive.device).fileName());
  if (tray == TrayState::kNoDevice) return MediumLocation{ENODEV, {}};
  if (tray == TrayState::kNoDisc) return MediumLocation{ENOMEDIUM, {}};
  if (udisks == nullptr) return MediumLocation{ENODEV, {}};
  return std::nullopt;
}

}  // namespace

void LocateMediumAsync(const Drive& drive, const DriveTableSource& source, UdisksClient* udisks,
                       MediumDone done) {
  TrayState tray = TrayState::kUnknown;
  if (const auto known = LocalAnswer(drive, source, udisks, tray)) return done(*known);
  udisks->FindMedium(drive.device, tray == TrayState::kDisc, std::move(done));
}

}  // namespace quorbin::ui
