// The drive table, read from the mount table, /sys and /dev.
//
// What is listed, and what is left out:
// - Pseudo file systems (proc, sysfs, cgroup, ...) hold no files a person stores: left out.
// - Mounts under /proc, /sys, /dev and /run are the system's own (/dev/shm, /run/lock,
//   /run/user/N, ...): left out, except /run/media, where desktops mount removable media.
// - An overlay is kept only as the root "/" (a container's own root); elsewhere it is the
//   innards of a container engine.
// - A mount point mounted over again shows only the last mount: the earlier one is hidden.
// - A bind mount (mount root other than "/") is left out when the same device is already listed
//   with a root that holds it: it would show the same files twice. Bind mounts of single files
//   (as containers do for /etc/hosts) are left out too: there is no directory to open.
// - Optical drives are listed after the other drives, by device name, one entry a drive whether
//   a disc is in it and mounted or not: where its medium is mounted is looked up again when the
//   drive is chosen (optical_medium.h).
// - When nothing at all is mounted (no mount table), "/" is listed as a fixed drive.
// - A label is udev's (/dev/disk/by-label) where it has one, else read from the medium itself
//   (drives/volume_label.h): a disc image mounted through FUSE or a loop device has none there.
#include "ui/drive_table.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "drives/mount_table.h"
#include "drives/volume_label.h"

namespace quorbin::ui {
namespace {

// One line of the mount table, unescaped.
struct MountEntry {
  QString device_number;  // "MAJ:MIN"
  QString root;           // the part of the file system mounted
  QString mount_point;
  QString fs_type;
  QString source;
  drives::Mount mount;  // the same, as the drive layer has it
};

// Names separated by spaces, as a set.
QSet<QString> NameSet(const char* names) {
  const QStringList list = QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return QSet<QString>(list.begin(), list.end());
}

bool IsPseudoFileSystem(const QString& type) {
  static const QSet<QString> kPseudo = NameSet(
      "proc sysfs devpts devtmpfs cgroup cgroup2 debugfs tracefs securityfs pstore bpf configfs "
      "fusectl mqueue hugetlbfs binfmt_misc autofs efivarfs selinuxfs nsfs rpc_pipefs nfsd devfs "
      "sockfs pipefs fuse.lxcfs fuse.portal fuse.gvfsd-fuse");
  return kPseudo.contains(type);
}

bool IsNetworkFileSystem(const QString& type) {
  static const QSet<QString> kNetwork = NameSet(
      "nfs nfs4 cifs smb3 smbfs 9p afs ceph glusterfs davfs ncpfs fuse.sshfs fuse.glusterfs "
      "fuse.rclone fuse.davfs2");
  return kNetwork.contains(type);
}

bool IsUnder(const QString& path, const QString& directory) {
  return path == directory || path.startsWith(directory + QLatin1Char('/'));
}

// Whether the absolute path `path` lies in `root` or below it, part by part ("/media/disc2" is
// not in "/media/disc").
bool RootHolds(const QString& root, const QString& path) {
  if (root == QStringLiteral("/")) return path.startsWith(QLatin1Char('/'));
  return IsUnder(path, root);
}

bool IsSystemMountPoint(const QString& mount_point) {
  if (IsUnder(mount_point, QStringLiteral("/run/media"))) return false;
  for (const char* tree : {"/proc", "/sys", "/dev", "/run"}) {
    if (IsUnder(mount_point, QString::fromLatin1(tree))) return true;
  }
  return false;
}

// /dev/disk/by-label names escape bytes as "\xHH" ("\x20" for a space, "\x2f" for "/").
QString UnescapeLabel(const QByteArray& name) {
  QByteArray bytes;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      bytes.append(static_cast<char>(name.mid(i + 2, 2).toInt(nullptr, 16)));
      i += 3;
      continue;
    }
    bytes.append(name[i]);
  }
  return QString::fromUtf8(bytes);
}

