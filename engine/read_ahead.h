// ReadAhead: reader threads that open and read the files the walk has found further along, while
// the worker is still logging earlier ones. The worker stays the only thread that touches the
// surface, the counters and the log; readers only open, read into their own buffer, feed the
// observer's sink and publish what happened.
//
// Files go into a ring of kSlots jobs in walk order (a ticket per file); readers take them in
// ticket order, so the files in flight are always the next ones the log will need. A reader whose
// last files were small and came quickly takes up to kClaimFiles at once and reads them in turn;
// one that opens a large file gives back the files it took with it but has not begun, and so does
// one that sees a stop before it begins one: given-back files are taken before any later one. The
// worker retires a job when its turn has come and its lines are written; only then can the slot
// take a new file. Memory is fixed: kSlots jobs, one 32,768-byte block per reader, at most
// kMaxReaders readers. Every job keeps the directory it is opened relative to alive (shared
// ownership).
//
//   worker                                    reader (one of Depth())
//   Push(dir, name)  -> ticket t, queued      waits for queued jobs
//   ...logs earlier entries...                claims t: kReading; HoldPoint (pause holds here)
//   TakeOver(t) fails: a reader has it        opens it; OpenContent; kOpened (kDone on failure)
//   AwaitTurn(t) <- a batch done, or t's     per full block: full_blocks + 1, HoldPoint
//     blocks reach wake_at_
//   logs the line, replays StepProgress per   the closing block, the sink's End: kDone
//     published block; AwaitProgress(t)
//   Retire(t) once kDone: the slot is free    never touches the slot after kDone
//
// The worker takes a job over itself (TakeOver) when no reader has it at its turn (never claimed,
// or given back); it then reads it as the sequential engine does. When its turn has come for a
// job a reader still has, the worker does not sleep while another job waits to be claimed: it
// claims the next one and reads it as a reader would (ReadOneAhead), so on two cores the worker
// and a reader keep both busy with no thread waking another. A job it opens that way and finds
// large it parks, open (kParked): the next free reader takes it, or the worker at its turn, so
// the log never waits long for a file the worker took on. A reader whose open meets the
// descriptor limit leaves the job to the worker, which opens it again at its turn, as the
// sequential engine would.
// Locks: one per job to queue it, one per claim (a file, or a few small ones); none per block.
// Sleeping and waking cost more than a small file's reading, so both sides wake in batches: a
// sleeping reader when kWakeFiles jobs wait (the worker reads a last few itself at the end of the
// walk), or when the worker has spent kWakeBlocks blocks on one file while others wait
// (LendAHand: a tree of a few large files must not be read one at a time by the worker); the
// worker when its file is done, or kWakeFiles past it are, or the last file claimed is, or
// kWakeBlocks more blocks of a large one were read; it also looks by itself every 20 ms.
//
// Descriptors: every reader's file and every directory listed ahead holds one, and the sequential
// engine holds only its directory chain and one file. So that reading ahead never meets the
// open-file limit where the sequential engine would not, readers and the walk share a budget
// (DescriptorBudget) taken from the limit at the start. A reader takes from it before it opens
// and gives back when its job is retired; a directory, when the walk opens it, and gives back
// when its stream closes. A reader that finds no room leaves its file to the worker; the walk,
// before it opens a directory without room, writes out what it has queued (which lets streams
// close and jobs retire), and with nothing queued it opens as the sequential walk would. Every
// queued directory keeps its parent's stream alive, so a file is never opened with fewer
// directories open than the sequential engine has at that file: an open that works here works
// there too, and where the budget is spent the open happens with exactly the sequential engine's
// descriptors open.
//
// Depth (readers at work): fixed by the caller, or chosen while the run goes on by DepthChoice
// (engine/depth_choice.h) from the files and blocks read per second, by the readers and the
// worker together (CountUnits): several large files read side by side count as they are read.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/depth_choice.h"
#include "engine/direct_read.h"
#include "engine/posix_files.h"
#include "engine/run_flags.h"
#include "engine/scan_observer.h"
#include "engine/scan_session.h"

namespace quorbin {

// Descriptors the run's walk and readers may hold at once, beyond those open at its start. Taken
// and given per file and per directory, never per block; no lock.
class DescriptorBudget {
 public:
  // `room`: what they may hold; `per_file`: what one file open for reading costs (its own and
  // the observer's, a compare's source file say).
  DescriptorBudget(long room, int per_file) : room_(room), per_file_(per_file) {}

