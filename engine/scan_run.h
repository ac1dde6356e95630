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
//
// With read-ahead, the walk runs ahead of the log: what it finds (a directory, a listing failure,
// a file) goes into a bounded queue of walk events, each file also to the readers; the worker
// writes an event's lines when it reaches the queue's head, in walk order, with the safe point the
// sequential walk has before the same entry. When the queue is full, the walk first writes out
// the head. So the log, the readouts and the progress calls are those of the sequential walk.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/posix_files.h"
#include "engine/read_ahead.h"
#include "engine/run_flags.h"
#include "engine/scan_session.h"

namespace quorbin {

class ScanRun {
 public:
  // `request` gives the observer and the read-ahead depth.
  ScanRun(ScanSession& session, RunFlags& flags, const RunRequest& request);
  ~ScanRun();
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

  // Walks the tree under `start_path` ("/" or a path without a trailing "/"). With an
  // `expected_mount` (not 0), a start directory that is gone or now on another mount is not
  // listed: its line is followed by a listing error ENOMEDIUM, as for a drive without a disc.
  void WalkFrom(const std::string& start_path, posix::MountKey expected_mount = 0);

 private:
  struct WalkEvent {
    // kReturn: the walk is back in a directory from one of its subdirectories.
    enum Kind { kDirectory, kListError, kFile, kReturn };
    Kind kind = kFile;
    bool safe_point = true;  // the sequential walk passes a safe point right before it
    int code = 0;            // the errno of a failed directory open or listing
    std::uint64_t ticket = 0;
    std::string path;        // the directory's full path (all but file events)
  };

  // `parent`: the stream of the directory it is in (none for the start directory).
  void ScanTree(posix::OpenedDirectory directory, bool safe_point_before,
                const std::shared_ptr<posix::DirectoryStream>& parent);
  // The walk's own opens and streams; with read-ahead, within the descriptor budget.
  posix::OpenedDirectory OpenSubdirectory(int dir_fd, const char* name);
  std::shared_ptr<posix::DirectoryStream> ListingOf(
      posix::UniqueFd fd, const std::shared_ptr<posix::DirectoryStream>& parent);
  // What the walk found, written at once (sequential) or queued (read-ahead).
  void DirectoryFound(int open_error, bool safe_point_before);
  void ListingFailed(int code);
  void ReturnedTo(std::string_view directory_path);
  void FileFound(const std::shared_ptr<posix::DirectoryStream>& listing, std::size_t base_length,
                 const char* name, bool follow_link);

  // Read-ahead: room for one more event (writing out the head while there is none); nullptr once
  // the run has stopped.
  WalkEvent* NewEvent(WalkEvent::Kind kind, bool safe_point);
  void WriteOutHead();
  void ReplayFile(std::uint64_t ticket);

  void EnterDirectory(const std::string& path, int open_error);
  // Back from a subdirectory, the log no longer shows the directory the next lines belong to:
  // its line is owed, and written again before the next file or error line (if any comes).
  void OweDirectoryLine(std::string_view path);
  void PayDirectoryLine();
  void CheckFile(int dir_fd, const char* name, bool follow_link, std::string_view path);
  // The rest of CheckFile, once the file is open, its size counted and it is known to be a file
  // the log gets a line for.
  void CheckOpened(posix::OpenedFile& file, const char* name, std::string_view path);
  void LogFileLine(std::string_view name, std::uint64_t size);
  // Everything after a file's blocks, the same for CheckFile and ReplayFile.
  void ReportFile(std::string_view name, std::string_view path, const FileOutcome& outcome,
                  FileContentSink* sink);
  void ListError(int code, std::string_view directory_path);
  void LogErrorLine(std::string_view prefix, int code);
  void LogOpenError(int code, std::string_view name);
  // A file's bytes, read in this run, go into the kilobytes readout.
  void CountRead(std::uint64_t bytes);
  void RefreshReadouts();
  std::string_view RelativePath(std::string_view full) const;
  // True when `error` only says that a call was given up because the run was stopped.
  bool Abandoned(int error) const { return error == EINTR && flags_.Terminated(); }

  ScanSession& session_;
  RunFlags& flags_;
  WindowSurface& surface_;
  ScanCounters& counters_;
  ScanObserver* const observer_;
  const int read_ahead_depth_;     // as requested: 0 chooses, 1 is the sequential engine
  posix::PageBuffer block_;        // for every block the worker reads itself
  std::string path_;               // the directory being listed, grown and cut per level
  std::string line_;               // reused for every line
  std::string file_path_;          // reused for the observer's file paths
  std::string owed_directory_;     // the directory whose line is written again, when owed
  bool directory_owed_ = false;
  std::size_t start_length_ = 0;   // where a path relative to the start directory begins
  posix::MountKey start_mount_ = 0;

  DirectChunks direct_chunks_;             // the readers' too: declared before them
  std::unique_ptr<ReadAhead> read_ahead_;  // none in the sequential engine
  std::vector<WalkEvent> events_;          // a ring of kEvents
  std::size_t events_head_ = 0;
  std::size_t events_count_ = 0;
  bool stopped_ = false;                   // a queued event's safe point saw the stop
};

}  // namespace quorbin
