// The engine's file-system layer on POSIX: directories are opened relative to their parent's
// descriptor (so depth and path length have no limit), files are opened for reading only and
// read in 32,768-byte blocks. Every failure comes back as the errno of the failed call; nothing
// here throws.
//
// An interrupted call (EINTR) is made again, unless the thread's run has been stopped
// (AbandonInterruptedCallsWhen): then it comes back as EINTR, so that a stop that interrupts a
// read which hangs on a damaged disc ends the walk instead of waiting on the disc again.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <dirent.h>

namespace quorbin::posix {

inline constexpr std::size_t kBlockSize = 32768;
// The engine's read buffers start on a page boundary: the kernel copies out of the page cache
// fastest into such a buffer, and a read past the cache needs one.
inline constexpr std::size_t kPageAlignment = 4096;

struct PageFree {
  void operator()(char* buffer) const {
    ::operator delete[](buffer, std::align_val_t{kPageAlignment});
  }
};
using PageBuffer = std::unique_ptr<char[], PageFree>;
// `bytes` on a page boundary; throws std::bad_alloc as new does.
inline PageBuffer NewPageBuffer(std::size_t bytes) {
  return PageBuffer(static_cast<char*>(::operator new[](bytes, std::align_val_t{kPageAlignment})));
}
// The same, or null when the memory cannot be had.
inline PageBuffer NewPageBuffer(std::size_t bytes, const std::nothrow_t&) {
  return PageBuffer(static_cast<char*>(
      ::operator new[](bytes, std::align_val_t{kPageAlignment}, std::nothrow)));
}

// Owns one descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// Which mount an entry was reached through: the kernel's mount id, or where the kernel does not
// give one (before Linux 5.8) its device number with the top bit set, so the two never meet.
// The device alone does not tell mounts apart: a bind mount of the same file system has the
// same one, and an overlay gives each file the device of the layer it comes from.
using MountKey = std::uint64_t;
// True when `key` is the kernel's mount id (the number that /proc/self/mountinfo starts a line
// with), not the device number that stands in for it.
inline bool IsKernelMountId(MountKey key) { return (key >> 63) == 0; }

// An opened directory, or the errno of the failed open.
struct OpenedDirectory {
  UniqueFd fd;
  int error = 0;
  MountKey mount = 0;
};

// openat with O_NOATIME, so that neither listing a directory nor reading a file changes its
// access time. The kernel allows that only to the owner or to a caller that may override it
// (CAP_FOWNER); where it refuses (EPERM), the open is made again without it. Returns the
// descriptor, or -1 with errno set.
int OpenWithoutAccessTime(int dir_fd, const char* path, int flags);

// Opens the directory at `path` as the system resolves it, relative to the working directory
// when it does not start with "/". A path too long for one call is opened a part at a time.
OpenedDirectory OpenDirectoryPath(const std::string& path);
// Never follows a symbolic link.
OpenedDirectory OpenSubdirectory(int parent_fd, const char* name);

enum class EntryKind { kDirectory, kRegular, kSymlink, kOther, kUnknown };

// What lstat says an entry is, for file systems that leave the kind out of the listing.
// Gives kUnknown when the entry cannot be looked at (it vanished, say).
EntryKind KindOf(int dir_fd, const char* name);

// What a symbolic link names: true with its mount when it leads to a regular file.
bool LinkLeadsToRegularFile(int dir_fd, const char* name, MountKey& mount);

// Makes interrupted calls of the calling thread give up with EINTR once `stop` is set; nullptr
// makes them be retried again.
void AbandonInterruptedCallsWhen(const std::atomic<bool>* stop);

// Lists one directory in the order the system returns its entries, "." and ".." included.
class DirectoryStream {
 public:
  explicit DirectoryStream(UniqueFd fd);  // takes the descriptor; fails into Error()
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream();

