// The directory walk of a run.
#include <cerrno>
#include <cstring>

#include "display_text.h"
#include "log_lines.h"
#include "number_text.h"
#include "scan_run.h"

namespace quorbin {

ScanRun::ScanRun(ScanSession& session, RunFlags& flags)
    : session_(session),
      flags_(flags),
      surface_(session.surface),
      counters_(session.counters),
      block_(static_cast<char*>(::operator new[](posix::kBlockSize, std::align_val_t{4096}))),
      observer_(session.observer) {
  posix::AbandonInterruptedCallsWhen(&flags_.TerminatedFlag());
}

ScanRun::~ScanRun() { posix::AbandonInterruptedCallsWhen(nullptr); }

void ScanRun::WalkFrom(const std::string& start_path) {
  path_ = start_path;
  relative_from_ = start_path == "/" ? 1 : start_path.size() + 1;
  posix::OpenedDirectory start = posix::OpenDirectoryPath(start_path);
  if (start.fd.Valid() && posix::IsPseudoFileSystem(start.fd.Get())) {
    start.fd.Reset();
    start.error = EOPNOTSUPP;
  }
  start_mount_ = start.mount;
  ScanTree(std::move(start));
}

void ScanRun::ScanTree(posix::OpenedDirectory directory) {
  line_.assign(log_lines::kDirectoryPrefix);
  AppendDisplayText(line_, path_);
  session_.log.LogLine(line_);
  if (observer_ != nullptr) observer_->DirectoryEntered(RelativeDirectory());
  if (!directory.fd.Valid()) {
    if (!Abandoned(directory.error)) ListError(directory.error);
    return;
  }

  posix::DirectoryStream listing(std::move(directory.fd));
  const std::size_t own_length = path_.size();
  if (path_.empty() || path_.back() != '/') path_.push_back('/');
  const std::size_t base_length = path_.size();

  const char* name = nullptr;
  posix::EntryKind kind;
  while (flags_.SafePoint()) {
    if (!listing.Next(name, kind)) {
      if (listing.Error() != 0 && !Abandoned(listing.Error())) ListError(listing.Error());
      break;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const int dir_fd = listing.Fd();
    if (kind == posix::EntryKind::kUnknown) kind = posix::KindOf(dir_fd, name);

    switch (kind) {
      case posix::EntryKind::kDirectory: {
        posix::OpenedDirectory child = posix::OpenSubdirectory(dir_fd, name);
        // Another mount here is another drive (or this one again): not part of this walk.
        if (child.fd.Valid() && child.mount != start_mount_) break;
        // Raced into a link since the listing: not followed, and nothing to report. A directory
        // that is no link and still gives ELOOP is a fault of its file system, and is reported.
        if (child.error == ELOOP && posix::KindOf(dir_fd, name) == posix::EntryKind::kSymlink) {
          break;
        }
        path_.resize(base_length);
        path_.append(name);
        ScanTree(std::move(child));
        path_.resize(base_length);  // the observer takes later entries' paths from it
        break;
      }
      case posix::EntryKind::kRegular:
      case posix::EntryKind::kUnknown:  // vanished since the listing: the open will say so
        CheckFile(dir_fd, name, false);
        break;
      case posix::EntryKind::kSymlink: {
        posix::MountKey target_mount = 0;
        if (posix::LinkLeadsToRegularFile(dir_fd, name, target_mount) &&
            target_mount == start_mount_) {
          CheckFile(dir_fd, name, true);
        }
        break;
      }
      case posix::EntryKind::kOther:
        break;
    }
  }
  path_.resize(own_length);
}

// path_ is the directory itself while its line is written, and the directory with a '/' after it
// while its entries are handled; either way the part below the start directory begins at the
// same place.
std::string_view ScanRun::RelativeDirectory() const {
  const std::string_view path = path_;
  return relative_from_ < path.size() ? path.substr(relative_from_) : std::string_view{};
}

}  // namespace quorbin
