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
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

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
  if (Installed("xorriso")) {
    maker = "xorriso -as mkisofs";
  } else if (Installed("genisoimage")) {
    maker = "genisoimage";
  } else if (Installed("mkisofs")) {
    maker = "mkisofs";
  } else {
    return "no ISO maker (xorriso, genisoimage or mkisofs) is installed";
  }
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
      umount2(point_.c_str(), MNT_DETACH);
    }
  }
  if (!device_.empty()) Run("losetup -d " + Quoted(device_) + " 2>/dev/null");
}

std::string ImageMount::AttachLoop(const std::string& image) {
  if (geteuid() != 0) return "loop devices are mounted by root only";
  if (!Installed("losetup")) return "losetup is not installed";
  FILE* losetup = popen(("losetup -f --show -r " + Quoted(image) + " 2>/dev/null").c_str(), "r");
  char line[256] = {};
  if (losetup != nullptr && std::fgets(line, sizeof line, losetup) != nullptr) device_ = line;
  if (losetup != nullptr) pclose(losetup);
  while (!device_.empty() && device_.back() == '\n') device_.pop_back();
  return device_.empty() ? "no free loop device" : "";
}

std::string ImageMount::MountLoop(const std::string& point) {
  if (mount(device_.c_str(), point.c_str(), "iso9660", MS_RDONLY, nullptr) != 0) {
    if (errno == ENODEV) return "this kernel cannot mount iso9660 (no isofs module)";
    return std::string("cannot mount the image: ") + std::strerror(errno);
  }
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
  fuse_ = true;
  return {};
}

}  // namespace quorbin::testing
