/*
 * Finds where a block device's medium is mounted by looking up its device number in the mount
 * table; when no mount names it, leaves root empty and sets a message saying there is no medium or
 * how to mount it.
 */
#include "checker/drive_argument.h"

#include <vector>

namespace quorbin::checker {

DriveRoot FindDriveRoot(const std::string& device, dev_t number, const std::string& mountinfo,
                        const std::function<drives::Tray(const std::string&)>& read_tray) {
  DriveRoot drive;
  const std::vector<drives::Mount> table = drives::ReadMountTable(mountinfo);
  // The first mount in the table that names the device wins, and its id is kept so the caller can
  // hold the walk to that mount.
  if (const drives::Mount* mount = drives::MountNamingDevice(table, number)) {
    drive.root = mount->target;
    drive.mount_id = mount->id;
    return drive;
  }
  // Every tray state other than kNoDisc gets the mount hint.
  if (read_tray(device) == drives::Tray::kNoDisc) {
    drive.message = "no medium in '" + device + "'";
  } else {
    drive.message = "'" + device + "' is not mounted; mount it with: udisksctl mount -b " + device;
  }
  return drive;
}

}  // namespace quorbin::checker