  int PerFile() const { return per_file_; }
  // Takes `count` if that stays within the room.
  bool TryTake(int count) {
    long held = held_.load(std::memory_order_relaxed);
    do {
      if (held + count > room_) return false;
    } while (!held_.compare_exchange_weak(held, held + count, std::memory_order_relaxed));
    return true;
  }
  // Takes `count` whatever the room (the sequential engine's own need).
  void Take(int count) { held_.fetch_add(count, std::memory_order_relaxed); }
  void Give(int count) { held_.fetch_sub(count, std::memory_order_relaxed); }

 private:
  std::atomic<long> held_{0};
  const long room_;
  const int per_file_;
};

// One file to read: what the worker gives, what the reader publishes.
//
// A slot's phases. Only the thread named makes a transition. Publish stores the phase in sequential
// order, so the worker that loads it (acquire or stronger) sees what the row makes readable; the
// other stores are relaxed, ordered by the lock named, or made while one thread alone owns the slot.
//
//   from      to        by      where            lock     what becomes readable
//   kFree     kQueued   worker  Push             none     nothing yet: readers see the job only
//                                                         once published_ moves, under mutex_,
//                                                         and then its directory, name, path
//   kQueued   kReading  reader  ClaimRun         mutex_   (claimed: the lowest given-back ticket,
//                                                         else next_claim_ and up to
//                                                         kClaimFiles - 1 after it; the worker
//                                                         reading ahead claims as readers do)
//   kReading  kQueued   reader  GiveBack         mutex_   (taken with others, not begun: to
//                                                         returned_, for whoever claims next)
//   kQueued   kWorker   worker  TakeOver         mutex_   (its turn, and no reader has it: the
//                                                         worker reads the file itself, as the
//                                                         sequential engine)
//   kReading  kOpened   reader  Publish          none     outcome.size, sink; then each full
//                                                         block counted in full_blocks
//   kReading  kDone     reader  Publish          none     open_error, no_line, leave_to_worker,
//                                                         descriptors (no file was read)
//   kOpened   kDone     reader  Publish          none     the whole outcome, has_last_block,
//                                                         last_bytes; the sink has had End
//   kReading  kParked   worker  Park             mutex_   outcome.size, opened (the worker read
//                                                         ahead and found it too large to read
//                                                         before its turn: open, not read)
//   kParked   kReading  reader  ReaderLoop       mutex_   (claimed from parked_; reads `opened`)
//   kParked   kWorker   worker  TakeParked       mutex_   (at its turn: it reads `opened` itself)
//   kDone     kFree     worker  Retire           none     the slot, to Push again; kWorker goes
//   kWorker   kFree                                       to kFree the same way
//
// After publishing kDone a reader never touches the slot again. The worker waits for kOpened or
// kDone in AwaitProgress (wake_mutex_, woken by Publish or by full_blocks reaching wake_at_), and
// for kDone or kWorker in AwaitDone.
struct ReadJob {
  enum Phase : std::uint32_t { kFree, kQueued, kReading, kOpened, kDone, kWorker, kParked };

  // Set by the worker before the job is queued; read by the reader that claims it.
  std::shared_ptr<posix::DirectoryStream> directory;
  std::string name;
  std::string path;  // relative to the start directory, for the observer
  bool follow_link = false;

  // Written by the reader before it publishes kOpened (size) or kDone (the rest).
  bool no_line = false;  // not a regular file after all, or its open given up for a stop
  bool leave_to_worker = false;  // no descriptor for it here; the worker opens it at its turn
  // Opened by the worker while it waited, and too large for it to read before its turn (kParked):
  // a reader or, at its turn, the worker reads it from here.
  posix::OpenedFile opened;
  int descriptors = 0;           // taken from the budget for the open file, given back on retiring
  FileOutcome outcome;
  bool has_last_block = false;  // a short closing block ended the file (not a stop)
  std::size_t last_bytes = 0;
  std::unique_ptr<FileContentSink> sink;

