/*
 * Reads a mounted file system's label by probing its medium with libblkid, which is loaded at run
 * time and bound once. MountLabel asks MediumFileOf for the medium: the device node under
 * dev_root, an absolute regular-file source, or a fuseiso image. It probes that with ProbeLabel,
 * and for a /dev/loop source with no label it reads the loop's backing file under sys_root and
 * probes that instead. Every failure along the way yields an empty string.
 */
#include "drives/volume_label.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "drives/c_library.h"

namespace quorbin::drives {
namespace {

// loaded is true only when all seven symbols bind; the && chain stops at the first missing one and
// leaves the later pointers null, so callers check loaded before using any.
struct LibBlkid {
  decltype(&blkid_new_probe) new_probe = nullptr;
  decltype(&blkid_probe_set_device) set_device = nullptr;
  decltype(&blkid_probe_enable_superblocks) enable_superblocks = nullptr;
  decltype(&blkid_probe_set_superblocks_flags) set_superblocks_flags = nullptr;
  decltype(&blkid_do_safeprobe) do_safeprobe = nullptr;
  decltype(&blkid_probe_lookup_value) lookup_value = nullptr;
  decltype(&blkid_free_probe) free_probe = nullptr;
  bool loaded = false;

  LibBlkid() {
    // The handle is static, so the library stays open for the process's life and the bound
    // pointers stay valid.
    static const CLibrary library("libblkid.so.1");
    loaded = library.Bind(new_probe, "blkid_new_probe") &&
             library.Bind(set_device, "blkid_probe_set_device") &&
             library.Bind(enable_superblocks, "blkid_probe_enable_superblocks") &&
             library.Bind(set_superblocks_flags, "blkid_probe_set_superblocks_flags") &&
             library.Bind(do_safeprobe, "blkid_do_safeprobe") &&
             library.Bind(lookup_value, "blkid_probe_lookup_value") &&
             library.Bind(free_probe, "blkid_free_probe");
  }
};

bool StartsWith(const std::string& text, const char* prefix) {
  // rfind from position 0 can only match at the start, so "/dev/loop0" starts with "/dev/" and
  // "/dev/loop".
  return text.rfind(prefix, 0) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The image fuseiso lists for `target`, or empty.
std::string FuseisoImage(const std::string& table, const std::string& target) {
  if (table.empty()) return {};
  for (const Mount& mount : ReadMountTable(table)) {
    // Only an absolute source counts as an image path; the first line with a matching target wins.
    if (mount.target == target && StartsWith(mount.source, "/")) return mount.source;
  }
  return {};
}

std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

std::string LabelPlaces::UserFuseisoTable() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.mtab.fuseiso";
}

std::string ProbeLabel(const std::string& path) {
  // Binding is tried once, on the first call; a library that failed to load is not tried again.
  static const LibBlkid blkid;
  if (!blkid.loaded || path.empty()) return {};
  // O_NONBLOCK: an optical drive without a disc answers at once instead of waiting for one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string label;
  struct stat info;
  // The type check keeps libblkid away from FIFOs and character devices, which were opened only to
  // be looked at.
  if (fstat(fd, &info) == 0 && (S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) {
    if (blkid_probe probe = blkid.new_probe()) {
      const char* value = nullptr;
      std::size_t length = 0;
      if (blkid.set_device(probe, fd, 0, 0) == 0 && blkid.enable_superblocks(probe, 1) == 0 &&
          blkid.set_superblocks_flags(probe, BLKID_SUBLKS_LABEL) == 0 &&
          blkid.do_safeprobe(probe) == 0 &&
          blkid.lookup_value(probe, "LABEL", &value, &length) == 0 && value != nullptr) {
        label = value;  // `length` counts the closing zero
      }
      // Freed whether or not the chain succeeded; the label was already copied into a std::string.
      blkid.free_probe(probe);
    }
  }
  close(fd);
  return label;
}

std::string MediumFileOf(const Mount& mount, const LabelPlaces& places) {
  const std::string& source = mount.source;
  // substr(4) keeps the slash: "/dev/sr0" with dev_root "/dev" gives "/dev/sr0", with "/tmp/d"
  // gives "/tmp/d/sr0".
  if (StartsWith(source, "/dev/")) return places.dev_root + source.substr(4);
  if (StartsWith(source, "/")) return IsRegularFile(source) ? source : std::string();
  if (mount.fs_type == "fuse.fuseiso") {
    // fuseiso adds its line while it answers the kernel's first request, which may come after
    // the mount is in the kernel's table; a look at the mount point waits for that answer.
    struct stat ignored;
    stat(mount.target.c_str(), &ignored);
    const std::string image = FuseisoImage(places.fuseiso_table, mount.target);
    return IsRegularFile(image) ? image : std::string();
  }
  return {};
}

std::string MountLabel(const Mount& mount, const LabelPlaces& places) {
  const std::string file = MediumFileOf(mount, places);
  std::string label = ProbeLabel(file);
  if (!label.empty() || !StartsWith(mount.source, "/dev/loop")) return label;
  // substr(5) drops "/dev/", so "/dev/loop3" leads to /sys/block/loop3/loop/backing_file.
  const std::string name = mount.source.substr(5);
  const std::string backing = FirstLine(places.sys_root + "/block/" + name + "/loop/backing_file");
  // The backing file is probed only when it is an absolute path to a regular file.
  return StartsWith(backing, "/") && IsRegularFile(backing) ? ProbeLabel(backing) : std::string();
}

}  // namespace quorbin::drives
