#include "checker/rescue/damage_map.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

namespace quorbin::rescue {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;
constexpr std::uint64_t kSweepRead = Budget::kSweepRead;

// A stretch the sweep could not read: from a failed read to the next good byte, or to the end.
struct Gap {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::uint64_t first_fail_end = 0;  // the first failed read was [lo, first_fail_end)
  std::uint64_t last_fail_lo = 0;    // the last failed read in it
  std::uint64_t last_fail_end = 0;
  int code = 0;
  TimePoint deadline;    // of the area it belongs to
  bool untried = false;  // the budget ran out in it: not every part of it was read
};

class Mapper {
 public:
  Mapper(Medium& medium, const Clock& clock, const Budget& budget, const MapRequest& request,
         const GoodBytes& good)
      : medium_(medium),
        clock_(clock),
        budget_(budget),
        request_(request),
        good_(good),
        block_(std::max<std::uint64_t>(request.block, 1)),
        failed_limit_(budget.FailedReadLimit(request.file_size)),
        file_deadline_(clock() + budget.file_time),
        data_end_(request.to),
        buffer_(kSweepRead) {}

  DamageMap Run() {
    std::vector<Gap> none;  // the top sweep settles its gaps itself
    Sweep(request_.from, request_.to, request_.known_error, nullptr, none);
    if (data_end_ < request_.to) Add(data_end_, request_.to, ENODATA, true);
    Normalize();
    return std::move(map_);
  }

 private:
  enum class Outcome { kGood, kFailed, kEnd, kNoBudget };

  bool Affordable() {
    if (map_.interrupted) return false;
    if (map_.failed_reads < failed_limit_ && clock_() < file_deadline_) return true;
    map_.budget_ran_out = true;
    return false;
  }

  // Reads [offset, offset + length); good bytes go to the rescue at once.
  Outcome Read(std::uint64_t offset, std::uint64_t length, int& code) {
    if (!Affordable()) return Outcome::kNoBudget;
    ++map_.reads;
    const MediumRead read = medium_.Read(offset, buffer_.data(), static_cast<std::size_t>(length));
    if (read.error == EINTR) {  // the run was stopped: nothing more is read
      map_.interrupted = true;
      return Outcome::kNoBudget;
    }
    if (read.error != 0) {
      ++map_.failed_reads;
      code = read.error;
      last_code_ = read.error;
      return Outcome::kFailed;
    }
    if (read.bytes > 0 && good_) good_(offset, buffer_.data(), read.bytes);
    if (read.bytes < length) {
      data_end_ = std::min(data_end_, offset + read.bytes);
      return Outcome::kEnd;
    }
    return Outcome::kGood;
  }

  std::uint64_t End(std::uint64_t x) const { return std::min(x, data_end_); }

  // Forward through [lo, hi) in 32 KiB reads, skipping further while reads fail: by
  // `fixed_step`, or when that is 0 by a skip that doubles. Gaps found go to `gaps`; true when
  // any read gave bytes. `area_deadline`: the gaps belong to that area (an inside sweep);
  // nullptr starts a new area at each gap's first failure.
  bool Sweep(std::uint64_t lo, std::uint64_t hi, int known_error, const TimePoint* area_deadline,
             std::vector<Gap>& gaps, std::uint64_t fixed_step = 0) {
    std::uint64_t pos = lo;
    std::uint64_t skip = fixed_step != 0 ? fixed_step : budget_.first_skip;
    bool found = false;
    std::optional<Gap> gap;
    bool first = true;
    while (pos < End(hi)) {
      const std::uint64_t chunk_end = std::min((pos / kSweepRead + 1) * kSweepRead, End(hi));
      int code = 0;
      Outcome outcome;
      if (first && known_error != 0) {
        outcome = Outcome::kFailed;
        code = known_error;
        last_code_ = known_error;
      } else {
        outcome = Read(pos, chunk_end - pos, code);
      }
      first = false;
      if (outcome == Outcome::kNoBudget) {
        if (!gap) gap = Gap{pos, 0, pos, pos, pos, last_code_, clock_(), false};
        gap->untried = true;
        break;
      }
      if (outcome != Outcome::kFailed) {
        if (gap) {
          gap->hi = pos;
          Close(*gap, area_deadline == nullptr, gaps);
          gap.reset();
        }
        found = true;
        skip = fixed_step != 0 ? fixed_step : budget_.first_skip;
        pos = chunk_end;
        continue;
      }
      const TimePoint now = clock_();
      if (!gap) {
        gap = Gap{pos,
                  0,
                  chunk_end,
                  pos,
                  chunk_end,
                  code,
                  area_deadline != nullptr ? *area_deadline : now + budget_.area_time,
                  false};
      }
      gap->last_fail_lo = pos;
      gap->last_fail_end = chunk_end;
      const std::uint64_t step = now >= gap->deadline ? budget_.max_skip : skip;
      if (fixed_step == 0) skip = std::min(skip * 2, budget_.max_skip);
      pos = std::max(pos + step, chunk_end);
    }
    if (gap) {
      gap->hi = std::max(End(hi), gap->lo);
      Close(*gap, area_deadline == nullptr, gaps);
    }
    return found;
  }