// The drive layer's table, in Qt's strings; the mount itself is kept for the rules that the
// checker shares (which mount names a device, its label).
std::vector<MountEntry> ReadMountTable(const QString& path) {
  std::vector<MountEntry> entries;
  for (drives::Mount& mount : drives::ReadMountTable(QFile::encodeName(path).toStdString())) {
    MountEntry entry;
    entry.device_number =
        QStringLiteral("%1:%2").arg(major(mount.number)).arg(minor(mount.number));
    entry.root = QFile::decodeName(QByteArray::fromStdString(mount.root));
    entry.mount_point = QFile::decodeName(QByteArray::fromStdString(mount.target));
    entry.fs_type = QFile::decodeName(QByteArray::fromStdString(mount.fs_type));
    entry.source = QFile::decodeName(QByteArray::fromStdString(mount.source));
    entry.mount = std::move(mount);
    entries.push_back(std::move(entry));
  }
  return entries;
}

QString ReadSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.read(4096)).trimmed();
}

int MajorOf(const QString& device_number) {
  return device_number.section(QLatin1Char(':'), 0, 0).toInt();
}

// A block device as /sys shows it: its own directory and that of its whole disk (the same for
// a device that is not a partition).
struct BlockDevice {
  QString name;       // "sdb1", "sr0", "loop3"
  QString disk_name;  // "sdb", "sr0", "loop3"
  QString disk_dir;
};

std::optional<BlockDevice> FindBlockDevice(const DriveTableSource& source,
                                           const QString& device_number, const QString& node) {
  QString dir;
  if (MajorOf(device_number) != 0) {
    dir = QFileInfo(source.sys_root + QStringLiteral("/dev/block/") + device_number)
              .canonicalFilePath();
  }
  if (dir.isEmpty() && node.startsWith(QStringLiteral("/dev/"))) {
    const QString name = QFileInfo(node).fileName();
    dir = QFileInfo(source.sys_root + QStringLiteral("/class/block/") + name).canonicalFilePath();
    if (dir.isEmpty()) {
      dir = QFileInfo(source.sys_root + QStringLiteral("/block/") + name).canonicalFilePath();
    }
  }
  if (dir.isEmpty()) return std::nullopt;
  BlockDevice device;
  device.name = QFileInfo(dir).fileName();
  device.disk_dir =
      QFileInfo::exists(dir + QStringLiteral("/partition")) ? QFileInfo(dir).absolutePath() : dir;
  device.disk_name = QFileInfo(device.disk_dir).fileName();
  return device;
}

bool IsOpticalDisk(const QString& disk_name, const QString& disk_dir) {
  return disk_name.startsWith(QStringLiteral("sr")) ||
         ReadSmallFile(disk_dir + QStringLiteral("/device/type")) == QStringLiteral("5");
}

bool EndsInIso(const QString& path) {
  return path.endsWith(QStringLiteral(".iso"), Qt::CaseInsensitive);
}

// The path a symbolic link names, made absolute against the link's folder; empty if not a link.
QString LinkTarget(const QString& link) {
  const QByteArray encoded = QFile::encodeName(link);
  QByteArray target(4096, '\0');
  const ssize_t length = readlink(encoded.constData(), target.data(), target.size());
  if (length <= 0 || length >= target.size()) return {};
  target.truncate(length);
  const QString text = QFile::decodeName(target);
  if (text.startsWith(QLatin1Char('/'))) return QDir::cleanPath(text);
  return QDir::cleanPath(QFileInfo(link).absolutePath() + QLatin1Char('/') + text);
}

QString FindLabel(const DriveTableSource& source, const QSet<QString>& device_nodes) {
  const QDir by_label(source.dev_root + QStringLiteral("/disk/by-label"));
  const QStringList names =
      by_label.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    const QString link = by_label.filePath(name);
    const QString target = LinkTarget(link);
    if (target.isEmpty()) continue;
    if (device_nodes.contains(target) ||
        device_nodes.contains(QFileInfo(target).canonicalFilePath())) {
      return UnescapeLabel(QFile::encodeName(name));
    }
  }
  return {};
}

