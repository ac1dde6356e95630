// The damage map on a medium made of a table of bad ranges: a read that touches one fails whole,
// as a block device's request does, and costs the time the case gives it on a clock of the
// test's own. The map must give each bad range to the block, never call a bad byte readable, and
// keep within its budget of failed reads and time.
#include "checker/rescue/damage_map.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quorbin::rescue {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

struct Bad {
  std::uint64_t lo;
  std::uint64_t hi;
};

char ByteAt(std::uint64_t offset) { return static_cast<char>(offset * 7 + 1); }

class FakeMedium final : public Medium {
 public:
  FakeMedium(std::uint64_t data_size, std::vector<Bad> bad, Duration failed_read_time = 0s,
             Duration good_read_time = 100us)
      : data_size_(data_size),
        bad_(std::move(bad)),
        failed_read_time_(failed_read_time),
        good_read_time_(good_read_time) {}

  MediumRead Read(std::uint64_t offset, char* buffer, std::size_t length) override {
    if (offset >= data_size_) return {};
    const std::uint64_t count = std::min<std::uint64_t>(length, data_size_ - offset);
    ++reads;
    for (const Bad& bad : bad_) {
      if (offset < bad.hi && offset + count > bad.lo) {
        ++failed_reads;
        now += failed_read_time_;
        return MediumRead{0, EIO};
      }
    }
    now += good_read_time_;
    for (std::uint64_t i = 0; i < count; ++i) buffer[i] = ByteAt(offset + i);
    return MediumRead{count, 0};
  }

  bool IsBad(std::uint64_t offset) const { return Touches(offset, offset + 1); }
  bool Touches(std::uint64_t lo, std::uint64_t hi) const {
    for (const Bad& bad : bad_) {
      if (lo < bad.hi && hi > bad.lo) return true;
    }
    return false;
  }

  std::chrono::steady_clock::time_point now{};
  std::uint64_t reads = 0;
  std::uint64_t failed_reads = 0;

 private:
  const std::uint64_t data_size_;
  const std::vector<Bad> bad_;
  const Duration failed_read_time_;
  const Duration good_read_time_;
};

// What the engine's own read did before the map: it read 32 KiB blocks from 0 until one failed.
std::uint64_t EngineFailedAt(const FakeMedium& medium, std::uint64_t size) {
  std::uint64_t offset = 0;
  while (offset < size) {
    const std::uint64_t end = std::min(offset + Budget::kSweepRead, size);
    for (std::uint64_t i = offset; i < end; ++i) {
      if (medium.IsBad(i)) return offset;
    }
    offset = end;
  }
  return size;
}

struct Mapped {
  DamageMap map;
  std::vector<Bad> good;  // what the map handed over as read, and what the engine read before it
};

Mapped Map(FakeMedium& medium, std::uint64_t size, std::uint32_t block, const Budget& budget = {}) {
  Mapped result;
  const std::uint64_t from = EngineFailedAt(medium, size);
  if (from > 0) result.good.push_back({0, from});
  MapRequest request;
  request.from = from;
  request.to = size;
  request.file_size = size;
  request.block = block;
  request.known_error = from < size ? EIO : 0;
  const Clock clock = [&medium] { return medium.now; };
  result.map = MapDamage(medium, clock, budget, request,
                         [&](std::uint64_t offset, const char* data, std::size_t length) {
                           for (std::size_t i = 0; i < length; i += 997) {
                             ASSERT_EQ(data[i], ByteAt(offset + i)) << offset + i;
                           }
                           result.good.push_back({offset, offset + length});
                         });
  return result;
}

// Every byte is either handed over as read (once) or inside a range, never both; no byte the
// medium cannot give is handed over.
void ExpectSound(const FakeMedium& medium, const Mapped& mapped, std::uint64_t size) {
  struct Piece {
    std::uint64_t lo, hi;
    bool good;
  };
  std::vector<Piece> pieces;
  for (const Bad& good : mapped.good) {
    EXPECT_FALSE(medium.Touches(good.lo, good.hi))
        << "bad bytes in [" << good.lo << ", " << good.hi << ") handed over";
    pieces.push_back({good.lo, good.hi, true});
  }
  for (const UnreadableRange& range : mapped.map.ranges) {
    pieces.push_back({range.offset, range.offset + range.length, false});
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& x, const Piece& y) { return x.lo < y.lo; });
  std::uint64_t at = 0;
  for (const Piece& piece : pieces) {
    ASSERT_EQ(piece.lo, at) << (piece.lo < at ? "overlap" : "bytes neither read nor unreadable")
                            << " at " << std::min(piece.lo, at);
    at = piece.hi;
  }
  EXPECT_EQ(at, size);
}

