// Volume labels read from the medium itself with libblkid: from the device node a mount names,
// or from the disc image behind it (a loop device's backing file, an image a FUSE tool mounted).
// /dev/disk/by-label holds only what udev saw on block devices, so an image mounted through
// FUSE, or any medium on a system without udev, had no label there.
#pragma once

#include <string>

#include "drives/mount_table.h"

namespace quorbin::drives {

// Where the files a label is read from are found; the defaults are the running system's.
struct LabelPlaces {
  std::string dev_root = "/dev";
  std::string sys_root = "/sys";
  // fuseiso's own list of its mounts, in mtab form: the kernel's table names such a mount's
  // source only "fuseiso", and this list names its image. Empty: none.
  std::string fuseiso_table = UserFuseisoTable();

  // fuseiso keeps it in the home of the user who mounted: $HOME/.mtab.fuseiso.
  static std::string UserFuseisoTable();
};

// The label of the file system in the block device or regular file at `path`; empty when it
// has none, or the file cannot be opened or probed. Nothing else (a FIFO, a character device)
// is opened.
std::string ProbeLabel(const std::string& path);

// The block device or image file that holds `mount`'s file system, as found under `places`;
// empty when the mount names none (a network share, a memory file system).
std::string MediumFileOf(const Mount& mount, const LabelPlaces& places);

// The label of `mount`'s file system: probed on its device or image; for a loop device that
// cannot be opened (a user who is not root), on the file behind it.
std::string MountLabel(const Mount& mount, const LabelPlaces& places = {});

}  // namespace quorbin::drives
