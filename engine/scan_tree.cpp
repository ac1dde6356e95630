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
      observer_(session.observer) {}

void ScanRun::WalkFrom(const std::string& start_path) {
  path_ = start_path;
  relative_from_ = start_path == "/" ? 1 : start_path.size() + 1;
  posix::OpenedDirectory start = posix::OpenDirectoryPath(start_path);
  if (start.fd.Valid() && posix::IsPseudoFileSystem(start.fd.Get())) {
    start.fd.Reset();
    start.error = EOPNOTSUPP;
  }
  start_device_ = start.device;
  ScanTree(std::move(start));
}

void ScanRun::ScanTree(posix::OpenedDirectory directory) {
  line_.assign(log_lines::kDirectoryPrefix);
  AppendDisplayText(line_, path_);
  session_.log.LogLine(line_);
  if (observer_ != nullptr) observer_->DirectoryEntered(RelativeDirectory());
  if (!directory.fd.Valid()) {
    ListError(directory.error);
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
      if (listing.Error() != 0) ListError(listing.Error());
      break;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const int dir_fd = listing.Fd();
    if (kind == posix::EntryKind::kUnknown) kind = posix::KindOf(dir_fd, name);

    switch (kind) {
      case posix::EntryKind::kDirectory: {
        posix::OpenedDirectory child = posix::OpenSubdirectory(dir_fd, name);
        // Another file system mounted here is another drive: not part of this walk.
        if (child.fd.Valid() && child.device != start_device_) break;
        // Raced into a link since the listing: not followed, and nothing to report.
        if (child.error == ELOOP) break;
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
        dev_t target_device = 0;
        if (posix::LinkLeadsToRegularFile(dir_fd, name, target_device) &&
            target_device == start_device_) {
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

void ScanRun::ListError(int code) {
  ++counters_.ErrorCount;
  LogErrorLine(log_lines::kListErrorPrefix, code);
  if (observer_ != nullptr) {
    std::string_view directory = RelativeDirectory();
    if (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
    observer_->ListFailed(directory, code);
  }
  RefreshReadouts();
}

// path_ is the directory itself while its line is written, and the directory with a '/' after it
// while its entries are handled; either way the part below the start directory begins at the
// same place.
std::string_view ScanRun::RelativeDirectory() const {
  const std::string_view path = path_;
  return relative_from_ < path.size() ? path.substr(relative_from_) : std::string_view{};
}

}  // namespace quorbin