std::string Describe(const std::vector<UnreadableRange>& ranges) {
  std::string text;
  for (const UnreadableRange& r : ranges) {
    text += "[" + std::to_string(r.offset) + ", +" + std::to_string(r.length) + " code " +
            std::to_string(r.code) + (r.tried ? "" : " untried") + "] ";
  }
  return text;
}

struct MapCase {
  const char* name;
  std::uint64_t size;
  std::uint32_t block;
  std::vector<Bad> bad;
  std::vector<UnreadableRange> expected;
  std::uint64_t max_failed_reads;
};

TEST(DamageMap, GivesEachBadRangeToTheBlockWithFewFailedReads) {
  const MapCase cases[] = {
      {"at offset 0", 1 * MiB, 512, {{0, 1000}}, {{0, 1024, EIO, true}}, 3},
      {"at the end, file not a multiple of the block",
       1000000,
       512,
       {{999000, 1000000}},
       {{998912, 1088, EIO, true}},
       4},
      {"across a 32 KiB boundary",
       1 * MiB,
       512,
       {{32768 - 600, 32768 + 700}},
       {{31744, 2048, EIO, true}},
       4},
      {"optical block", 1 * MiB, 2048, {{100000, 100001}}, {{98304, 2048, EIO, true}}, 3},
      {"one bad block",
       4 * MiB,
       512,
       {{3 * MiB + 512, 3 * MiB + 1024}},
       {{3 * MiB + 512, 512, EIO, true}},
       3},
      {"a long stretch",
       64 * MiB,
       2048,
       {{5 * MiB + 4096, 45 * MiB}},
       {{5 * MiB + 4096, 40 * MiB - 4096, EIO, true}},
       40},
      {"several, the whole fixture",
       8 * MiB,
       512,
       {{0, 1000}, {100000, 300000}, {(2 * MiB) - 100, (2 * MiB) + 100}, {8 * MiB - 5000, 8 * MiB}},
       {{0, 1024, EIO, true},
        {99840, 200192, EIO, true},
        {2 * MiB - 512, 1024, EIO, true},
        {8 * MiB - 5120, 5120, EIO, true}},
       20},
      {"the whole file", 3 * MiB, 512, {{0, 3 * MiB}}, {{0, 3 * MiB, EIO, true}}, 26},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMedium medium(c.size, c.bad);
    const Mapped mapped = Map(medium, c.size, c.block);
    EXPECT_EQ(mapped.map.ranges, c.expected) << Describe(mapped.map.ranges);
    EXPECT_LE(mapped.map.failed_reads, c.max_failed_reads);
    EXPECT_EQ(mapped.map.failed_reads, medium.failed_reads);
    EXPECT_FALSE(mapped.map.budget_ran_out);
    ExpectSound(medium, mapped, c.size);
  }
}

// Bad ranges at random places, at least 300 KiB apart so that the inside sweep of an area that
// takes in several of them meets the good bytes between them: every range to the block, every byte
// accounted for.
TEST(DamageMap, RandomDamageIsMappedExactlyAndSoundly) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    const std::uint64_t size = 6 * MiB + random() % MiB;
    std::vector<Bad> bad;
    std::vector<UnreadableRange> expected;
    std::uint64_t at = random() % (200 * KiB);
    while (true) {
      const std::uint64_t length = 1 + random() % (random() % 2 ? 4 * KiB : 600 * KiB);
      if (at + length > size) break;
      bad.push_back({at, at + length});
      const std::uint64_t lo = at / 512 * 512;
      const std::uint64_t hi = std::min((at + length + 511) / 512 * 512, size);
      expected.push_back({lo, hi - lo, EIO, true});
      at += length + 300 * KiB + random() % (300 * KiB);
    }
    FakeMedium medium(size, bad);
    const Mapped mapped = Map(medium, size, 512);
    EXPECT_EQ(mapped.map.ranges, expected) << Describe(mapped.map.ranges);
    EXPECT_LE(mapped.map.failed_reads, 12 * bad.size());
    ExpectSound(medium, mapped, size);
  }
}