  // The next entry; false at the end of the listing or on a failure (then Error() is non-zero).
  // `name` stays valid until the next call.
  bool Next(const char*& name, EntryKind& kind);
  int Error() const { return error_; }
  int Fd() const;

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// A file opened for reading, or why not.
struct OpenedFile {
  UniqueFd fd;
  int error = 0;          // errno of the failed open or fstat
  bool regular = false;   // false: it turned out not to be a regular file and was not read
  std::uint64_t size = 0;
  MountKey mount = 0;
};

// Opens for reading only, without changing the access time where the system permits it, and
// without blocking on a named pipe that was swapped in after the listing. `follow_link` is for an
// entry known to be a link to a regular file.
OpenedFile OpenFileForReading(int dir_fd, const char* name, bool follow_link);

struct BlockRead {
  std::size_t bytes = 0;  // delivered; 0 when the read failed
  int error = 0;          // EINTR: abandoned because the run was stopped
};

// Reads up to kBlockSize bytes from `offset`. A short answer from the system (a FUSE or network
// file system may give one in the middle of a file) is followed by further reads while fewer
// than `expected` bytes have come, so a block is short only at the end of the file or on a
// failure. Reads at an offset (pread) spare the kernel the file-position lock that plain reads
// take in a process with more than one thread.
BlockRead ReadBlock(int fd, char* buffer, std::uint64_t offset, std::uint64_t expected);

// Reading past the page cache (O_DIRECT), for a large file whose data is not there anyway: the
// device writes straight into the reader's memory, with no copy out of the cache and no pages
// for the kernel to find and fill. True when `fd` (a regular file of `size` bytes) takes such
// reads at offsets of whole blocks into page-aligned memory, less than half of it is cached, and
// none of it waits to be written: a read past the cache first writes such pages to the disk, and
// nothing is ever written to the disk being checked. False whenever the system cannot tell (the
// file systems that give the alignment are the local ones on a block device; FUSE, network
// shares and tmpfs give none here).
bool WorthReadingDirect(int fd, std::uint64_t size);
// Turns reading past the page cache on or off for `fd`; false when the system refuses.
bool SetDirectReading(int fd, bool on);
// One read of exactly `bytes` from `offset`; false on an error (EINTR only when the run was
// stopped) or on a shorter answer.
bool ReadExactly(int fd, char* buffer, std::size_t bytes, std::uint64_t offset);

// One read at a time in flight on the kernel's own (Linux AIO), so that a reader can hash one
// chunk while the device fills the next. Meant for reads past the page cache: through the cache
// the kernel would do the read in the call that starts it.
class AsyncRead {
 public:
  AsyncRead() = default;
  AsyncRead(const AsyncRead&) = delete;
  AsyncRead& operator=(const AsyncRead&) = delete;
  // Waits for a read still in flight: the device may be writing into its buffer.
  ~AsyncRead();

  // Starts reading `bytes` from `offset` into `buffer`; false when the system will not (then
  // nothing is in flight). Only when none is in flight.
  bool Start(int fd, char* buffer, std::size_t bytes, std::uint64_t offset);
  bool InFlight() const { return in_flight_; }
  // Waits for the read in flight, however the run goes meanwhile; true when it delivered all
  // its bytes.
  bool Wait();

 private:
  unsigned long context_ = 0;  // made with the first read
  bool in_flight_ = false;
  std::size_t bytes_ = 0;
};

// /proc, /sys and their kin: their files are not stored data, and reading some of them blocks or
// never ends.
bool IsPseudoFileSystem(int fd);

// The bytes in use on the file system of directory `fd` when that directory is the root of its
// mount (a disc's root: nearly all of it is files), else 0. A first total for a run's progress,
// had before anything is listed.
std::uint64_t UsedSpaceIfMountRoot(int fd);

// Lets the walk hold one open directory per level for deep trees: raises the soft limit on open
// descriptors to the hard limit. Call once at program start.
void RaiseOpenFileLimit();

}  // namespace quorbin::posix
