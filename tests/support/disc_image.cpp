/*
 * Builds ISO 9660 and ext4 images and mounts them by running command-line tools through the shell,
 * with every argument wrapped by Quoted. Each function returns an empty string on success and a
 * reason otherwise. ImageMount keeps the loop device from AttachLoop, which MountLoop needs first,
 * plus the mount point and whether FUSE mounted it. Its destructor uses these to unmount the right
 * way and then detach the loop device.
 */
#include "tests/support/disc_image.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorbin::testing {
namespace {

bool Installed(const char* tool) {
  // command -v exits with 0 only when the shell finds the tool; its output is discarded.
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Single-quotes for the shell; an embedded quote closes, escapes and reopens, so it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string MakeIsoImage(const std::string& content, const std::string& label,
                         const std::string& image) {
  std::string maker;
  // Tried in this order; xorriso's mkisofs emulation takes the same flags as the other two.
  if (Installed("xorriso")) {
    maker = "xorriso -as mkisofs";
  } else if (Installed("genisoimage")) {
    maker = "genisoimage";
  } else if (Installed("mkisofs")) {
    maker = "mkisofs";
  } else {
    return "no ISO maker (xorriso, genisoimage or mkisofs) is installed";
  }
  // -R and -J add Rock Ridge and Joliet names; -V sets the volume label.
  const std::string command = maker + " -quiet -R -J -V " + Quoted(label) + " -o " +
                              Quoted(image) + " " + Quoted(content) + " >/dev/null 2>&1";
  return Run(command) ? std::string() : "the ISO maker failed: " + command;
}

ImageMount::~ImageMount() {
  if (!point_.empty()) {
    if (fuse_) {
      if (!Run("fusermount3 -u " + Quoted(point_) + " 2>/dev/null")) {
        Run("fusermount -u " + Quoted(point_) + " 2>/dev/null");
      }
    } else {
      // MNT_DETACH detaches even while the mount is busy, so destruction does not fail on open
      // files.
      umount2(point_.c_str(), MNT_DETACH);
    }
  }
  // Runs after the unmount, so the device is no longer in use when it is detached.
  if (!device_.empty()) Run("losetup -d " + Quoted(device_) + " 2>/dev/null");
}

std::string ImageMount::AttachLoop(const std::string& image) {
  if (geteuid() != 0) return "loop devices are mounted by root only";
  if (!Installed("losetup")) return "losetup is not installed";
  // -f picks the first free device, --show prints its name on one line, and -r attaches it
  // read-only.
  FILE* losetup = popen(("losetup -f --show -r " + Quoted(image) + " 2>/dev/null").c_str(), "r");
  char line[256] = {};
  if (losetup != nullptr && std::fgets(line, sizeof line, losetup) != nullptr) device_ = line;
  if (losetup != nullptr) pclose(losetup);
  while (!device_.empty() && device_.back() == '\n') device_.pop_back();
  return device_.empty() ? "no free loop device" : "";
}

std::string MakeExt4Image(const std::string& content, const std::string& image,
                          unsigned megabytes) {
  if (!Installed("mkfs.ext4")) return "mkfs.ext4 is not installed";
  if (!Run("mkfs.ext4 -q -F -b 4096 -d " + Quoted(content) + " " + Quoted(image) + " " +
           std::to_string(megabytes) + "M >/dev/null 2>&1")) {
    return "mkfs.ext4 -d failed (e2fsprogs before 1.43?)";
  }
  return {};
}

std::string Ext4BlockOffset(const std::string& image, const std::string& path,
                            std::uint64_t block, std::uint64_t& offset) {
  if (!Installed("debugfs")) return "debugfs is not installed";
  FILE* debugfs = popen(("debugfs -R " + Quoted("bmap " + path + " " + std::to_string(block)) +
                         " " + Quoted(image) + " 2>/dev/null")
                            .c_str(),
                        "r");
  if (debugfs == nullptr) return "cannot run debugfs";
  char line[64] = {};
  const bool answered = std::fgets(line, sizeof line, debugfs) != nullptr;
  pclose(debugfs);
  char* end = nullptr;
  const unsigned long long physical = answered ? std::strtoull(line, &end, 10) : 0;
  // A zero block means debugfs mapped nothing (a hole, or no answer); end == line means no number
  // was read.
  if (physical == 0 || end == line) return "debugfs gave no block for " + path;
  // 4096 matches the -b 4096 given in MakeExt4Image; for example, physical block 1234 gives an
  // offset of 5054464.
  offset = physical * 4096;
  return {};
}

std::string ImageMount::MountLoop(const std::string& point, const char* type) {
  // Needs AttachLoop to have succeeded first, since device_ names the source.
  if (mount(device_.c_str(), point.c_str(), type, MS_RDONLY, nullptr) != 0) {
    // ENODEV means the kernel has no driver for `type`.
    if (errno == ENODEV) return std::string("this kernel cannot mount ") + type;
    return std::string("cannot mount the image: ") + std::strerror(errno);
  }
  // Set only on success, so the destructor unmounts only what this object mounted.
  point_ = point;
  return {};
}

std::string ImageMount::MountFuseiso(const std::string& image, const std::string& point) {
  if (!Installed("fuseiso")) return "fuseiso is not installed";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (!Run("fuseiso " + Quoted(image) + " " + Quoted(point) + " >/dev/null 2>&1")) {
    return "fuseiso cannot mount here";
  }
  point_ = point;
  // Makes the destructor use fusermount instead of umount2.
  fuse_ = true;
  return {};
}

}  // namespace quorbin::testing
