#include "drives/tray.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>  // the CDROM header uses INT_MAX

namespace quorbin::drives {

Tray ReadTray(const std::string& device_node) {
  // O_NONBLOCK: an optical drive opens without a disc, and answers without spinning one up.
  const int fd = open(device_node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT || errno == ENXIO || errno == ENODEV ? Tray::kNoDevice : Tray::kUnknown;
  }
  const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  close(fd);
  switch (status) {
    case CDS_DISC_OK:
      return Tray::kDisc;
    case CDS_NO_DISC:
    case CDS_TRAY_OPEN:
      return Tray::kNoDisc;
    default:
      return Tray::kUnknown;
  }
}

}  // namespace quorbin::drives
