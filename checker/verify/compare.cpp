#include "compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorbin::verify {

SourceComparison::SourceComparison(int source_fd, std::string_view relative) {
  const std::string name(relative);
  const int fd = posix::OpenWithoutAccessTime(source_fd, name.c_str(),
                                              O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    open_error_ = errno;
    return;
  }
  fd_ = posix::UniqueFd(fd);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    open_error_ = errno;
  } else if (!S_ISREG(info.st_mode)) {
    open_error_ = EISDIR;  // a directory or device of the same name: nothing to compare with
  } else {
    size_ = static_cast<std::uint64_t>(info.st_size);
    buffer_ = std::make_unique<char[]>(posix::kBlockSize);
    ahead_ = FetchAhead(fd, size_);
    ahead_.Consumed(0);
  }
  if (open_error_ != 0) fd_.Reset();
}

void SourceComparison::Block(const char* data, std::size_t size, std::uint64_t offset) {
  if (!fd_.Valid() || first_difference_ || read_error_ != 0 || source_ended_) return;
  std::size_t got = 0;
  while (got < size) {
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
  if (got < size) source_ended_ = true;  // the sizes differ; that is reported on its own
  if (std::memcmp(data, buffer_.get(), got) == 0) return;
  for (std::size_t i = 0; i < got; ++i) {
    if (data[i] != buffer_[i]) {
      first_difference_ = offset + i;
      return;
    }
  }
}

namespace {

void ListInto(int dir_fd, const std::string& prefix, std::vector<std::string>& files) {
  DIR* listing = fdopendir(dir_fd);
  if (listing == nullptr) {
    close(dir_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    if (fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const int child = posix::OpenWithoutAccessTime(dirfd(listing), name,
                                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) ListInto(child, prefix + name + "/", files);
    } else if (S_ISREG(info.st_mode) ||
               (S_ISLNK(info.st_mode) && fstatat(dirfd(listing), name, &info, 0) == 0 &&
                S_ISREG(info.st_mode))) {
      files.push_back(prefix + name);
    }
  }
  closedir(listing);
}

}  // namespace

std::vector<std::string> ListSourceFiles(int root_fd) {
  std::vector<std::string> files;
  const int fd = posix::OpenWithoutAccessTime(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) ListInto(fd, "", files);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quorbin::verify
