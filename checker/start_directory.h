// Where a run starts: DIRECTORY as the user gave it, named by its full path, or for a DEVICE the
// root where its medium is mounted. Refused here, before anything is read: what is not a
// directory, what cannot be opened, a pseudo file system, a drive with no mounted medium.
#pragma once

#include <string>

#include "engine/posix_files.h"

namespace quorbin::checker {

struct StartDirectory {
  std::string path;  // full and normalized: "/" or no trailing "/"
  // A drive's medium: the mount its root was found on, which the walk holds it to; 0 for a
  // directory given by path.
  posix::MountKey mount = 0;
};

// False with a sentence for the user (a usage error) when `argument` gives nothing to check.
bool FindStartDirectory(const std::string& argument, StartDirectory& start, std::string& error);

}  // namespace quorbin::checker
