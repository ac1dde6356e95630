/*
 * Finds and reads the source side of a comparison and lists the source tree, by the walk's rules:
 * no link is followed into a directory and no other mount is entered. The constructor reaches the
 * entry's parent without links, checks the entry's type, opens it and checks it again. Block then
 * reads the same range from the source as each checked block arrives. ListInto recurses over
 * directories on the root mount, collects regular files and links to them, and records what it
 * could not open, list or stat.
 */
#include "checker/verify/compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "checker/verify/file_kind.h"

namespace quorbin::verify {

namespace {

// The directory that holds `relative`'s last part, reached as the walk reaches directories:
// never through a symbolic link, never onto another mount. -1 with errno when it cannot be.
int OpenSourceParent(int source_fd, const std::string& parent) {
  // RESOLVE_NO_SYMLINKS fails on any link part with ELOOP, and RESOLVE_NO_XDEV fails on a mount
  // crossing with EXDEV; only ENOSYS, from a kernel without openat2, takes the loop below.
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
  const long fd = syscall(SYS_openat2, source_fd, parent.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  // Before Linux 5.6: one part at a time, each refused when it is a link.
  posix::UniqueFd current(openat(source_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // "a/b" opens "a", then "b" from it; a part that fails leaves current invalid, ends the loop and
  // leaves its errno.
  std::size_t at = 0;
  while (current.Valid() && at < parent.size()) {
    std::size_t slash = parent.find('/', at);
    if (slash == std::string::npos) slash = parent.size();
    const std::string part = parent.substr(at, slash - at);
    current = posix::UniqueFd(
        openat(current.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    at = slash + 1;
  }
  return current.Valid() ? current.Release() : -1;
}

}  // namespace

SourceComparison::SourceComparison(int source_fd, posix::MountKey source_mount,
                                   std::string_view relative) {
  const std::string path(relative);
  const std::size_t slash = path.rfind('/');
  posix::UniqueFd parent;
  int dir_fd = source_fd;
  if (slash != std::string::npos) {
    parent = posix::UniqueFd(OpenSourceParent(source_fd, path.substr(0, slash)));
    if (!parent.Valid()) {
      // Behind a link or on another mount, the walk of the source would not meet it either.
      open_error_ = errno == ELOOP || errno == EXDEV || errno == ENOTDIR ? ENOENT : errno;
      return;
    }
    dir_fd = parent.Get();
  }
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat info;
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    open_error_ = errno;
    return;
  }
  bool follow = false;
  if (S_ISLNK(info.st_mode)) {
    posix::MountKey target_mount = 0;
    if (!posix::LinkLeadsToRegularFile(dir_fd, name.c_str(), target_mount) ||
        target_mount != source_mount) {
      // As the walk would have it: a link to anything else, or elsewhere, is not a file here.
      not_a_file_ = "a symbolic link to no regular file on the source's mount";
      return;
    }
    follow = true;
  } else if (!S_ISREG(info.st_mode)) {
    not_a_file_ = KindOfMode(info.st_mode);
    return;
  }
  // O_NONBLOCK keeps a named pipe that took the file's place since fstatat from hanging the open,
  // and O_NOFOLLOW fails an entry that became a link; the fstat below catches any such swap.
  const int fd = posix::OpenWithoutAccessTime(
      dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    open_error_ = errno;
    return;
  }
  fd_ = posix::UniqueFd(fd);
  if (fstat(fd, &info) != 0) {
    open_error_ = errno;
  } else if (!S_ISREG(info.st_mode)) {
    not_a_file_ = KindOfMode(info.st_mode);  // swapped since it was looked at; never read
  } else {
    size_ = static_cast<std::uint64_t>(info.st_size);
    buffer_ = std::make_unique<char[]>(posix::kBlockSize);
    ahead_ = FetchAhead(fd, size_);
    ahead_.Consumed(0);
  }
  // Any failure drops the descriptor, so Block does nothing.
  if (open_error_ != 0 || not_a_file_ != nullptr) fd_.Reset();
}

void SourceComparison::Block(const char* data, std::size_t size, std::uint64_t offset) {
  // After the first difference, read error or early end, later blocks are skipped, so each is kept
  // at its first offset.
  if (!fd_.Valid() || first_difference_ || read_error_ != 0 || source_ended_) return;
  std::size_t got = 0;
  while (got < size) {
    // The buffer holds kBlockSize bytes, so a block must be no longer; pread may return fewer
    // bytes, and 0 means the end.
    const std::size_t want = std::min(size - got, posix::kBlockSize);
    const ssize_t n = pread(fd_.Get(), buffer_.get() + got, want, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error_ = errno;
      read_error_offset_ = offset;
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ahead_.Consumed(offset + got);
  // Source size 100, block at 0 of 4096: reading 100 bytes ends the source with nothing missing,
  // and those 100 are compared; reading only 60 means it shrank, so ENODATA is recorded at 60.
  if (got < size) {
    source_ended_ = true;
    // Its data ended before its own size: the rest could not be compared, as on the checked
    // side. Past its size, the sizes differ; that is a verdict of its own.
    if (offset + got < size_) {
      read_error_ = ENODATA;
      read_error_offset_ = offset + got;
      return;
    }
  }
  // memcmp settles the usual equal case; the loop runs only to locate a mismatch.
  if (std::memcmp(data, buffer_.get(), got) == 0) return;
  for (std::size_t i = 0; i < got; ++i) {
    if (data[i] != buffer_[i]) {
      first_difference_ = offset + i;
      return;
    }
  }
}

namespace {

void ListInto(posix::OpenedDirectory directory, posix::MountKey root_mount, const std::string& prefix,
              SourceListing& listing) {
  // "a/b/" gives "a/b"; the root's is "".
  const std::string own = prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1);
  if (!directory.fd.Valid()) {
    listing.problems.push_back({own, "list", directory.error});
    return;
  }
  posix::DirectoryStream stream(std::move(directory.fd));
  const char* name = nullptr;
  posix::EntryKind kind;
  while (stream.Next(name, kind)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const int dir_fd = stream.Fd();
    // The directory gave no type, so the entry itself is asked, without following a link.
    if (kind == posix::EntryKind::kUnknown) {
      struct stat info;
      if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        listing.problems.push_back({prefix + name, "status", errno});
        continue;
      }
      kind = S_ISDIR(info.st_mode)   ? posix::EntryKind::kDirectory
             : S_ISREG(info.st_mode) ? posix::EntryKind::kRegular
             : S_ISLNK(info.st_mode) ? posix::EntryKind::kSymlink
                                     : posix::EntryKind::kOther;
    }
    switch (kind) {
      case posix::EntryKind::kDirectory: {
        posix::OpenedDirectory child = posix::OpenSubdirectory(dir_fd, name);
        // A directory that failed to open still goes down, so the call below records its "list"
        // problem.
        if (child.fd.Valid() && child.mount != root_mount) break;  // another mount
        ListInto(std::move(child), root_mount, prefix + name + "/", listing);
        break;
      }
      case posix::EntryKind::kRegular:
        listing.files.push_back(prefix + name);
        break;
      case posix::EntryKind::kSymlink: {
        posix::MountKey target_mount = 0;
        if (posix::LinkLeadsToRegularFile(dir_fd, name, target_mount) &&
            target_mount == root_mount) {
          listing.files.push_back(prefix + name);
        }
        break;
      }
      case posix::EntryKind::kOther:
      case posix::EntryKind::kUnknown:
        break;
    }
  }
  if (stream.Error() != 0) listing.problems.push_back({own, "list", stream.Error()});
}

}  // namespace

SourceListing ListSourceFiles(int root_fd, posix::MountKey root_mount) {
  SourceListing listing;
  ListInto(posix::OpenSubdirectory(root_fd, "."), root_mount, "", listing);
  std::sort(listing.files.begin(), listing.files.end());
  return listing;
}

}  // namespace quorbin::verify
