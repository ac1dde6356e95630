// The directory walk of a run, and the queue of walk events that lets it run ahead of the log.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/display_text.h"
#include "engine/log_lines.h"
#include "engine/number_text.h"
#include "engine/scan_run.h"

namespace quorbin {
namespace {

// Walk events the walk may run ahead of the log: directories listed before their turn, files
// handed to the readers. Four times the read-ahead's jobs, so a run of small directories still
// keeps every reader busy.
constexpr std::size_t kEvents = 4 * ReadAhead::kSlots;

// Below this limit on open descriptors the automatic choice reads one file at a time: every
// read-ahead reader and every directory listed ahead holds one, and the budget that keeps them
// within the limit would leave them too little to gain from.
constexpr rlim_t kDescriptorsForReadAhead = 256;

// Descriptors left out of the read-ahead's budget for what the sequential run opens besides its
// directories and its file: a library loaded on first use, its configuration, the window's own.
constexpr long kDescriptorsReserved = 4;

// How many descriptors the process has open now.
long OpenDescriptors(rlim_t limit) {
  if (DIR* listing = opendir("/proc/self/fd")) {
    long count = 0;
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(listing);
    return count - 1;  // the listing's own
  }
  long count = 0;
  const int last = static_cast<int>(std::min<rlim_t>(limit, 65536));
  for (int fd = 0; fd < last; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// What the walk and the readers may hold at once: the limit, less what is open already, the
// reserve and the worker's own file (the sequential engine's, always left room for).
long DescriptorRoom(int per_file) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
    return INT_MAX;
  }
  return static_cast<long>(limit.rlim_cur) - OpenDescriptors(limit.rlim_cur) -
         kDescriptorsReserved - per_file;
}

}  // namespace

ScanRun::ScanRun(ScanSession& session, RunFlags& flags, const RunRequest& request)
    : session_(session),
      flags_(flags),
      surface_(session.surface),
      counters_(session.counters),
      observer_(request.observer),
      read_ahead_depth_(request.read_ahead),
      block_(posix::NewPageBuffer(posix::kBlockSize)) {
  posix::AbandonInterruptedCallsWhen(&flags_.TerminatedFlag());
}

// Joins the readers before the directories they open files in are closed.
ScanRun::~ScanRun() {
  read_ahead_.reset();
  posix::AbandonInterruptedCallsWhen(nullptr);
}

void ScanRun::WalkFrom(const std::string& start_path, posix::MountKey expected_mount) {
  path_ = start_path;
  start_length_ = start_path == "/" ? 1 : start_path.size() + 1;
  // Counted before the start directory is open: it is the walk's, as every directory below it.
  const long descriptor_room =
      read_ahead_depth_ != 1 ? DescriptorRoom(observer_ != nullptr ? 2 : 1) : 0;
  posix::OpenedDirectory start = posix::OpenDirectoryPath(start_path);
  // The medium it was chosen on has been unmounted: what stands at the path now (the empty mount
  // point on the file system beneath, or nothing) would check as a clean, empty disc.
  if (expected_mount != 0 &&
      (start.fd.Valid() ? start.mount != expected_mount
                        : start.error == ENOENT || start.error == ENOTDIR)) {
    start.fd.Reset();
    start.error = ENOMEDIUM;
  }
  if (start.fd.Valid() && posix::IsPseudoFileSystem(start.fd.Get())) {
    start.fd.Reset();
    start.error = EOPNOTSUPP;
  }
  start_mount_ = start.mount;
  // The used space is one call per run; the sizes of the files come with their opens.
  session_.progress.Begin(start.fd.Valid() ? posix::UsedSpaceIfMountRoot(start.fd.Get()) : 0,
                          session_.count_total);

  int depth = read_ahead_depth_;
  if (depth == 0) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kDescriptorsForReadAhead) {
      depth = 1;
    }
  }
  if (depth != 1 && start.fd.Valid()) {
    read_ahead_ =
        std::make_unique<ReadAhead>(flags_, observer_, start_mount_, depth, descriptor_room,
                                    session_.progress, direct_chunks_);
    read_ahead_->Descriptors().Take(1);  // the start directory's
    events_.resize(kEvents);
  }

  ScanTree(std::move(start), false, nullptr);
  // Every file has been found, though not every one read: the total is known now.
  session_.progress.WalkEnded();
  while (events_count_ > 0) WriteOutHead();
  read_ahead_.reset();
  session_.progress.RunEnded();
}

