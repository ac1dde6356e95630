#include "checker/drive_argument.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

namespace quorbin::checker {
namespace {

// libmount, opened only when a device is given: a checker started on a directory loads no
// library beyond the C library, and starts as fast as before it knew about drives.
struct LibMount {
  decltype(&mnt_new_table) new_table = nullptr;
  decltype(&mnt_table_parse_file) parse_file = nullptr;
  decltype(&mnt_new_iter) new_iter = nullptr;
  decltype(&mnt_table_next_fs) next_fs = nullptr;
  decltype(&mnt_fs_get_target) get_target = nullptr;
  decltype(&mnt_fs_get_root) get_root = nullptr;
  decltype(&mnt_fs_get_devno) get_devno = nullptr;
  decltype(&mnt_fs_get_id) get_id = nullptr;
  decltype(&mnt_free_iter) free_iter = nullptr;
  decltype(&mnt_unref_table) unref_table = nullptr;

  bool Load() {
    void* library = dlopen("libmount.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto get = [library](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      return function != nullptr;
    };
    return get(new_table, "mnt_new_table") && get(parse_file, "mnt_table_parse_file") &&
           get(new_iter, "mnt_new_iter") && get(next_fs, "mnt_table_next_fs") &&
           get(get_target, "mnt_fs_get_target") && get(get_root, "mnt_fs_get_root") &&
           get(get_devno, "mnt_fs_get_devno") && get(get_id, "mnt_fs_get_id") &&
           get(free_iter, "mnt_free_iter") && get(unref_table, "mnt_unref_table");
  }
};

struct MountPoint {
  std::string target;
  int id = 0;
};

// The mount point of the device's whole file system (mount root "/"), else of any part of it;
// the shortest of those, as the drive picker would name it; with its mount id.
MountPoint MountPointOf(dev_t number, const std::string& mountinfo) {
  static LibMount mnt;
  static const bool loaded = mnt.Load();
  if (!loaded) return {};
  MountPoint whole;
  MountPoint part;
  libmnt_table* table = mnt.new_table();
  if (table == nullptr) return {};
  if (mnt.parse_file(table, mountinfo.c_str()) == 0) {
    libmnt_iter* iter = mnt.new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (iter != nullptr && mnt.next_fs(table, iter, &fs) == 0) {
      const char* target = mnt.get_target(fs);
      if (mnt.get_devno(fs) != number || target == nullptr) continue;
      const char* root = mnt.get_root(fs);
      MountPoint& best = root != nullptr && std::strcmp(root, "/") == 0 ? whole : part;
      if (best.target.empty() || std::strlen(target) < best.target.size()) {
        best.target = target;
        best.id = mnt.get_id(fs);
      }
    }
    mnt.free_iter(iter);
  }
  mnt.unref_table(table);
  return whole.target.empty() ? part : whole;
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
  MountPoint mount = MountPointOf(number, mountinfo);
  drive.root = std::move(mount.target);
  drive.mount_id = mount.id;
  if (!drive.root.empty()) return drive;
  if (read_tray(device) == Tray::kNoDisc) {
    drive.message = "no medium in '" + device + "'";
  } else {
    drive.message = "'" + device + "' is not mounted; mount it with: udisksctl mount -b " + device;
  }
  return drive;
}

}  // namespace quorbin::checker
