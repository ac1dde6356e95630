#include "engine/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <numeric>

#include "engine/file_reading.h"

namespace quorbin {
namespace {

// How long the worker sleeps at most before it looks at the run's flags again.
constexpr auto kWorkerNap = std::chrono::milliseconds(20);

}  // namespace

ReadAhead::ReadAhead(RunFlags& flags, ScanObserver* observer, posix::MountKey start_mount,
                     int depth, long descriptor_room, RunProgress& progress,
                     DirectChunks& direct)
    : flags_(flags),
      observer_(observer),
      progress_(progress),
      direct_chunks_(&direct),
      start_mount_(start_mount),
      descriptors_(descriptor_room, observer != nullptr ? 2 : 1),
      slots_(new ReadJob[kSlots]),
      bells_(new ReaderBell[kMaxReaders]) {
  parked_.reserve(kSlots);
  returned_.reserve(kSlots);
  if (depth <= 0) depth_choice_.emplace(kMaxReaders, std::chrono::steady_clock::now());
  for (std::size_t i = 0; i < kSlots; ++i) {
    slots_[i].name.reserve(256);
    slots_[i].path.reserve(observer != nullptr ? 512 : 0);
  }
  std::lock_guard lock(mutex_);
  SetDepth(depth_choice_ ? depth_choice_->Depth() : std::min(depth, kMaxReaders));
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    RingAll();
  }
  for (std::thread& reader : readers_) reader.join();
}