void ScanRun::ScanTree(posix::OpenedDirectory directory, bool safe_point_before,
                       const std::shared_ptr<posix::DirectoryStream>& parent) {
  DirectoryFound(directory.fd.Valid() ? 0 : directory.error, safe_point_before);
  if (!directory.fd.Valid()) return;

  // Shared: files queued for the readers are opened relative to it after the walk has moved on.
  const std::shared_ptr<posix::DirectoryStream> listing =
      ListingOf(std::move(directory.fd), parent);
  const std::size_t own_length = path_.size();
  if (path_.empty() || path_.back() != '/') path_.push_back('/');
  const std::size_t base_length = path_.size();

  const char* name = nullptr;
  posix::EntryKind kind;
  while (flags_.SafePoint()) {
    if (!listing->Next(name, kind)) {
      if (listing->Error() != 0 && !Abandoned(listing->Error())) {
        path_.resize(own_length);
        ListingFailed(listing->Error());
      }
      break;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const int dir_fd = listing->Fd();
    if (kind == posix::EntryKind::kUnknown) kind = posix::KindOf(dir_fd, name);

    switch (kind) {
      case posix::EntryKind::kDirectory: {
        posix::OpenedDirectory child = OpenSubdirectory(dir_fd, name);
        // Another mount here is another drive (or this one again): not part of this walk.
        if (child.fd.Valid() && child.mount != start_mount_) {
          if (read_ahead_) read_ahead_->Descriptors().Give(1);
          break;
        }
        // Raced into a link since the listing: not followed, and nothing to report. A directory
        // that is no link and still gives ELOOP is a fault of its file system, and is reported.
        if (child.error == ELOOP && posix::KindOf(dir_fd, name) == posix::EntryKind::kSymlink) {
          break;
        }
        path_.resize(base_length);
        path_.append(name);
        ScanTree(std::move(child), true, listing);
        ReturnedTo(std::string_view(path_).substr(0, own_length));
        break;
      }
      case posix::EntryKind::kRegular:
      case posix::EntryKind::kUnknown:  // vanished since the listing: the open will say so
        FileFound(listing, base_length, name, false);
        break;
      case posix::EntryKind::kSymlink: {
        posix::MountKey target_mount = 0;
        if (posix::LinkLeadsToRegularFile(dir_fd, name, target_mount) &&
            target_mount == start_mount_) {
          FileFound(listing, base_length, name, true);
        }
        break;
      }
      case posix::EntryKind::kOther:
        break;
    }
  }
  path_.resize(own_length);
}

std::shared_ptr<posix::DirectoryStream> ScanRun::ListingOf(
    posix::UniqueFd fd, const std::shared_ptr<posix::DirectoryStream>& parent) {
  if (!read_ahead_) return std::make_shared<posix::DirectoryStream>(std::move(fd));
  // Its descriptor was taken from the budget when it was opened. The parent stays open while it
  // is: a file queued here is opened with its whole chain open, as in the sequential walk.
  DescriptorBudget* budget = &read_ahead_->Descriptors();
  return std::shared_ptr<posix::DirectoryStream>(
      new posix::DirectoryStream(std::move(fd)),
      [budget, parent](posix::DirectoryStream* stream) {
        delete stream;
        budget->Give(1);
      });
}

posix::OpenedDirectory ScanRun::OpenSubdirectory(int dir_fd, const char* name) {
  if (!read_ahead_) return posix::OpenSubdirectory(dir_fd, name);
  // No room: what was queued is written out first, which closes the streams and retires the jobs
  // that held descriptors; with nothing queued, the walk holds what the sequential walk holds.
  DescriptorBudget& budget = read_ahead_->Descriptors();
  while (!budget.TryTake(1)) {
    if (events_count_ == 0) {
      budget.Take(1);
      break;
    }
    WriteOutHead();
  }
  posix::OpenedDirectory child = posix::OpenSubdirectory(dir_fd, name);
  if ((child.error == EMFILE || child.error == ENFILE) && events_count_ > 0) {
    // The limit was met all the same (more open than counted at the start): once more with
    // only the sequential walk's descriptors open, so the answer is the one it would get.
    while (events_count_ > 0) WriteOutHead();
    child = posix::OpenSubdirectory(dir_fd, name);
  }
  if (!child.fd.Valid()) budget.Give(1);
  return child;
}

void ScanRun::DirectoryFound(int open_error, bool safe_point_before) {
  if (!read_ahead_) {
    EnterDirectory(path_, open_error);
    return;
  }
  WalkEvent* event = NewEvent(WalkEvent::kDirectory, safe_point_before);
  if (event == nullptr) return;
  event->path = path_;
  event->code = open_error;
}

// `path_` is the directory's own path here.
void ScanRun::ListingFailed(int code) {
  if (!read_ahead_) {
    ListError(code, RelativePath(path_));
    return;
  }
  WalkEvent* event = NewEvent(WalkEvent::kListError, true);
  if (event == nullptr) return;
  event->path = path_;
  event->code = code;
}

void ScanRun::ReturnedTo(std::string_view directory_path) {
  if (!read_ahead_) {
    OweDirectoryLine(directory_path);
    return;
  }
  // No safe point of its own: it writes nothing, and the sequential walk passes none here.
  WalkEvent* event = NewEvent(WalkEvent::kReturn, false);
  if (event == nullptr) return;
  event->path.assign(directory_path);
}

void ScanRun::FileFound(const std::shared_ptr<posix::DirectoryStream>& listing,
                        std::size_t base_length, const char* name, bool follow_link) {
  // Its size comes with its open, which the statx there gives for nothing.
  session_.progress.Listed();
  std::string_view path;
  if (observer_ != nullptr) {
    file_path_.assign(path_, 0, base_length);
    file_path_.append(name);
    path = RelativePath(file_path_);
  }
  if (!read_ahead_) {
    CheckFile(listing->Fd(), name, follow_link, path);
    return;
  }
  WalkEvent* event = NewEvent(WalkEvent::kFile, true);
  if (event == nullptr) return;
  event->ticket = read_ahead_->Push(listing, name, follow_link, path);
}

ScanRun::WalkEvent* ScanRun::NewEvent(WalkEvent::Kind kind, bool safe_point) {
  while (!stopped_ &&
         (events_count_ == kEvents || (kind == WalkEvent::kFile && read_ahead_->Full()))) {
    WriteOutHead();
  }
  if (stopped_) return nullptr;
  WalkEvent& event = events_[(events_head_ + events_count_) % kEvents];
  ++events_count_;
  event.kind = kind;
  event.safe_point = safe_point;
  event.code = 0;
  return &event;
}

void ScanRun::WriteOutHead() {
  const WalkEvent& event = events_[events_head_];
  // After the stop, what is left is dropped; the readers end at their next block.
  if (!stopped_ && event.safe_point && !flags_.SafePoint()) stopped_ = true;
  if (!stopped_) {
    switch (event.kind) {
      case WalkEvent::kDirectory: EnterDirectory(event.path, event.code); break;
      case WalkEvent::kListError: ListError(event.code, RelativePath(event.path)); break;
      case WalkEvent::kFile: ReplayFile(event.ticket); break;
      case WalkEvent::kReturn: OweDirectoryLine(event.path); break;
    }
  }
  events_head_ = (events_head_ + 1) % kEvents;
  --events_count_;
}

void ScanRun::EnterDirectory(const std::string& path, int open_error) {
  directory_owed_ = false;
  line_.assign(log_lines::kDirectoryPrefix);
  AppendDisplayText(line_, path);
  session_.log.LogLine(line_);
  if (observer_ != nullptr) observer_->DirectoryEntered(RelativePath(path));
  if (open_error != 0 && !Abandoned(open_error)) ListError(open_error, RelativePath(path));
}

void ScanRun::OweDirectoryLine(std::string_view path) {
  owed_directory_.assign(path);
  directory_owed_ = true;
}

void ScanRun::PayDirectoryLine() {
  if (!directory_owed_) return;
  directory_owed_ = false;
  line_.assign(log_lines::kDirectoryPrefix);
  AppendDisplayText(line_, owed_directory_);
  session_.log.LogLine(line_);
}

std::string_view ScanRun::RelativePath(std::string_view full) const {
  return full.size() > start_length_ ? full.substr(start_length_) : std::string_view();
}

}  // namespace quorbin
