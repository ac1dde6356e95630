// One pass over one directory tree: ScanTree walks it depth first in the order the system lists
// it, CheckFile reads every file to its end. Runs on the worker thread only.
//
// What the walk reads and what it passes over:
// - regular files are read; a symbolic link is read as the file it names when that is a regular
//   file reached through the start directory's mount;
// - directories are entered, but never through a symbolic link and never onto another mount
//   (a mount point inside the tree is passed over, as a different drive would be; a bind mount
//   of the same file system too, so nothing is read twice). Mounts are told apart by the
//   kernel's mount id, not by device numbers: an overlay gives its files the device of the
//   layer they come from, which would pass every file of an overlay over;
// - named pipes, sockets, device nodes and every other link are passed over: they are not opened,
//   get no line and are not counted;
// - a start directory on a pseudo file system (/proc, /sys …) is not listed.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "posix_files.h"
#include "run_flags.h"
#include "scan_observer.h"
#include "scan_session.h"

namespace quorbin {

class ScanRun {
 public:
  ScanRun(ScanSession& session, RunFlags& flags);
  ~ScanRun();
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

  // Walks the tree under `start_path` ("/" or a path without a trailing "/").
  void WalkFrom(const std::string& start_path);

 private:
  void ScanTree(posix::OpenedDirectory directory);
  void CheckFile(int dir_fd, const char* name, bool follow_link);
  void ListError(int code);
  void LogErrorLine(std::string_view prefix, int code);
  void RefreshReadouts();
  // True when `error` only says that a call was given up because the run was stopped.
  bool Abandoned(int error) const { return error == EINTR && flags_.Terminated(); }
  // The entry's path below the start directory, as the observer is given it.
  std::string_view RelativeDirectory() const;

  ScanSession& session_;
  RunFlags& flags_;
  WindowSurface& surface_;
  ScanCounters& counters_;
  // One buffer for every block of the run, on a page boundary: the kernel copies out of the page
  // cache fastest into an aligned buffer.
  struct PageFree {
    void operator()(char* block) const { ::operator delete[](block, std::align_val_t{4096}); }
  };
  std::unique_ptr<char[], PageFree> block_;
  std::string path_;               // the directory being listed, grown and cut per level
  std::string line_;               // reused for every line
  std::string file_path_;          // the observed file's relative path, reused for every file
  std::size_t relative_from_ = 0;  // where the part below the start directory begins in path_
  ScanObserver* const observer_;   // nullptr on a plain run
  posix::MountKey start_mount_ = 0;
};

}  // namespace quorbin