DriveType TypeOf(const MountEntry& mount, const std::optional<BlockDevice>& block) {
  const QString& type = mount.fs_type;
  if (type == QStringLiteral("tmpfs") || type == QStringLiteral("ramfs")) {
    return DriveType::kRamDisk;
  }
  if (IsNetworkFileSystem(type)) return DriveType::kNetwork;
  if (type == QStringLiteral("iso9660") || type == QStringLiteral("udf")) return DriveType::kCdRom;
  // A disc image opened through FUSE (fuseiso and its kin).
  if (type.startsWith(QStringLiteral("fuse")) &&
      (type.contains(QStringLiteral("iso"), Qt::CaseInsensitive) || EndsInIso(mount.source))) {
    return DriveType::kCdRom;
  }
  if (block) {
    if (IsOpticalDisk(block->disk_name, block->disk_dir)) return DriveType::kCdRom;
    if (block->disk_name.startsWith(QStringLiteral("loop")) &&
        EndsInIso(ReadSmallFile(block->disk_dir + QStringLiteral("/loop/backing_file")))) {
      return DriveType::kCdRom;
    }
    if (ReadSmallFile(block->disk_dir + QStringLiteral("/removable")) == QStringLiteral("1")) {
      return DriveType::kRemovable;
    }
  } else if (mount.source.startsWith(QStringLiteral("/dev/sr"))) {
    return DriveType::kCdRom;
  }
  return DriveType::kFixed;
}

bool PathLess(const QString& a, const QString& b) {
  return drives::PathLess(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString());
}

// Keeps the last mount on each mount point: it hides those before it.
std::vector<MountEntry> VisibleMounts(const std::vector<MountEntry>& entries) {
  std::vector<MountEntry> visible;
  QSet<QString> seen;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.contains(it->mount_point)) continue;
    seen.insert(it->mount_point);
    visible.push_back(*it);
  }
  std::reverse(visible.begin(), visible.end());
  return visible;
}

bool Wanted(const MountEntry& mount) {
  if (IsPseudoFileSystem(mount.fs_type)) return false;
  if (IsSystemMountPoint(mount.mount_point)) return false;
  if (mount.fs_type == QStringLiteral("overlay") && mount.mount_point != QStringLiteral("/")) {
    return false;
  }
  return true;
}

// Looked at only for bind mounts of block devices, so that no network mount point is touched.
bool IsBoundFile(const MountEntry& mount) {
  if (mount.root == QStringLiteral("/") || MajorOf(mount.device_number) == 0) return false;
  const QFileInfo info(mount.mount_point);
  return info.exists() && !info.isDir();
}

}  // namespace

DriveTableSource DriveTableSourceFromEnvironment() {
  const QString directory = qEnvironmentVariable("QUORBIN_DRIVE_TABLE");
  if (directory.isEmpty()) return {};
  return {directory + QStringLiteral("/mountinfo"), directory + QStringLiteral("/sys"),
          directory + QStringLiteral("/dev"), directory + QStringLiteral("/mtab.fuseiso")};
}

