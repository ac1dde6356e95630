// A checked file opened again after the walk's own read of it, for the map and the re-reads:
// by the same rules the walk keeps (directories never through a link nor onto another mount, a
// regular file reached through the start directory's mount), so a second look never reads
// anything the walk would not.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "checker/rescue/damage_map.h"
#include "engine/posix_files.h"

namespace quorbin::rescue {

struct SourceFile {
  posix::UniqueFd fd;
  int error = 0;  // errno of the failed open; ENOENT too when it is no longer what the walk read
  std::uint64_t size = 0;
  std::uint32_t block = 512;      // the medium's block (DeviceBlockSize)
  struct timespec times[2] = {};  // access and modification, for futimens on a copy
};

// `path` is relative to `start_fd`, '/' between its parts, as the observer gives it.
SourceFile OpenSource(int start_fd, posix::MountKey start_mount, std::string_view path);

// Reads a source file with pread, going on after short answers; a read interrupted for a stop
// comes back as EINTR.
class FileMedium final : public Medium {
 public:
  explicit FileMedium(int fd) : fd_(fd) {}
  MediumRead Read(std::uint64_t offset, char* buffer, std::size_t length) override;

 private:
  const int fd_;
};

Clock SteadyClock();

}  // namespace quorbin::rescue