// A drive that takes 20 s for each failed read, on a file that is bad from 1 MiB on: the map
// ends within the file's time (plus the read under way), says what it left untried, and still
// calls no bad byte readable.
TEST(DamageMap, ASlowMediumEndsWithinTheTimeBudget) {
  const std::uint64_t size = 512 * MiB;
  FakeMedium medium(size, {{1 * MiB, size}}, 20s);
  const Budget budget;
  const auto started = medium.now;
  const Mapped mapped = Map(medium, size, 2048, budget);
  EXPECT_LE(medium.now - started, budget.file_time + 20s + 1s);
  EXPECT_TRUE(mapped.map.budget_ran_out);
  ASSERT_FALSE(mapped.map.ranges.empty());
  EXPECT_EQ(mapped.map.ranges.front().offset, 1 * MiB);
  EXPECT_EQ(mapped.map.ranges.back().offset + mapped.map.ranges.back().length, size);
  bool untried = false;
  for (const UnreadableRange& range : mapped.map.ranges) untried |= !range.tried;
  EXPECT_TRUE(untried) << Describe(mapped.map.ranges);
  ExpectSound(medium, mapped, size);
}

// A slow medium whose file takes longer to read than an area's time budget: each area still gets
// its whole budget (the time spent reading the rest of the file is not its own), so a bad area
// at the start is narrowed as exactly as one at the end.
TEST(DamageMap, AnAreasTimeBudgetIsSpentOnlyOnThatArea) {
  const std::uint64_t size = 64 * MiB;
  const std::vector<Bad> bad = {{100000, 700000}, {size - 700000, size - 100000}};
  FakeMedium medium(size, bad, 1s, 30ms);  // 2,048 reads of 32 KiB: a minute
  const Mapped mapped = Map(medium, size, 512);
  const std::vector<UnreadableRange> expected = {{99840, 600576, EIO, true},
                                                 {size - 700416, 600576, EIO, true}};
  EXPECT_EQ(mapped.map.ranges, expected) << Describe(mapped.map.ranges);
  ExpectSound(medium, mapped, size);
}

// Fast failures on a file bad all through: the failed reads stop at the file's limit.
TEST(DamageMap, FailedReadsStopAtTheFilesLimit) {
  struct LimitCase {
    std::uint64_t size;
    std::uint64_t limit;
  };
  for (const LimitCase c :
       {LimitCase{100 * KiB, 64}, LimitCase{16 * MiB, 512}, LimitCase{160 * MiB, 2048}}) {
    SCOPED_TRACE(c.size);
    Budget budget;
    budget.max_skip = 64 * KiB;  // no growing skip, so only the limit can end the sweep
    EXPECT_EQ(budget.FailedReadLimit(c.size), c.limit);
    // Every other 64 KiB bad: the sweep keeps finding good bytes and new areas.
    std::vector<Bad> bad;
    for (std::uint64_t at = 0; at < c.size; at += 128 * KiB) {
      bad.push_back({at, std::min(at + 64 * KiB, c.size)});
    }
    FakeMedium medium(c.size, bad);
    const Mapped mapped = Map(medium, c.size, 512, budget);
    EXPECT_LE(medium.failed_reads, c.limit);
    if (c.size > 1 * MiB) {
      EXPECT_TRUE(mapped.map.budget_ran_out);
    }
    ExpectSound(medium, mapped, c.size);
  }
}

// A file whose data ends before its size: the rest is one ENODATA range, found by reading.
TEST(DamageMap, DataThatEndsEarlyIsOneRangeWithEnodata) {
  const std::uint64_t size = 1 * MiB;
  FakeMedium medium(700000, {{200000, 200100}});
  const Mapped mapped = Map(medium, size, 512);
  const std::vector<UnreadableRange> expected = {{199680, 512, EIO, true},
                                                 {700000, size - 700000, ENODATA, true}};
  EXPECT_EQ(mapped.map.ranges, expected) << Describe(mapped.map.ranges);
}

// A later pass over one range of an earlier map (a retry): only that range is read.
TEST(DamageMap, ARetryReadsOnlyItsRange) {
  const std::uint64_t size = 4 * MiB;
  FakeMedium medium(size, {{1 * MiB + 4096, 1 * MiB + 8192}});
  MapRequest request;
  request.from = 1 * MiB;
  request.to = 1 * MiB + 65536;
  request.file_size = size;
  request.block = 512;
  std::uint64_t lowest = size, highest = 0;
  const Clock clock = [&medium] { return medium.now; };
  const DamageMap map = MapDamage(medium, clock, Budget{}, request,
                                  [&](std::uint64_t offset, const char*, std::size_t length) {
                                    lowest = std::min(lowest, offset);
                                    highest = std::max(highest, offset + length);
                                  });
  const std::vector<UnreadableRange> expected = {{1 * MiB + 4096, 4096, EIO, true}};
  EXPECT_EQ(map.ranges, expected) << Describe(map.ranges);
  EXPECT_GE(lowest, request.from);
  EXPECT_LE(highest, request.to);
}

}  // namespace
}  // namespace quorbin::rescue
