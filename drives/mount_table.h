// The mount table as libmount reads it, and the one rule for which mount names a device's root.
// Plain C++ with no Qt: the checker and the window both read their drives through here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorbin::drives {

inline constexpr const char* kRunningMountTable = "/proc/self/mountinfo";

struct Mount {
  int id = 0;          // the kernel's mount id
  dev_t number = 0;    // the file system's device number
  std::string root;    // the part of the file system mounted: "/" for all of it
  std::string target;  // the mount point
  std::string fs_type;
  std::string source;  // the device node, image, server path, or the name a FUSE tool gave
};

// The mounts on absolute mount points, in table order, unescaped. An unreadable table, or no
// libmount on the system, gives an empty table.
std::vector<Mount> ReadMountTable(const std::string& path = kRunningMountTable);

// Compares paths part by part, so that a folder comes right before what lies inside it
// ("/a" < "/a/b" < "/a-b"), the order the drive picker lists roots in.
bool PathLess(const std::string& a, const std::string& b);

// Whether a mount point is mounted over by a later entry of the table, so that its path now
// leads to that later mount.
bool IsHidden(const std::vector<Mount>& table, std::size_t index);

// Of two mounts of one device, whether `a` names the device's root rather than `b`:
// - a mount of the whole file system before one of a part of it, since only the whole shows
//   everything on the medium;
// - then the first in the picker's order (PathLess), so that the root the checker names for a
//   device is the first of its roots a person sees listed in the window, and never a mount
//   below another mount of the same medium.
// Shortest path was the checker's earlier rule; it agreed with this one on nested mounts but
// not on siblings ("/zz" against "/aaaa"), where the picker had always shown "/aaaa" first.
bool NamesDeviceBefore(const Mount& a, const Mount& b);

// The mount that names the root of device `number`, or null when it is not mounted. A mount
// point another mount now hides is taken only when the device has no other: a path that leads
// elsewhere is a worse name, and the checker still refuses a medium hidden that way, rather
// than calling it unmounted.
const Mount* MountNamingDevice(const std::vector<Mount>& table, dev_t number);

// The mount with kernel id `id`, or null.
const Mount* MountWithId(const std::vector<Mount>& table, int id);

}  // namespace quorbin::drives
