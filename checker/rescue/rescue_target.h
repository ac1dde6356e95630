// The rescue copy's side: the destination folder, the copies in it and the map file beside
// them.
//
// Nothing that is already in the destination is written over unless a map this program wrote
// lists it: a copy is made under a new hidden name (O_CREAT | O_EXCL | O_NOFOLLOW), written,
// synced, its times set and only then renamed to its name (RENAME_NOREPLACE). Every directory
// of the way is opened relative to its parent without following a link. A copy that could not
// be finished is removed, so none is left looking whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/rescue/damage_map.h"
#include "engine/posix_files.h"

namespace quorbin::rescue {

// One file of a rescue map.
struct MapEntry {
  std::string path;  // relative to the checked directory
  std::uint64_t size = 0;
  std::vector<UnreadableRange> ranges;  // what the copy lacks (zeros there)
};

struct RescueMap {
  std::string source;  // the checked directory the copies come from
  std::vector<MapEntry> files;
};

// The map file's text: JSON, one line per file after a first line that names the program, so it
// is read back line by line. Paths are bytes: "path" shows them as the JSON output does,
// "path_hex" holds them exactly.
std::string MapFileText(const RescueMap& map);
// False when the text is no map this program wrote.
bool ParseMapFile(std::string_view text, RescueMap& map);

// Opens (or makes, one level) the destination directory and refuses it where a copy would write
// to the checked medium or into the checked tree: same device or mount as `start_fd`, or `start`
// among its parent directories (by device and inode). False with a reason.
bool OpenDestination(const std::string& dest, int start_fd, posix::UniqueFd& dest_fd,
                     std::string& error);
// True when `path` lies on the checked medium or inside the checked tree (decided on the
// directory it would be in, which must exist); `error` says which.
bool OnCheckedSide(const std::string& path, int start_fd, std::string& error);

// The directory that holds `path` (relative, '/' between parts) under `root_fd`, its parents made
// as needed; `name` gets the last part. A part that is a link or no directory: ENOTDIR.
// `make` false: nothing is made (ENOENT).
posix::UniqueFd OpenParentDirectory(int root_fd, std::string_view path, bool make,
                                    std::string& name, int& error);

// A copy under construction.
class CopyFile {
 public:
  CopyFile() = default;
  CopyFile(const CopyFile&) = delete;
  CopyFile& operator=(const CopyFile&) = delete;
  ~CopyFile() { Discard(); }

  // Refuses (EEXIST) when `name` is taken, unless `replace`. Returns 0 or the errno.
  int Create(posix::UniqueFd dir, std::string name, bool replace);
  // 0 or the errno of the failed write.
  int WriteAt(std::uint64_t offset, const char* data, std::size_t size);
  // Sets the size (unwritten parts are holes, read as zeros), syncs, sets the times and puts the
  // copy in place. 0 or the errno.
  int Complete(std::uint64_t size, const struct timespec times[2]);
  void Discard();
  bool Open() const { return fd_.Valid(); }

 private:
  posix::UniqueFd dir_;
  posix::UniqueFd fd_;
  std::string name_;
  std::string partial_;
  bool replace_ = false;
};

// A copy made earlier, opened to fill in what it lacks: a regular file of `size` bytes.
posix::UniqueFd OpenExistingCopy(int root_fd, std::string_view path, std::uint64_t size,
                                 int& error);

// Writes `text` to `path` through a new file beside it and a rename; `path` may be replaced
// only when `replace`. 0 or the errno.
int WriteFileSafely(const std::string& path, const std::string& text, bool replace);

}  // namespace quorbin::rescue
