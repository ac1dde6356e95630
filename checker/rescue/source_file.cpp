#include "checker/rescue/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorbin::rescue {

SourceFile OpenSource(int start_fd, posix::MountKey start_mount, std::string_view path) {
  SourceFile source;
  posix::UniqueFd directory;
  int dir_fd = start_fd;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = path.find('/', begin);
    if (slash == std::string_view::npos) break;
    const std::string part(path.substr(begin, slash - begin));
    posix::OpenedDirectory next = posix::OpenSubdirectory(dir_fd, part.c_str());
    if (!next.fd.Valid()) {
      source.error = next.error != 0 ? next.error : ENOENT;
      return source;
    }
    if (next.mount != start_mount) {
      source.error = ENOENT;
      return source;
    }
    directory = std::move(next.fd);
    dir_fd = directory.Get();
    begin = slash + 1;
  }
  const std::string name(path.substr(begin));
  posix::OpenedFile file = posix::OpenFileForReading(dir_fd, name.c_str(), true);
  if (file.error != 0) {
    source.error = file.error;
    return source;
  }
  if (!file.regular || file.mount != start_mount) {
    source.error = ENOENT;
    return source;
  }
  struct stat info;
  if (fstat(file.fd.Get(), &info) != 0) {
    source.error = errno;
    return source;
  }
  source.size = file.size;
  source.block = DeviceBlockSize(info.st_dev);
  source.times[0] = info.st_atim;
  source.times[1] = info.st_mtim;
  source.fd = std::move(file.fd);
  return source;
}

MediumRead FileMedium::Read(std::uint64_t offset, char* buffer, std::size_t length) {
  std::size_t total = 0;
  while (total < length) {
    const ssize_t got =
        pread(fd_, buffer + total, length - total, static_cast<off_t>(offset + total));
    if (got < 0) return MediumRead{0, errno};
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return MediumRead{total, 0};
}

Clock SteadyClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace quorbin::rescue
