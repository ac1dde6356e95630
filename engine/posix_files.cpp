#include "engine/posix_files.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorbin::posix {
namespace {

// Not in every kernel header.
constexpr unsigned long kConfigFsMagic = 0x62656570;
constexpr unsigned long kFuseControlMagic = 0x65735543;
constexpr unsigned long kMessageQueueMagic = 0x19800202;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr unsigned kStatxWanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MNT_ID;

thread_local const std::atomic<bool>* abandon_when = nullptr;

bool Abandoning() {
  return abandon_when != nullptr && abandon_when->load(std::memory_order_acquire);
}

// An interrupted call is made again, unless the run has been stopped: then its EINTR stands.
template <typename Call>
auto Retrying(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR || Abandoning()) return result;
  }
}

MountKey MountKeyOf(const struct statx& info) {
  if ((info.stx_mask & STATX_MNT_ID) != 0) return info.stx_mnt_id;
  return (MountKey{1} << 63) | makedev(info.stx_dev_major, info.stx_dev_minor);
}

int StatAt(int dir_fd, const char* name, int flags, struct statx& info) {
  return Retrying([&] { return statx(dir_fd, name, flags, kStatxWanted, &info); }) == 0 ? 0
                                                                                       : errno;
}

// Takes the result of an open: the descriptor into `holder` with its status in `info`, or the
// errno of the open or of the status call (then `holder` is left empty).
int AdoptOpened(int fd, UniqueFd& holder, struct statx& info) {
  if (fd < 0) return errno;
  holder = UniqueFd(fd);
  const int error = StatAt(fd, "", AT_EMPTY_PATH, info);
  if (error != 0) holder.Reset();
  return error;
}

OpenedDirectory FinishDirectoryOpen(int fd) {
  OpenedDirectory opened;
  struct statx info;
  opened.error = AdoptOpened(fd, opened.fd, info);
  if (opened.error == 0) opened.mount = MountKeyOf(info);
  return opened;
}

// Opens a path longer than one call takes, a part at a time: each part is resolved by the
// system as in one call (a link among them is followed, ".." goes to the real parent).
OpenedDirectory OpenDirectoryByParts(const std::string& path) {
  UniqueFd current(OpenWithoutAccessTime(
      AT_FDCWD, !path.empty() && path.front() == '/' ? "/" : ".", kDirectoryFlags));
  if (!current.Valid()) return OpenedDirectory{UniqueFd(), errno, 0};
  std::size_t at = 0;
  std::string part;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    part.assign(path, at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    const int next = OpenWithoutAccessTime(current.Get(), part.c_str(), kDirectoryFlags);
    if (next < 0) return OpenedDirectory{UniqueFd(), errno, 0};
    current = UniqueFd(next);
  }
  return FinishDirectoryOpen(current.Release());
}

EntryKind KindFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

EntryKind KindFromDirent(unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryKind::kDirectory;
    case DT_REG: return EntryKind::kRegular;
    case DT_LNK: return EntryKind::kSymlink;
    case DT_UNKNOWN: return EntryKind::kUnknown;
    default: return EntryKind::kOther;
  }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset() {
  // The result of close is of no use to a reader: nothing was written.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void AbandonInterruptedCallsWhen(const std::atomic<bool>* stop) { abandon_when = stop; }

int OpenWithoutAccessTime(int dir_fd, const char* path, int flags) {
  const int fd = Retrying([&] { return openat(dir_fd, path, flags | O_NOATIME); });
  // Refused for another owner's file unless the caller may override that: opened as it may be.
  if (fd >= 0 || errno != EPERM) return fd;
  return Retrying([&] { return openat(dir_fd, path, flags); });
}

OpenedDirectory OpenDirectoryPath(const std::string& path) {
  const int fd = OpenWithoutAccessTime(AT_FDCWD, path.c_str(), kDirectoryFlags);
  if (fd < 0 && errno == ENAMETOOLONG) return OpenDirectoryByParts(path);
  return FinishDirectoryOpen(fd);
}

OpenedDirectory OpenSubdirectory(int parent_fd, const char* name) {
  return FinishDirectoryOpen(
      OpenWithoutAccessTime(parent_fd, name, kDirectoryFlags | O_NOFOLLOW));
}

EntryKind KindOf(int dir_fd, const char* name) {
  struct stat info;
  if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kUnknown;
  return KindFromMode(info.st_mode);
}

bool LinkLeadsToRegularFile(int dir_fd, const char* name, MountKey& mount) {
  struct statx info;
  if (StatAt(dir_fd, name, 0, info) != 0 || !S_ISREG(info.stx_mode)) return false;
  mount = MountKeyOf(info);
  return true;
}

DirectoryStream::DirectoryStream(UniqueFd fd) {
  dir_ = fdopendir(fd.Get());
  if (dir_ == nullptr) {
    error_ = errno;
    return;
  }
  fd.Release();  // the stream owns it now
}

DirectoryStream::~DirectoryStream() {
  if (dir_ != nullptr) closedir(dir_);
}

int DirectoryStream::Fd() const { return dir_ != nullptr ? dirfd(dir_) : -1; }

bool DirectoryStream::Next(const char*& name, EntryKind& kind) {
  if (dir_ == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir_);
    if (entry == nullptr) {
      if (errno == EINTR && !Abandoning()) continue;
      error_ = errno;
      return false;
    }
    name = entry->d_name;
    kind = KindFromDirent(entry->d_type);
    return true;
  }
}