std::vector<Drive> ReadDriveTable(const DriveTableSource& source, DriveLabels labels) {
  const std::vector<MountEntry> all = ReadMountTable(source.mountinfo);
  std::vector<MountEntry> mounts;
  for (const MountEntry& mount : VisibleMounts(all)) {
    if (Wanted(mount) && !IsBoundFile(mount)) mounts.push_back(mount);
  }

  // Whole mounts first, so that a bind mount is weighed against every mount that could hold it.
  std::stable_sort(mounts.begin(), mounts.end(), [](const MountEntry& a, const MountEntry& b) {
    return PathLess(a.root, b.root);
  });
  std::vector<MountEntry> kept;
  for (const MountEntry& mount : mounts) {
    const bool duplicate = mount.root != QStringLiteral("/") &&
                           std::any_of(kept.begin(), kept.end(), [&](const MountEntry& other) {
                             return other.device_number == mount.device_number &&
                                    other.fs_type == mount.fs_type &&
                                    RootHolds(other.root, mount.root);
                           });
    if (!duplicate) kept.push_back(mount);
  }

  // An optical drive is one entry for the device, wherever its disc is mounted: it keeps its
  // place in the list as a drive letter would, while discs come and go.
  struct OpticalDisk {
    QString name;
    QString number;
  };
  std::vector<OpticalDisk> optical;
  const QStringList disks = QDir(source.sys_root + QStringLiteral("/block"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& disk : disks) {
    const QString disk_dir = source.sys_root + QStringLiteral("/block/") + disk;
    if (IsOpticalDisk(disk, disk_dir)) {
      optical.push_back({disk, ReadSmallFile(disk_dir + QStringLiteral("/dev"))});
    }
  }
  auto optical_disk_of = [&](const MountEntry& mount,
                             const std::optional<BlockDevice>& block) -> const OpticalDisk* {
    for (const OpticalDisk& disk : optical) {
      if ((block && block->disk_name == disk.name) ||
          (!disk.number.isEmpty() && disk.number == mount.device_number) ||
          mount.source == QStringLiteral("/dev/") + disk.name) {
        return &disk;
      }
    }
    return nullptr;
  };

  const drives::LabelPlaces label_places{QFile::encodeName(source.dev_root).toStdString(),
                                         QFile::encodeName(source.sys_root).toStdString(),
                                         QFile::encodeName(source.fuseiso_table).toStdString()};
  std::vector<Drive> drives;
  std::vector<Drive> mounted_optical(optical.size());
  std::vector<const MountEntry*> optical_mounts(optical.size(), nullptr);
  for (const MountEntry& mount : kept) {
    const std::optional<BlockDevice> block =
        FindBlockDevice(source, mount.device_number, mount.source);
    Drive drive;
    drive.root = mount.mount_point;
    drive.device = mount.source;
    drive.type = TypeOf(mount, block);
    if (drive.type == DriveType::kNetwork) {
      drive.label = mount.source;
    } else {
      if (block || mount.source.startsWith(QStringLiteral("/dev/"))) {
        QSet<QString> nodes = {QDir::cleanPath(mount.source)};
        if (block) nodes.insert(source.dev_root + QLatin1Char('/') + block->name);
        drive.label = FindLabel(source, nodes);
      }
      // Read from the medium where udev named none: a disc image mounted through FUSE or a
      // loop device, a system without udev.
      if (drive.label.isEmpty() && labels == DriveLabels::kFromMediumToo) {
        drive.label = QString::fromStdString(drives::MountLabel(mount.mount, label_places));
      }
    }
    if (const OpticalDisk* disk = optical_disk_of(mount, block)) {
      const auto index = static_cast<std::size_t>(disk - optical.data());
      // Of two mounts of one disc, the one the checker names for its device names it here.
      if (optical_mounts[index] == nullptr ||
          drives::NamesDeviceBefore(mount.mount, optical_mounts[index]->mount)) {
        mounted_optical[index] = drive;
        optical_mounts[index] = &mount;
      }
      continue;
    }
    drives.push_back(drive);
  }
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return PathLess(a.root, b.root); });
  if (drives.empty()) {
    Drive root;
    root.root = QStringLiteral("/");
    drives.push_back(root);
  }

  for (std::size_t i = 0; i < optical.size(); ++i) {
    Drive drive = mounted_optical[i];
    // Named as the system names it, whichever /dev the table was read from.
    drive.device = QStringLiteral("/dev/") + optical[i].name;
    drive.type = DriveType::kCdRom;
    drive.optical = true;
    drive.mounted = !drive.root.isEmpty();
    drives.push_back(drive);
  }
  return drives;
}

int DriveHolding(const std::vector<Drive>& drives, const QString& path) {
  int best = -1;
  qsizetype best_length = -1;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const QString& root = drives[i].root;
    if (root.isEmpty()) continue;
    if (RootHolds(root, path) && root.size() > best_length) {
      best = static_cast<int>(i);
      best_length = root.size();
    }
  }
  return best;
}

}  // namespace quorbin::ui
