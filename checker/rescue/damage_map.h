// Where a damaged file cannot be read: the unreadable byte ranges after its first failed read,
// found with a bounded number of reads.
//
// A read of a bad sector can take a drive seconds (it retries inside), so the map is not made by
// reading every block. The file is swept forward in 32 KiB reads; after a failure the next read
// lands further on, the skip doubling from 64 KiB to 4 MiB while reads keep failing, so a long
// damaged stretch costs a few failed reads. Each bad area (from a failed read to the next good
// one) is narrowed, as soon as the sweep has passed it, from both of its edges to the medium's
// block: block by
// block forward from its first failed read, and backwards in 32 KiB reads from the good bytes
// after it, then block by block in the read that failed. What lies between the two bad edge
// blocks is swept again, in steps of a sixteenth of it (at least 64 KiB), so that a readable
// stretch inside longer than a step and a read is met; where that finds good bytes, the smaller
// areas between them are narrowed and swept in turn. An inside sweep that finds nothing ends its
// area: the whole of it counts as unreadable, though not every block in it was read.
//
// Budgets keep a scratched disc from taking hours per file (Budget): failed reads per file
// (a share per MiB, with a floor and a ceiling), time per file, and time per bad area. An area
// whose time runs out keeps the skip at its largest; bytes the budget left unread are reported
// with `tried` false.
//
// Nothing here touches a file: the reads go through a Medium and the time comes from a clock,
// so tests run it on a table of bad ranges with a clock of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorbin::rescue {

struct MediumRead {
  std::size_t bytes = 0;  // bytes read from the offset on; fewer than asked with no error: the end
  int error = 0;          // errno of a failed read; its bytes are not used
};

class Medium {
 public:
  virtual ~Medium() = default;
  virtual MediumRead Read(std::uint64_t offset, char* buffer, std::size_t length) = 0;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct Budget {
  static constexpr std::size_t kSweepRead = 32768;  // the engine's block
  std::uint64_t first_skip = 64 << 10;
  std::uint64_t max_skip = 4 << 20;
  // Failed reads allowed in one file: failed_reads_per_mib for each MiB of it, at least
  // min_failed_reads and at most max_failed_reads.
  std::uint64_t failed_reads_per_mib = 32;
  std::uint64_t min_failed_reads = 64;
  std::uint64_t max_failed_reads = 2048;
  std::chrono::steady_clock::duration area_time = std::chrono::seconds(30);
  std::chrono::steady_clock::duration file_time = std::chrono::minutes(10);

  std::uint64_t FailedReadLimit(std::uint64_t file_size) const;
};

struct UnreadableRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  int code = 0;       // errno of its failed reads; ENODATA where the file's data ended early
  bool tried = true;  // false: the budget ran out before these bytes were read or narrowed
  bool operator==(const UnreadableRange&) const = default;
};

struct DamageMap {
  std::vector<UnreadableRange> ranges;  // in offset order, adjacent ones of a kind joined
  std::uint64_t reads = 0;
  std::uint64_t failed_reads = 0;
  bool budget_ran_out = false;
  bool interrupted = false;  // a read came back with EINTR (a stop): the rest was not read

  std::uint64_t UnreadableBytes() const;
};

// Good bytes met on the way, for a rescue copy: offsets in no particular order.
using GoodBytes = std::function<void(std::uint64_t offset, const char* data, std::size_t size)>;

struct MapRequest {
  std::uint64_t from = 0;       // where to begin: a multiple of `block`
  std::uint64_t to = 0;         // where to end (exclusive): the file's size, or a range's end
  std::uint64_t file_size = 0;  // for the failed-read budget
  std::uint32_t block = 512;    // the medium's block: ranges are multiples of it (or end at `to`)
  int known_error = 0;          // non-zero: the 32 KiB read at `from` failed with it already
};

// Maps [from, to). Every call has a budget of its own (a retry pass makes one call per range).
DamageMap MapDamage(Medium& medium, const Clock& clock, const Budget& budget,
                    const MapRequest& request, const GoodBytes& good);

// The logical block size of the device that holds a file with st_dev `device`: sysfs's
// queue/logical_block_size of the device or, for a partition, of its disk; BLKSSZGET on the
// device node where sysfs says nothing; 2048 for an optical drive (major 11); else 512.
std::uint32_t DeviceBlockSize(std::uint64_t device);

}  // namespace quorbin::rescue