  // A gap of the top sweep is settled as soon as the sweep has passed it: its time budget is
  // then its own (not spent on the rest of the file first), and a disc's head is still near it.
  // An inside sweep's gaps go back to the area that swept.
  void Close(const Gap& gap, bool at_once, std::vector<Gap>& gaps) {
    if (at_once) {
      Settle(gap);
    } else {
      gaps.push_back(gap);
    }
  }

  // A gap narrowed to the block at both edges, and its inside swept again.
  void Settle(Gap gap) {
    gap.hi = End(gap.hi);
    if (gap.lo >= gap.hi) return;
    if (gap.untried) {
      Add(gap.lo, gap.hi, gap.code, false);
      return;
    }
    int code = gap.code;
    // Left edge: block by block through the first failed read.
    std::uint64_t a = gap.lo;
    const std::uint64_t left_stop = std::min(gap.first_fail_end, gap.hi);
    for (;;) {
      if (a >= End(left_stop)) break;
      if (clock_() >= gap.deadline) return Add(a, gap.hi, code, false);
      const std::uint64_t n = std::min(block_, End(left_stop) - a);
      const Outcome outcome = Read(a, n, code);
      if (outcome == Outcome::kNoBudget) return Add(a, gap.hi, code, false);
      if (outcome == Outcome::kFailed) break;
      a += n;
    }
    if (a >= End(left_stop)) {
      // The failed read gave every block this time: what follows it is swept afresh.
      if (End(left_stop) < End(gap.hi)) {
        std::vector<Gap> inside;
        Sweep(left_stop, gap.hi, 0, &gap.deadline, inside);
        for (const Gap& next : inside) Settle(next);
      }
      return;
    }
    gap.code = code;

    // Right edge: back from the good bytes after the gap, 32 KiB at a time down to the last read
    // that failed in the sweep, then block by block inside the read that fails.
    const std::uint64_t floor = a + block_;
    std::uint64_t b = std::max(End(gap.hi), floor);
    std::uint64_t block_lower = 0;  // non-zero while going block by block: down to here
    bool known_used = false;        // the sweep's last failed read has been gone through
    while (b > floor) {
      if (clock_() >= gap.deadline || !Affordable()) {
        Add(a, floor, gap.code, true);
        return Add(floor, b, gap.code, false);
      }
      if (block_lower == 0 && !known_used && b <= gap.last_fail_end && b > gap.last_fail_lo) {
        block_lower = std::max(gap.last_fail_lo, floor);
        known_used = true;
      }
      if (block_lower != 0) {
        const std::uint64_t start = std::max((b - 1) / block_ * block_, block_lower);
        const Outcome outcome = Read(start, b - start, code);
        if (outcome == Outcome::kFailed) break;
        if (outcome == Outcome::kNoBudget) continue;  // reported at the top of the loop
        b = start;
        if (b <= block_lower) block_lower = 0;  // it failed as a whole, yet each block reads
        continue;
      }
      std::uint64_t start = std::max((b - 1) / kSweepRead * kSweepRead, floor);
      if (!known_used && gap.last_fail_end < b) start = std::max(start, gap.last_fail_end);
      const Outcome outcome = Read(start, b - start, code);
      if (outcome == Outcome::kFailed) {
        block_lower = start;
        continue;
      }
      if (outcome == Outcome::kNoBudget) continue;
      b = start;
    }
    b = std::max(b, floor);

    // Inside: [a + block, b - block) lies between two bad blocks and was read at most in part.
    if (b - a <= 2 * block_) return Add(a, b, gap.code, true);
    Add(a, floor, gap.code, true);
    Add(b - block_, b, gap.code, true);
    const std::uint64_t inside_lo = floor;
    const std::uint64_t inside_hi = b - block_;
    if (clock_() >= gap.deadline) return Add(inside_lo, inside_hi, gap.code, false);
    // A fixed step of a sixteenth of the inside (at least the first skip): at most about 16
    // failed reads, and any readable stretch longer than a step and a read is met.
    const std::uint64_t sixteenth = ((inside_hi - inside_lo) / 16 + block_ - 1) / block_ * block_;
    std::vector<Gap> inside;
    const bool found = Sweep(inside_lo, inside_hi, 0, &gap.deadline, inside,
                             std::max(budget_.first_skip, sixteenth));
    for (Gap& next : inside) {
      if (next.code == 0) next.code = gap.code;
      if (found) {
        Settle(next);
      } else {
        // Nothing good between the edges: the area is unreadable as a whole.
        Add(next.lo, End(next.hi), next.code, !next.untried);
      }
    }
  }