std::uint64_t ReadAhead::Push(std::shared_ptr<posix::DirectoryStream> directory,
                              std::string_view name, bool follow_link, std::string_view path) {
  const std::uint64_t ticket = queued_++;
  ReadJob& job = Job(ticket);
  job.directory = std::move(directory);
  job.name.assign(name);
  job.path.assign(path);
  job.follow_link = follow_link;
  job.no_line = false;
  job.leave_to_worker = false;
  job.descriptors = 0;
  job.outcome = FileOutcome{};
  job.has_last_block = false;
  job.last_bytes = 0;
  job.full_blocks.store(0, std::memory_order_relaxed);
  job.phase.store(ReadJob::kQueued, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  published_ = queued_;
  if (published_ - next_claim_ >= kWakeFiles) {
    const int eligible = std::min(depth_, static_cast<int>(readers_.size()));
    for (int i = 0; i < eligible; ++i) {
      if (bells_[i].asleep) {
        bells_[i].ring.notify_one();
        break;
      }
    }
  }
  return ticket;
}

bool ReadAhead::TakeOver(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  // The worker's turn is the lowest ticket not retired, so it is the next claim or nobody's.
  if ((returned_.empty() ? next_claim_ : returned_.front()) != ticket) return false;
  Claim(ReadJob::kWorker);
  return true;
}

std::uint64_t ReadAhead::Claim(ReadJob::Phase phase) {
  std::uint64_t ticket;
  if (!returned_.empty()) {
    ticket = returned_.front();
    returned_.erase(returned_.begin());
  } else {
    ticket = next_claim_++;
    claimed_.store(next_claim_, std::memory_order_relaxed);
  }
  Job(ticket).phase.store(phase, std::memory_order_relaxed);
  return ticket;
}

void ReadAhead::GiveBack(ClaimedRun& rest) {
  if (rest.next == rest.end) return;
  {
    std::lock_guard lock(mutex_);
    for (std::uint64_t ticket = rest.next; ticket < rest.end; ++ticket) {
      Job(ticket).phase.store(ReadJob::kQueued, std::memory_order_relaxed);
    }
    // Never more than the ring holds, which returned_ has room for.
    const auto count = static_cast<std::ptrdiff_t>(rest.end - rest.next);
    const auto first = returned_.insert(
        std::lower_bound(returned_.begin(), returned_.end(), rest.next), count, 0);
    std::iota(first, first + count, rest.next);
    CallOneReader();
  }
  rest.next = rest.end;
  // The worker may be waiting for one of them: at its turn it takes it over.
  WakeWorker();
}

void ReadAhead::AwaitProgress(std::uint64_t ticket, std::uint64_t blocks_wanted) {
  ReadJob& job = Job(ticket);
  Await(ticket, blocks_wanted, false, [&] {
    const std::uint32_t phase = job.phase.load();
    return phase == ReadJob::kDone ||
           (phase == ReadJob::kOpened && job.full_blocks.load() >= blocks_wanted) ||
           flags_.Held();
  });
}

void ReadAhead::AwaitTurn(std::uint64_t ticket) {
  ReadJob& job = Job(ticket);
  Await(ticket, kWakeBlocks, true, [&] {
    return job.phase.load() >= ReadJob::kOpened || flags_.Held();
  });
}

template <typename Ready>
void ReadAhead::Await(std::uint64_t ticket, std::uint64_t blocks_wanted, bool batch,
                      const Ready& ready) {
  wake_at_.store(blocks_wanted);
  batch_.store(batch);
  awaited_.store(ticket);
  {
    std::unique_lock lock(wake_mutex_);
    wake_.wait_for(lock, kWorkerNap, ready);
  }
  awaited_.store(~std::uint64_t{0}, std::memory_order_relaxed);
}

void ReadAhead::AwaitDone(std::uint64_t ticket) {
  ReadJob& job = Job(ticket);
  for (;;) {
    const std::uint32_t phase = job.phase.load(std::memory_order_acquire);
    if (phase == ReadJob::kDone || phase == ReadJob::kWorker) break;
    if (flags_.Held()) {
      flags_.SafePoint();  // held while its reader is held; a stop is not for here to decide
    } else {
      AwaitProgress(ticket, ~std::uint64_t{0});
    }
  }
}

void ReadAhead::Retire(std::uint64_t ticket) {
  AwaitDone(ticket);
  ReadJob& job = Job(ticket);
  job.directory.reset();
  job.sink.reset();
  job.opened.fd.Reset();
  descriptors_.Give(job.descriptors);
  job.descriptors = 0;
  job.phase.store(ReadJob::kFree, std::memory_order_relaxed);
  ++retired_;
  Measure();
}

void ReadAhead::LendAHand() {
  std::lock_guard lock(mutex_);
  if (!Claimable() && parked_.empty()) return;
  CallOneReader();
}

void ReadAhead::CallOneReader() {
  const int eligible = std::min(depth_, static_cast<int>(readers_.size()));
  for (int i = 0; i < eligible; ++i) {
    ReaderBell& bell = bells_[i];
    if (bell.asleep && !bell.called) {
      bell.called = true;
      bell.ring.notify_one();
      return;
    }
  }
}

void ReadAhead::Publish(std::uint64_t ticket, ReadJob& job, ReadJob::Phase phase) {
  // A file read (or failed) counts its end here; one left to the worker's turn is counted there.
  if (phase == ReadJob::kDone && !job.leave_to_worker) {
    CountFileEnd(job.full_blocks.load(std::memory_order_relaxed));
  }
  job.phase.store(phase);
  // The job may be retired and its slot reused from here on: only tickets are compared. An
  // opened file wakes nobody: the worker waits for its blocks, or looks after its nap.
  if (phase != ReadJob::kDone) return;
  const std::uint64_t awaited = awaited_.load();
  if (awaited > ticket) return;
  // A batch of them (a later file that finished first must not leave it asleep), the last file
  // claimed (no reader has more to finish), or the file it waits for, unless it waits for a batch
  // whose end is still being read.
  const std::uint64_t claimed = claimed_.load(std::memory_order_relaxed);
  if (ticket - awaited + 1 >= kWakeFiles || ticket + 1 >= claimed) {
    WakeWorker();
  } else if (ticket == awaited) {
    // Every ticket before `claimed` is queued and not retired, so its slot is its own.
    const std::uint64_t batch_end = std::min(awaited + kWakeFiles - 1, claimed - 1);
    if (!batch_.load() || Job(batch_end).phase.load() >= ReadJob::kDone) WakeWorker();
  }
}

void ReadAhead::WakeWorker() {
  { std::lock_guard lock(wake_mutex_); }
  wake_.notify_one();
}

int ReadAhead::Depth() const {
  std::lock_guard lock(mutex_);
  return depth_;
}

void ReadAhead::SetDepth(int depth) {
  depth_ = depth;
  while (readers_.size() < static_cast<std::size_t>(depth)) {
    readers_.emplace_back(&ReadAhead::ReaderLoop, this, static_cast<int>(readers_.size()));
  }
  RingAll();
}

void ReadAhead::RingAll() {
  for (std::size_t i = 0; i < readers_.size(); ++i) bells_[i].ring.notify_one();
}

void ReadAhead::ReaderLoop(int index) {
  const posix::PageBuffer block = posix::NewPageBuffer(posix::kBlockSize);
  // A stop interrupts this thread's calls too (TWork::Terminate signals every reader), and then
  // they give up rather than being made again.
  posix::AbandonInterruptedCallsWhen(&flags_.TerminatedFlag());
  const RunFlags::Interruptible registered(flags_);
  // The last claim's files were small and came at once (from the page cache): the next claim
  // takes a few.
  bool quick = false;
  for (;;) {
    std::uint64_t ticket;
    ClaimedRun rest;
    bool parked = true;
    {
      std::unique_lock lock(mutex_);
      // After a stop no new file is started: the worker reads the one it still needs itself.
      const auto may_claim = [&](std::uint64_t waiting) {
        return index < depth_ &&
               (published_ - next_claim_ >= waiting || !parked_.empty() || !returned_.empty()) &&
               !flags_.Terminated();
      };
      if (!may_claim(1)) {
        ReaderBell& bell = bells_[index];
        bell.asleep = true;
        bell.ring.wait(lock, [&] {
          return shutting_down_ || may_claim(bell.called ? 1 : kWakeFiles);
        });
        bell.asleep = false;
        bell.called = false;
      }
      if (shutting_down_) return;
      if (!parked_.empty()) {
        ticket = parked_.front();
        parked_.erase(parked_.begin());
        Job(ticket).phase.store(ReadJob::kReading, std::memory_order_relaxed);
      } else {
        ticket = ClaimRun(quick, rest);
        parked = false;
      }
    }
    if (parked) {
      flags_.HoldPoint();
      ReadOpened(ticket, Job(ticket), block.get(), false);
      quick = false;
      continue;
    }
    quick = ReadRun(ticket, rest, block.get(), false);
  }
}

std::uint64_t ReadAhead::ClaimRun(bool quick, ClaimedRun& rest) {
  const bool given_back = !returned_.empty();
  const std::uint64_t ticket = Claim(ReadJob::kReading);
  // After files that came quickly, the next few at once (never with a given-back one: those are
  // few, and others may be waiting for them).
  rest.next = rest.end = next_claim_;
  while (quick && !given_back && rest.end - ticket < kClaimFiles && next_claim_ < published_) {
    Claim(ReadJob::kReading);
    rest.end = next_claim_;
  }
  return ticket;
}

bool ReadAhead::ReadRun(std::uint64_t ticket, ClaimedRun& rest, char* block, bool on_worker) {
  const auto started = std::chrono::steady_clock::now();
  bool small = ReadJobAt(ticket, block, on_worker, rest);
  std::uint64_t files = 1;
  while (rest.next < rest.end) {
    // After a stop no new file is begun; the worker reads the one it still needs itself.
    if (flags_.Terminated()) {
      GiveBack(rest);
      break;
    }
    small = ReadJobAt(rest.next++, block, on_worker, rest) && small;
    ++files;
  }
  // A medium that makes each file wait (a disc, a cold disk) gets one file per claim: readers
  // that each take a few files read further apart, and a seek-bound medium pays for the distance.
  return small && std::chrono::steady_clock::now() - started < files * kQuickFile;
}

bool ReadAhead::ReadOneAhead(char* block) {
  std::uint64_t ticket;
  ClaimedRun rest;
  {
    std::lock_guard lock(mutex_);
    // With no readers at work the files go one at a time, in walk order.
    if (depth_ == 0 || !Claimable() || flags_.Terminated()) return false;
    ticket = ClaimRun(worker_quick_, rest);
  }
  worker_quick_ = ReadRun(ticket, rest, block, true);
  return true;
}

void ReadAhead::Park(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  Job(ticket).phase.store(ReadJob::kParked, std::memory_order_release);
  parked_.push_back(ticket);
  CallOneReader();
}

bool ReadAhead::TakeParked(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  const auto at = std::find(parked_.begin(), parked_.end(), ticket);
  if (at == parked_.end()) return false;
  parked_.erase(at);
  Job(ticket).phase.store(ReadJob::kWorker, std::memory_order_relaxed);
  return true;
}

bool ReadAhead::ReadJobAt(std::uint64_t ticket, char* block, bool on_worker, ClaimedRun& rest) {
  ReadJob& job = Job(ticket);
  // A paused run touches no disk, not even to open. The worker needs this file whether or not the
  // run was stopped meanwhile (it passed its safe point), so a stop is seen only between blocks.
  HoldPoint(on_worker);
  // No room for its descriptors: the worker opens it at its turn, with what the sequential engine
  // would have open. A limit met all the same (another thread's files) is left to it too.
  const int cost = descriptors_.PerFile();
  if (!descriptors_.TryTake(cost)) {
    job.leave_to_worker = true;
    Publish(ticket, job, ReadJob::kDone);
    return true;
  }
  posix::OpenedFile file =
      posix::OpenFileForReading(job.directory->Fd(), job.name.c_str(), job.follow_link);
  if (file.error != 0 || SwappedSinceListing(file, start_mount_)) {
    file.fd.Reset();
    descriptors_.Give(cost);
  } else {
    job.descriptors = cost;
  }
  if (file.error == EMFILE || file.error == ENFILE) {
    job.leave_to_worker = true;
    Publish(ticket, job, ReadJob::kDone);
    return true;
  }
  const bool swapped = SwappedSinceListing(file, start_mount_);
  progress_.Sized(file.error == 0 && !swapped ? file.size : 0);
  // Swapped since the listing, or the open was given up for a stop: no line, not counted.
  if (swapped ||
      (file.error == EINTR && flags_.Terminated())) {
    job.no_line = true;
    Publish(ticket, job, ReadJob::kDone);
    return true;
  }
  job.outcome.open_error = file.error;
  if (file.error != 0) {
    Publish(ticket, job, ReadJob::kDone);
    return true;
  }
  job.outcome.size = file.size;
  job.opened = std::move(file);
  const bool small = job.outcome.size <= kWorkerReadsAhead;
  // The files claimed with this one would wait for it: others may read them meanwhile.
  if (!small) GiveBack(rest);
  if (on_worker && !small) {
    Park(ticket);
    return false;
  }
  ReadOpened(ticket, job, block, on_worker);
  return small;
}

void ReadAhead::ReadOpened(std::uint64_t ticket, ReadJob& job, char* block, bool on_worker) {
  posix::OpenedFile& file = job.opened;
  if (observer_ != nullptr) job.sink = observer_->OpenContent(job.path, file.size);
  Publish(ticket, job, ReadJob::kOpened);

  std::uint64_t blocks = 0;
  const auto after_block = [&](std::size_t bytes) {
    if (bytes != posix::kBlockSize) return true;
    job.full_blocks.store(++blocks);
    if (blocks % kWakeBlocks == 0) CountUnits(kWakeBlocks);
    // The file it waits for has come far enough, or a large file in the batch it waits for has
    // begun: the worker should get to it and lend a hand with the files behind it.
    const std::uint64_t awaited = awaited_.load();
    if ((awaited == ticket && blocks >= wake_at_.load(std::memory_order_relaxed)) ||
        (awaited < ticket && blocks == kWakeBlocks && ticket - awaited < kWakeFiles)) {
      WakeWorker();
    }
    return HoldPoint(on_worker);
  };
  const BlockLoopEnd end =
      ReadFileBlocks(file.fd.Get(), block, job.sink.get(), job.outcome, flags_,
                     direct_chunks_, after_block);
  file.fd.Reset();
  SettleReadError(job.outcome, flags_.Terminated());
  job.has_last_block = !end.stopped;
  job.last_bytes = end.last_bytes;
  if (job.sink != nullptr) job.sink->End(job.outcome);
  Publish(ticket, job, ReadJob::kDone);
}

void ReadAhead::Measure() {
  if (!depth_choice_) return;
  const std::uint64_t read = units_read_.load(std::memory_order_relaxed);
  const std::uint64_t units = read - units_measured_;
  units_measured_ = read;
  if (!depth_choice_->Add(units)) return;
  if (!depth_choice_->Look(std::chrono::steady_clock::now())) return;
  std::lock_guard lock(mutex_);
  SetDepth(depth_choice_->Depth());
}

}  // namespace quorbin