  std::atomic<std::uint32_t> phase{kFree};
  std::atomic<std::uint64_t> full_blocks{0};  // full blocks read so far
};

class ReadAhead {
 public:
  // Jobs: enough that on a tree of small files the walk stays a few hundred files ahead of the
  // readers, so neither side runs dry and sleeps at every turn (on two cores, 64 switched threads
  // five times as often and took about 2 % more CPU).
  static constexpr std::size_t kSlots = 512;
  static constexpr int kMaxReaders = RunRequest::kMaxReadAhead;
  static constexpr std::uint64_t kWakeBlocks = 64;  // 2 MiB of a large file per wake-up
  // Files that wake a sleeping thread at once: a reader sleeps until this many wait to be read,
  // the worker until this many past the one it waits for are done (or no reader has more).
  static constexpr std::uint64_t kWakeFiles = 16;
  // Files a reader claims at once after files that came quickly: one lock and one hand-over for a
  // few small files, each of them read in little more time than a hand-over between cores costs.
  static constexpr std::uint64_t kClaimFiles = 4;
  // What a file from the page cache takes at most; one that takes longer waited for its medium.
  static constexpr std::chrono::microseconds kQuickFile{50};

  // `depth`: readers at work, 2 to kMaxReaders; 0 chooses it while the run goes on.
  // `descriptor_room`: what the walk and the readers may hold of descriptors (DescriptorBudget).
  // `progress`: told the size of every file a reader opens. `direct`: the run's chunk buffers
  // for reading past the page cache (DirectRead); it outlives the readers.
  ReadAhead(RunFlags& flags, ScanObserver* observer, posix::MountKey start_mount, int depth,
            long descriptor_room, RunProgress& progress, DirectChunks& direct);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Ends every reader (a stopped run's readers end at their next block) and joins them.
  ~ReadAhead();

  // Worker side.
  bool Full() const { return queued_ - retired_ == kSlots; }
  std::uint64_t Push(std::shared_ptr<posix::DirectoryStream> directory, std::string_view name,
                     bool follow_link, std::string_view path);
  ReadJob& Job(std::uint64_t ticket) { return slots_[ticket % kSlots]; }
  // True when no reader had claimed the job: it is the worker's to read now.
  bool TakeOver(std::uint64_t ticket);
  // Returns once the job is done, or opened with at least `blocks_wanted` full blocks read, or the
  // run is held, or after a short nap in any case.
  void AwaitProgress(std::uint64_t ticket, std::uint64_t blocks_wanted);
  // The worker's turn has come for a job a reader has claimed: returns once it is opened or done,
  // or the run is held, or after a short nap. The worker gets through a small file's lines much
  // faster than a reader reads it, so it would catch up and sleep once per file; a sleep and a
  // wake-up cost more than reading a small file (most of all in a virtual machine), so it sleeps
  // until kWakeFiles files from this one are done, or the last one claimed is, or a file among
  // them has read kWakeBlocks blocks.
  void AwaitTurn(std::uint64_t ticket);
  // The worker would wait for a reader: it claims the next queued job (a few, as readers do, after
  // files that came quickly) and reads it itself, as a reader would, unless the job turns out
  // larger than kWorkerReadsAhead: it is then parked, open, for the next free reader or the
  // worker's turn, so the worker is never long away from the log.
  // False when there is no job to claim, no readers at work, or the run is stopping.
  static constexpr std::uint64_t kWorkerReadsAhead = 256u << 10;
  bool ReadOneAhead(char* block);
  // The worker's turn has come for a parked job: true when it is the worker's to read (from
  // `opened`), false when a reader has just taken it.
  bool TakeParked(std::uint64_t ticket);
  // Waits until the job's reader has finished with it (held while the run is held).
  void AwaitDone(std::uint64_t ticket);
  // Waits as AwaitDone, then frees the slot and measures (Measure): the file is logged. Tickets
  // retire in order.
  void Retire(std::uint64_t ticket);
  // The worker is busy with a large file (reading it itself, or waiting while a reader does):
  // wakes one sleeping reader for the files queued behind it, however few they are.
  void LendAHand();
  // Whoever reads a file counts its full blocks here, kWakeBlocks at a time, and the rest with the
  // file's end (CountFileEnd): the depth choice measures what the readers and the worker read
  // together, so several large files read side by side count as they are read, not when the
  // worker gets to log them. One shared add per file and per 2 MiB, none per block.
  void CountUnits(std::uint64_t units) { units_read_.fetch_add(units, std::memory_order_relaxed); }
  void CountFileEnd(std::uint64_t full_blocks) { CountUnits(1 + full_blocks % kWakeBlocks); }
  // Worker side: feeds the depth choice what has been read since the last call, and changes the
  // depth when its window is over. Called at every file the worker retires and as a large one
  // goes.
  void Measure();

  int Depth() const;
  DescriptorBudget& Descriptors() { return descriptors_; }

 private:
  // Files a reader has claimed after the one in hand, not yet begun: [next, end).
  struct ClaimedRun {
    std::uint64_t next = 0;
    std::uint64_t end = 0;
  };
  void ReaderLoop(int index);
  // True when the file turned out small (at most kWorkerReadsAhead), or could not be read. A large
  // one first gives back `rest`, the files claimed with it.
  bool ReadJobAt(std::uint64_t ticket, char* block, bool on_worker, ClaimedRun& rest);
  // Puts a reader's claimed files that it has not begun back for the next claim.
  void GiveBack(ClaimedRun& rest);
  // Claims the next file and, after files that came quickly, a few more into `rest` (with mutex_
  // held).
  std::uint64_t ClaimRun(bool quick, ClaimedRun& rest);
  // Reads a claim's files in turn; true when they were small and came quickly.
  bool ReadRun(std::uint64_t ticket, ClaimedRun& rest, char* block, bool on_worker);
  void ReadOpened(std::uint64_t ticket, ReadJob& job, char* block, bool on_worker);
  // A reader's hold point; the worker's safe point, where it is counted as holding.
  bool HoldPoint(bool on_worker) { return on_worker ? flags_.SafePoint() : flags_.HoldPoint(); }
  void Park(std::uint64_t ticket);
  void Publish(std::uint64_t ticket, ReadJob& job, ReadJob::Phase phase);
  template <typename Ready>
  void Await(std::uint64_t ticket, std::uint64_t blocks_wanted, bool batch, const Ready& ready);
  void WakeWorker();
  void SetDepth(int depth);  // with mutex_ held
  void RingAll();            // with mutex_ held
  // Wakes one sleeping reader at work for however few files wait (with mutex_ held).
  void CallOneReader();
  // Takes the next queued job for the caller, in `phase`: the lowest given back, else the next
  // never claimed (with mutex_ held).
  std::uint64_t Claim(ReadJob::Phase phase);
  bool Claimable() const { return !returned_.empty() || next_claim_ < published_; }

  RunFlags& flags_;
  ScanObserver* const observer_;
  RunProgress& progress_;
  DirectChunks* const direct_chunks_;
  const posix::MountKey start_mount_;
  // Before the jobs: a job's directory gives its descriptor back when the job goes.
  DescriptorBudget descriptors_;
  std::unique_ptr<ReadJob[]> slots_;

  // Worker only.
  std::uint64_t queued_ = 0;
  std::uint64_t retired_ = 0;
  bool worker_quick_ = false;  // its files read ahead came quickly (ReadRun)

  // Under mutex_.
  mutable std::mutex mutex_;
  // One wake-up per reader, so a queued job wakes a reader that may take it and no other.
  struct ReaderBell {
    std::condition_variable ring;
    bool asleep = false;
    bool called = false;  // by LendAHand: one queued file is enough to get up for
  };
  std::unique_ptr<ReaderBell[]> bells_;
  std::uint64_t published_ = 0;   // tickets readers may claim: [next_claim_, published_)
  std::uint64_t next_claim_ = 0;
  std::vector<std::uint64_t> parked_;  // kParked jobs, oldest first; readers take them first
  // Claimed and given back before they were begun, lowest first; all below next_claim_.
  std::vector<std::uint64_t> returned_;
  std::atomic<std::uint64_t> claimed_{0};  // next_claim_, for readers deciding on a wake-up
  int depth_ = 1;
  bool shutting_down_ = false;
  std::vector<std::thread> readers_;

  // The worker's sleep while the file it needs is read.
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::atomic<std::uint64_t> awaited_{~std::uint64_t{0}};  // ticket the worker waits for
  std::atomic<std::uint64_t> wake_at_{0};                   // full blocks that wake it
  std::atomic<bool> batch_{false};  // it waits for a batch of files, not for the awaited one alone

  // Worker only; none when the caller fixed the depth.
  std::optional<DepthChoice> depth_choice_;
  std::uint64_t units_measured_ = 0;
  std::atomic<std::uint64_t> units_read_{0};
};

}  // namespace quorbin
