// The drives a person would recognise on Linux, read from the mount table and /sys, in place of
// drive letters: mounted file systems that hold files (pseudo file systems left out) and optical
// drives, with or without a disc. Read through a seam so that tests can point it at fixture files.
#pragma once

#include <QFile>
#include <QString>
#include <vector>

#include "drives/volume_label.h"

namespace quorbin::ui {

enum class DriveType { kRemovable, kFixed, kNetwork, kCdRom, kRamDisk };

struct Drive {
  QString root;        // the mount point ("/", "/media/disc"); empty for a drive with no medium
  QString device;      // the mount source or device node ("/dev/sr0", "server:/export", "tmpfs")
  QString label;       // volume label, or for a network drive the name of its connection
  DriveType type = DriveType::kFixed;
  bool mounted = true;  // false: an optical drive whose medium, if it holds one, is not mounted
  bool optical = false;  // an optical drive's device: its root is looked up when it is chosen
};

using DriveList = std::vector<Drive>;

// Where the table is read from; the defaults are the running system's.
struct DriveTableSource {
  QString mountinfo = QStringLiteral("/proc/self/mountinfo");
  QString sys_root = QStringLiteral("/sys");
  QString dev_root = QStringLiteral("/dev");
  // fuseiso's list of the images it mounted, where a FUSE-mounted image's label is read from.
  QString fuseiso_table =
      QFile::decodeName(QByteArray::fromStdString(drives::LabelPlaces::UserFuseisoTable()));
};

// The running system's sources, unless QUORBIN_DRIVE_TABLE names a directory: then its
// `mountinfo`, `sys`, `dev` and `mtab.fuseiso` stand in for /proc/self/mountinfo, /sys, /dev and
// fuseiso's list. The tests that start the window set it, so that the drives of the machine
// they run on (a mounted disc image, an optical drive) never change what the window chooses at
// start-up.
DriveTableSource DriveTableSourceFromEnvironment();

// Where labels come from: udev's names alone (a listing of /dev/disk/by-label, no device is
// opened), or also the medium itself where udev names none (libblkid opens the device or the
// image behind it, which may wait for a slow or failing disc).
enum class DriveLabels { kUdevOnly, kFromMediumToo };

// The drives in path order of their roots; optical drives come after, by device name.
std::vector<Drive> ReadDriveTable(const DriveTableSource& source = {},
                                  DriveLabels labels = DriveLabels::kFromMediumToo);

// The drive whose root holds `path` (longest matching root), or -1.
int DriveHolding(const std::vector<Drive>& drives, const QString& path);

}  // namespace quorbin::ui
