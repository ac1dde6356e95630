// The checker's --map, --retries, --rescue-to and --map-file as one scan observer.
//
// The engine keeps its rule (a file's check ends at its first failed read); this observer takes
// over from there. Right after a damaged file's read-error line (FileChecked, on the worker, in
// walk order) it opens the file again by the walk's rules and maps the rest of it from the
// failed block on (damage_map.h), so its `Unreadable:` lines follow the read-error line. With
// --rescue-to each file's blocks, as the engine reads them, go to a copy in the destination; the
// map's good bytes fill in the copy after the failed block, the unreadable ranges stay holes.
// After the whole tree (WalkEnded) --retries reads each unreadable range again, so good files are
// not held up by bad ones.
//
// A destination that already holds a map this program wrote is a second pass: the walk is not
// run; only the ranges that map lists as missing are read again (FillIn), and what is got is
// written into the copies. Good bytes of a copy are never written over.
//
// Threads: OpenContent and the copy sinks run on whichever thread reads a file; they use the
// destination's descriptor (fixed once prepared), a lock while making directories and files,
// and the sink's own state. Everything else belongs to the worker, or to the main thread after
// the worker has ended (Finish).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "checker/rescue/damage_map.h"
#include "checker/verify/json_writer.h"
#include "engine/posix_files.h"
#include "checker/rescue/rescue_target.h"
#include "engine/scan_observer.h"
#include "checker/rescue/source_file.h"

namespace quorbin::rescue {

struct RescueRequest {
  bool map = false;  // --map
  int retries = 0;   // --retries N
  bool retries_given = false;
  std::string rescue_to;  // --rescue-to DEST
  std::string map_file;   // --map-file PATH
  bool Any() const { return map || retries_given || !rescue_to.empty() || !map_file.empty(); }
};

// One of the options at argv[i]: 0 when argv[i] is none of them, else how many arguments it
// took (1 or 2); -1 with `error` for a wrong use.
int ParseRescueOption(int argc, char** argv, int i, RescueRequest& request, std::string& error);

struct RescueSettings {
  std::string start;  // the checked directory, absolute
  RescueRequest request;
  bool json = false;
  std::string thousands_separator;
  Budget budget;
};

class RescueObserver final : public ScanObserver {
 public:
  using Emitter = std::function<void(std::string_view text)>;
  // `on_write_failure` runs (on the worker) at the first failed write to the destination: the
  // run is to end there.
  RescueObserver(RescueSettings settings, Emitter emit, std::function<void()> on_write_failure);
  ~RescueObserver() override;

  // Opens the checked directory and the destination, reads a map found there. False with a
  // reason (a usage error) when the request cannot be carried out safely.
  bool Prepare(std::string& error);
  // The destination holds a map from an earlier run: FillIn takes the walk's place.
  bool FillingIn() const { return filling_in_; }
  // Reads again the missing ranges the earlier map lists, writes what comes into the copies.
  // `stop_requested` is asked between files.
  void FillIn(const std::function<bool()>& stop_requested);

  std::unique_ptr<FileContentSink> OpenContent(std::string_view path, std::uint64_t size) override;
  void FileChecked(std::string_view path, const FileOutcome& outcome,
                   FileContentSink* content) override;
  void WalkEnded(bool stopped) override;

  // Writes the map file (a stopped run too: it lists the copies that were made). False with a
  // reason when it could not be written.
  bool Finish(std::string& error);

  // What is still unreadable, after every pass so far.
  std::uint64_t UnreadableBytes() const;
  std::uint64_t UnreadableFiles() const;
  // ", unreadable N bytes in M files" for the closing summary.
  std::string SummaryPart() const;
  // The same two numbers added to the JSON summary object.
  void AddToJsonSummary(std::string& json) const;
  // The rescue's own errors (copies refused or failed, files that could not be opened again).
  std::uint64_t Errors() const { return errors_.load(std::memory_order_relaxed); }
  bool WriteFailed() const { return write_failed_.load(std::memory_order_acquire); }

 private:
  struct Damaged {
    std::string path;
    std::uint64_t size = 0;
    std::vector<UnreadableRange> ranges;
    std::size_t copied = static_cast<std::size_t>(-1);  // its place in copies_, if copied
  };

  void EmitRanges(std::string_view path, const std::vector<UnreadableRange>& ranges,
                  std::string_view prefix, std::string_view event, bool with_path);
  void EmitError(std::string_view kind, std::string_view line_prefix, std::string_view path,
                 int code);
  void WriteFailure(std::string_view path, int code);
  // Reads `ranges` again up to `attempts` times; good bytes go to `copy_fd` (when valid). Gives
  // what is still unreadable; `interrupted` when a stop cut it short.
  // `source` gives the copy its times back once written to.
  std::vector<UnreadableRange> ReadAgain(const SourceFile& source, std::uint64_t size,
                                         std::vector<UnreadableRange> ranges, int attempts,
                                         int copy_fd, std::string_view path, bool& interrupted);
  // Reports what a later pass got and what is still missing; the new ranges replace the old.
  void ReportPass(Damaged& file, const std::vector<UnreadableRange>& before);

  const RescueSettings settings_;
  const Emitter emit_;
  const std::function<void()> on_write_failure_;
  const Clock clock_;
  posix::UniqueFd start_fd_;
  posix::MountKey start_mount_ = 0;
  posix::UniqueFd dest_fd_;
  std::string map_path_;
  bool filling_in_ = false;
  bool replace_map_ = false;
  RescueMap earlier_map_;
  std::mutex dest_mutex_;
  std::atomic<bool> write_failed_{false};
  std::atomic<std::uint64_t> errors_{0};
  std::vector<Damaged> damaged_;
  std::vector<MapEntry> copies_;  // for the map file, in walk order
  verify::JsonLine json_;
  std::string line_;
};

}  // namespace quorbin::rescue
