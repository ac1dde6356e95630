// Asks the kernel to fetch a file's next few MiB into the page cache while the current blocks are
// being hashed or compared.
//
// The engine reads a file block by block and the digest runs between its reads; with the cache
// cold, the kernel's own read-ahead window is small enough that the disk sits idle while a block
// is hashed, and a checked run took three times as long as a plain one. A hint on a descriptor of
// the same file keeps the disk busy: the pages it brings in are the ones the engine reads next,
// so nothing is read twice. Only the checker's verifying modes use it; the engine is unchanged.
#pragma once

#include <cstdint>

namespace quorbin::verify {

class ReadAhead {
 public:
  ReadAhead() = default;
  // `fd` is not owned; -1 makes every call a no-op.
  explicit ReadAhead(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // `position` bytes of the file have been consumed.
  void Consumed(std::uint64_t position);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t hinted_to_ = 0;  // the hints reach this far
};

// Files smaller than this are read before a hint could help; they get none (and no extra open).
inline constexpr std::uint64_t kReadAheadMinimumSize = 4u << 20;

}  // namespace quorbin::verify