OpenedFile OpenFileForReading(int dir_fd, const char* name, bool follow_link) {
  // O_NONBLOCK: a named pipe put in a file's place between the listing and this open must not
  // hang the walk; it has no effect on reading a regular file.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!follow_link) flags |= O_NOFOLLOW;
  OpenedFile opened;
  const int fd = OpenWithoutAccessTime(dir_fd, name, flags);
  struct statx info;
  opened.error = AdoptOpened(fd, opened.fd, info);
  if (opened.error != 0) return opened;
  if (!S_ISREG(info.stx_mode)) {
    opened.fd.Reset();
    return opened;
  }
  opened.regular = true;
  opened.size = info.stx_size;
  opened.mount = MountKeyOf(info);
  return opened;
}

BlockRead ReadBlock(int fd, char* buffer, std::uint64_t offset, std::uint64_t expected) {
  std::size_t total = 0;
  while (total < kBlockSize) {
    const ssize_t got = pread(fd, buffer + total, kBlockSize - total,
                              static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR && !Abandoning()) continue;
      return BlockRead{0, errno};
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total >= expected) break;
  }
  return BlockRead{total, 0};
}

bool WorthReadingDirect(int fd, std::uint64_t size) {
  struct statx info;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_DIOALIGN, &info) != 0 ||
      (info.stx_mask & STATX_DIOALIGN) == 0 || info.stx_dio_mem_align == 0 ||
      info.stx_dio_mem_align > kPageAlignment || info.stx_dio_offset_align == 0 ||
      kBlockSize % info.stx_dio_offset_align != 0) {
    return false;
  }
  // The page cache's view of the whole file (Linux 6.5); its layout is the kernel's interface.
  struct {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // to the end of the file
  } range;
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } state{};
#ifdef __NR_cachestat
  constexpr long kCacheStat = __NR_cachestat;
#else
  constexpr long kCacheStat = 451;  // the same on every architecture since the call came
#endif
  if (syscall(kCacheStat, fd, &range, &state, 0) != 0) return false;
  const long page = sysconf(_SC_PAGESIZE);
  return state.dirty == 0 && state.writeback == 0 && page > 0 &&
         state.cached * static_cast<std::uint64_t>(page) < size / 2;
}

bool SetDirectReading(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

bool ReadExactly(int fd, char* buffer, std::size_t bytes, std::uint64_t offset) {
  const ssize_t got =
      Retrying([&] { return pread(fd, buffer, bytes, static_cast<off_t>(offset)); });
  return got == static_cast<ssize_t>(bytes);
}

AsyncRead::~AsyncRead() {
  Wait();
  if (context_ != 0) syscall(SYS_io_destroy, context_);
}

bool AsyncRead::Start(int fd, char* buffer, std::size_t bytes, std::uint64_t offset) {
  if (in_flight_) return false;
  if (context_ == 0) {
    aio_context_t context = 0;
    if (syscall(SYS_io_setup, 1, &context) != 0) return false;
    context_ = context;
  }
  struct iocb request {};
  request.aio_lio_opcode = IOCB_CMD_PREAD;
  request.aio_fildes = static_cast<std::uint32_t>(fd);
  request.aio_buf = reinterpret_cast<std::uintptr_t>(buffer);
  request.aio_nbytes = bytes;
  request.aio_offset = static_cast<std::int64_t>(offset);
  struct iocb* requests[] = {&request};
  if (syscall(SYS_io_submit, context_, 1, requests) != 1) return false;
  in_flight_ = true;
  bytes_ = bytes;
  return true;
}

bool AsyncRead::Wait() {
  if (!in_flight_) return false;
  struct io_event event {};
  // Not even a stop may leave the buffer to the device: the wait goes on through signals.
  long got;
  do {
    got = syscall(SYS_io_getevents, context_, 1, 1, &event, nullptr);
  } while (got < 0 && errno == EINTR);
  in_flight_ = false;
  if (got != 1) {
    // The call itself failed: ending the context waits for what is still in flight.
    syscall(SYS_io_destroy, context_);
    context_ = 0;
    return false;
  }
  return event.res == static_cast<std::int64_t>(bytes_);
}

std::uint64_t UsedSpaceIfMountRoot(int fd) {
  // Known to the kernel since 5.8; older headers lack the name.
  constexpr std::uint64_t kMountRoot = 0x2000;  // STATX_ATTR_MOUNT_ROOT
  struct statx info;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0) return 0;
  if ((info.stx_attributes_mask & kMountRoot) == 0 || (info.stx_attributes & kMountRoot) == 0) {
    return 0;
  }
  struct statvfs space;
  if (fstatvfs(fd, &space) != 0 || space.f_blocks < space.f_bfree) return 0;
  return static_cast<std::uint64_t>(space.f_blocks - space.f_bfree) * space.f_frsize;
}

bool IsPseudoFileSystem(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case kConfigFsMagic:
    case kFuseControlMagic:
    case kMessageQueueMagic:
      return true;
    default:
      return false;
  }
}

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace quorbin::posix
