#include "checker/start_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "checker/drive_argument.h"
#include "engine/path_text.h"

namespace quorbin::checker {

bool FindStartDirectory(const std::string& argument, StartDirectory& start, std::string& error) {
  // The directory is opened by the path as given, and only then named: a working directory
  // without a full path (removed, say) must never turn into another directory.
  posix::OpenedDirectory probe = posix::OpenDirectoryPath(argument.c_str());
  if (argument[0] == '/') {
    start.path = NormalizeDirectoryPath(argument, "/");
  } else if (const auto working_directory = CurrentDirectory()) {
    start.path = NormalizeDirectoryPath(argument, *working_directory);
  } else {
    const int cwd_error = errno;
    error = "the working directory has no full path (" + std::string(std::strerror(cwd_error)) +
            "), so '" + argument + "' cannot be named; give DIRECTORY as a full path";
    return false;
  }
  struct stat info;
  // A drive: looked at only once the path failed to open as a directory, so that the usual
  // start costs nothing more.
  if (!probe.fd.Valid() && stat(argument.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
    const DriveRoot drive = FindDriveRoot(start.path, info.st_rdev);
    if (drive.root.empty()) {
      error = drive.message;
      return false;
    }
    start.path = drive.root;
    probe = posix::OpenDirectoryPath(start.path.c_str());
    // Held to the mount the table named, so that a medium unmounted since (even between the
    // lookup and this open) is refused rather than its empty mount point checked.
    if (probe.fd.Valid()) {
      start.mount = posix::IsKernelMountId(probe.mount)
                        ? static_cast<posix::MountKey>(drive.mount_id)
                        : probe.mount;
    }
  }
  if (!probe.fd.Valid()) {
    if (stat(argument.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      error = "'" + start.path + "' is not a directory";
    } else {
      error = "cannot open directory '" + start.path + "': " + std::strerror(probe.error);
    }
    return false;
  }
  if (posix::IsPseudoFileSystem(probe.fd.Get())) {
    error = "'" + start.path + "' is on a pseudo file system (such as /proc or /sys), which "
            "holds no stored files to check";
    return false;
  }
  return true;
}

}  // namespace quorbin::checker
