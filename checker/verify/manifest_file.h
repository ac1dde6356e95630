// The manifest that --write-sums writes, made so that nothing but the file the user named is ever
// written, and that name only ever holds a whole list:
//  - before the run, the target is looked at: an existing name that is not a regular file (a
//    device, a link, a directory) is refused, and so is a directory inside the checked tree
//    (by identity, see tree_identity.h);
//  - the list is written to a new file beside it, created with O_EXCL|O_NOFOLLOW under a name
//    nobody can guess, so a link planted in advance is never followed;
//  - only a run that read and wrote every file commits it: flush, fsync, rename over the target,
//    fsync of the directory. Every other ending removes the new file.
// The directory is held open from the check to the rename, so all of it happens in the directory
// that was checked, whatever is renamed or mounted over its path meanwhile.
#pragma once

#include <cstdio>
#include <string>

#include "engine/posix_files.h"

namespace quorbin::verify {

class ManifestFile {
 public:
  ManifestFile() = default;
  ManifestFile(const ManifestFile&) = delete;
  ManifestFile& operator=(const ManifestFile&) = delete;
  ~ManifestFile();  // an uncommitted new file is removed

  // Before the run. `start_fd` is the checked directory. False with a reason for the user.
  bool Check(const std::string& path, int start_fd, std::string& error);
  // The new file, empty. False with a reason.
  bool Create(std::string& error);
  std::FILE* Stream() const { return stream_; }
  // Puts the whole list in place. False with a reason (the new file is removed then).
  bool Commit(std::string& error);
  // Closes and removes the new file.
  void Discard();
  // Removes the new file's name only, for a run that ends while its worker may still hold the
  // stream. Safe from any thread once Create has returned.
  void Abandon();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;      // as given
  std::string name_;      // the last part of it
  posix::UniqueFd directory_;
  std::string partial_;   // the new file's name in directory_; empty when there is none
  std::FILE* stream_ = nullptr;
};

}  // namespace quorbin::verify
