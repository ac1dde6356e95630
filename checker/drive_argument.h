// A drive named on the command line in place of a directory, as the window's drive picker knows
// it: a block device (an optical drive, a stick's partition) stands for the root where its
// medium is mounted. The checker mounts nothing and talks to no daemon: for a medium that is not
// mounted it names the command that mounts it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "drives/mount_table.h"
#include "drives/tray.h"

namespace quorbin::checker {

struct DriveRoot {
  std::string root;     // where the medium is mounted; empty when `message` says why not
  std::string message;  // for the user: no medium, or not mounted and how to mount it
  int mount_id = 0;     // the table's id of the mount at `root` (the kernel's mount id)
};

// `device` is the path given, `number` its st_rdev. The mount table and the tray are read
// through the last two parameters so that tests can give their own.
DriveRoot FindDriveRoot(const std::string& device, dev_t number,
                        const std::string& mountinfo = drives::kRunningMountTable,
                        const std::function<drives::Tray(const std::string&)>& read_tray =
                            drives::ReadTray);

}  // namespace quorbin::checker
