#include "drive_argument.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace quorbin::checker {
namespace {

// The mount point of the device's whole file system (mount root "/"), else of any part of it;
// the shortest of those, as the drive picker would name it.
std::string MountPointOf(dev_t number, const std::string& mountinfo) {
  std::string whole;
  std::string part;
  libmnt_table* table = mnt_new_table();
  if (table == nullptr) return {};
  if (mnt_table_parse_file(table, mountinfo.c_str()) == 0) {
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (iter != nullptr && mnt_table_next_fs(table, iter, &fs) == 0) {
      const char* target = mnt_fs_get_target(fs);
      if (mnt_fs_get_devno(fs) != number || target == nullptr) continue;
      const char* root = mnt_fs_get_root(fs);
      std::string& best = root != nullptr && std::strcmp(root, "/") == 0 ? whole : part;
      if (best.empty() || std::strlen(target) < best.size()) best = target;
    }
    mnt_free_iter(iter);
  }
  mnt_unref_table(table);
  return whole.empty() ? part : whole;
}

}  // namespace

Tray ReadTray(const std::string& device) {
  // O_NONBLOCK: an optical drive opens without a disc, and answers without spinning one up.
  const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Tray::kUnknown;
  const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  close(fd);
  if (status == CDS_DISC_OK) return Tray::kDisc;
  if (status == CDS_NO_DISC || status == CDS_TRAY_OPEN) return Tray::kNoDisc;
  return Tray::kUnknown;
}

DriveRoot FindDriveRoot(const std::string& device, dev_t number, const std::string& mountinfo,
                        const std::function<Tray(const std::string&)>& read_tray) {
  DriveRoot drive;
  drive.root = MountPointOf(number, mountinfo);
  if (!drive.root.empty()) return drive;
  if (read_tray(device) == Tray::kNoDisc) {
    drive.message = "no medium in '" + device + "'";
  } else {
    drive.message = "'" + device + "' is not mounted; mount it with: udisksctl mount -b " + device;
  }
  return drive;
}

}  // namespace quorbin::checker