  void Add(std::uint64_t lo, std::uint64_t hi, int code, bool tried) {
    if (hi > lo) map_.ranges.push_back(UnreadableRange{lo, hi - lo, code, tried});
  }

  // In offset order, cut at the end of the data (past it the code is ENODATA), neighbours of a
  // kind joined.
  void Normalize() {
    std::vector<UnreadableRange>& ranges = map_.ranges;
    std::sort(ranges.begin(), ranges.end(), [](const UnreadableRange& x, const UnreadableRange& y) {
      return x.offset < y.offset;
    });
    std::vector<UnreadableRange> joined;
    for (UnreadableRange range : ranges) {
      if (range.code != ENODATA) {
        const std::uint64_t end = std::min(range.offset + range.length, data_end_);
        if (end <= range.offset) continue;
        range.length = end - range.offset;
      }
      if (!joined.empty()) {
        UnreadableRange& last = joined.back();
        const std::uint64_t last_end = last.offset + last.length;
        if (range.offset < last_end) {  // an overlap: keep what is not covered yet
          const std::uint64_t end = range.offset + range.length;
          if (end <= last_end) continue;
          range.length = end - last_end;
          range.offset = last_end;
        }
        if (range.offset == last_end && range.code == last.code && range.tried == last.tried) {
          last.length += range.length;
          continue;
        }
      }
      joined.push_back(range);
    }
    ranges = std::move(joined);
  }

  Medium& medium_;
  const Clock& clock_;
  const Budget& budget_;
  const MapRequest& request_;
  const GoodBytes& good_;
  const std::uint64_t block_;
  const std::uint64_t failed_limit_;
  const TimePoint file_deadline_;
  std::uint64_t data_end_;
  int last_code_ = EIO;
  std::vector<char> buffer_;
  DamageMap map_;
};

bool PlausibleBlockSize(unsigned long size) {
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

unsigned long ReadNumber(const std::string& path) {
  std::ifstream in(path);
  unsigned long value = 0;
  return in >> value ? value : 0;
}

}  // namespace

std::uint64_t Budget::FailedReadLimit(std::uint64_t file_size) const {
  const std::uint64_t mib = (file_size + (1 << 20) - 1) >> 20;
  return std::clamp(mib * failed_reads_per_mib, min_failed_reads, max_failed_reads);
}

std::uint64_t DamageMap::UnreadableBytes() const {
  std::uint64_t total = 0;
  for (const UnreadableRange& range : ranges) total += range.length;
  return total;
}

DamageMap MapDamage(Medium& medium, const Clock& clock, const Budget& budget,
                    const MapRequest& request, const GoodBytes& good) {
  if (request.from >= request.to) return {};
  return Mapper(medium, clock, budget, request, good).Run();
}

std::uint32_t DeviceBlockSize(std::uint64_t device) {
  const unsigned major_number = major(device);
  const unsigned minor_number = minor(device);
  if (major_number == 0) return 512;  // no device: FUSE, tmpfs, a network file system
  const std::string node =
      "/sys/dev/block/" + std::to_string(major_number) + ":" + std::to_string(minor_number);
  // A partition has no queue of its own; its disk (the directory above it) has.
  for (const char* queue : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
    const unsigned long size = ReadNumber(node + queue);
    if (PlausibleBlockSize(size)) return static_cast<std::uint32_t>(size);
  }
  const std::string device_node =
      "/dev/block/" + std::to_string(major_number) + ":" + std::to_string(minor_number);
  const int fd = open(device_node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int size = 0;
    const bool got = ioctl(fd, BLKSSZGET, &size) == 0;
    close(fd);
    if (got && PlausibleBlockSize(static_cast<unsigned long>(size))) {
      return static_cast<std::uint32_t>(size);
    }
  }
  constexpr unsigned kScsiCdromMajor = 11;
  return major_number == kScsiCdromMajor ? 2048 : 512;
}

}  // namespace quorbin::rescue
