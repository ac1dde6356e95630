/*
 * DirectoryWithin tells whether one open directory is the other or lies anywhere below it, using
 * two tests. The first climbs ".." from the inner directory, comparing device and inode with the
 * outer one. The second compares each directory's place in its file system, built from its mount
 * ID, the mount table and its /proc/self/fd link. The second test finds containment that the
 * parent chain misses, when the same file system is reachable through two mounts. Either test
 * suffices; any failure along the way counts as not within.
 */
#include "checker/verify/tree_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "drives/mount_table.h"
#include "engine/posix_files.h"

namespace quorbin::verify {
namespace {

bool SameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Deep enough for any real tree; a file system that answers ".." in a circle cannot keep us.
constexpr int kMaxLevels = 4096;

bool ReachedByParents(int inner_fd, const struct stat& outer) {
  // O_PATH descriptors let the climb pass directories that cannot be read.
  posix::UniqueFd current(openat(inner_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int level = 0; current.Valid() && level < kMaxLevels; ++level) {
    struct stat here;
    if (fstat(current.Get(), &here) != 0) return false;
    if (SameDirectory(here, outer)) return true;
    posix::UniqueFd parent(openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above;
    // The root's ".." is the root itself, which ends the climb.
    if (!parent.Valid() || fstat(parent.Get(), &above) != 0 || SameDirectory(above, here)) {
      return false;  // the root
    }
    current = std::move(parent);
  }
  // After kMaxLevels steps, or when a directory cannot be opened, the answer is no.
  return false;
}

// Where a directory lies in its file system: the file system (its device number) and the path.
struct FileSystemPlace {
  dev_t device = 0;
  std::string path;
};

std::optional<FileSystemPlace> PlaceOf(int fd) {
  struct statx info;
  // The mask is checked because statx may return without filling the mount ID.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 ||
      (info.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string seen(4096, '\0');
  const ssize_t length = readlink(link, seen.data(), seen.size());
  // A link filling the buffer may be truncated, and one not starting with '/' is no usable path.
  if (length <= 0 || static_cast<std::size_t>(length) >= seen.size() || seen[0] != '/') {
    return std::nullopt;
  }
  seen.resize(static_cast<std::size_t>(length));

  const std::vector<drives::Mount> table = drives::ReadMountTable();
  const drives::Mount* mount = drives::MountWithId(table, static_cast<int>(info.stx_mnt_id));
  if (mount == nullptr) return std::nullopt;
  const std::string& mount_point = mount->target;
  std::string below;
  // The part of the path below the mount point: with mount "/mnt/disc" and seen "/mnt/disc/a/b",
  // below is "/a/b".
  if (mount_point == "/") {
    below = seen == "/" ? "" : seen;
  } else if (seen == mount_point) {
    below = "";
  } else if (seen.compare(0, mount_point.size() + 1, mount_point + "/") == 0) {
    below = seen.substr(mount_point.size());
  } else {
    return std::nullopt;  // not reached where its mount is: no answer from here
  }
  // The mount's root path is put in front: root "/data" with below "/a" gives "/data/a", while
  // root "/" with below "" gives "/".
  FileSystemPlace place{mount->number, (mount->root == "/" ? "" : mount->root) + below};
  if (place.path.empty()) place.path = "/";
  return place;
}

bool WithinByFileSystemPath(int inner_fd, int outer_fd) {
  const std::optional<FileSystemPlace> inner = PlaceOf(inner_fd);
  const std::optional<FileSystemPlace> outer = PlaceOf(outer_fd);
  if (!inner || !outer || inner->device != outer->device) return false;
  // The outer path "/" holds everything on its device, and the prefix ends in "/" so that "/ab" is
  // not taken as inside "/a".
  if (outer->path == "/" || inner->path == outer->path) return true;
  return inner->path.compare(0, outer->path.size() + 1, outer->path + "/") == 0;
}

}  // namespace

bool DirectoryWithin(int inner_fd, int outer_fd) {
  struct stat outer;
  if (fstat(outer_fd, &outer) != 0) return false;
  return ReachedByParents(inner_fd, outer) || WithinByFileSystemPath(inner_fd, outer_fd);
}

}  // namespace quorbin::verify
