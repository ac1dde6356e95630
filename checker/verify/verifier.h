// The checker's verification modes as one scan observer: checksums from lists (--sums), a
// manifest written in walk order (--write-sums), a compare with a source folder (--compare) and
// JSON Lines output (--json). Each file's bytes reach every digest and the compare as the engine
// reads them, so nothing is read twice.
//
// Threads: OpenContent and the sinks run on whichever thread reads a file; they touch only the
// sink's own state and the plan, which nothing changes once the run has begun. Everything else
// (the seen-marks, the counts, the output, the manifest) belongs to the worker; Finish runs after
// the worker has ended.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "checker/verify/compare.h"
#include "checker/verify/digest.h"
#include "checker/verify/json_writer.h"
#include "checker/verify/manifest_file.h"
#include "checker/verify/plan.h"
#include "engine/posix_files.h"
#include "engine/scan_observer.h"
#include "checker/verify/sum_list.h"

namespace quorbin::verify {

struct RunTotals {
  std::uint64_t files = 0;
  std::uint64_t errors = 0;  // the engine's and the verifier's together
  double elapsed_seconds = 0;
  bool stopped = false;
};

class Verifier final : public ScanObserver {
 public:
  // `emit` writes whole lines of output, in order with the log's lines.
  using Emitter = std::function<void(std::string_view text)>;
  Verifier(VerifyPlan plan, Emitter emit);
  ~Verifier() override;

  // Loads the digest libraries the plan needs, opens the source folder and the manifest.
  // False with a reason when one of them fails; nothing has been read then.
  bool Prepare(std::string& error);

  std::unique_ptr<FileContentSink> OpenContent(std::string_view path,
                                               std::uint64_t size) override;
  void DirectoryEntered(std::string_view path) override;
  void ListFailed(std::string_view path, int error) override;
  void FileChecked(std::string_view path, const FileOutcome& outcome,
                   FileContentSink* content) override;
  // Before the closing line: the files that were looked for and not met (none after a stop).
  void WalkEnded(bool stopped) override;

  // After the worker has ended: the manifest put in place when `incomplete` is empty, that is
  // when every file was read and written into it; otherwise removed, and `incomplete` says why.
  // False with a reason when a manifest was asked for and is not in place.
  bool Finish(const std::string& incomplete, std::string& error);
  // The last JSON object, with its line feed; empty without --json. Safe from any thread.
  std::string SummaryText(const RunTotals& totals) const;
  // What the lists' check proved, for the closing summary ("verified 45 of 45 listed files",
  // then what is not zero of mismatched, missing, unreadable, not listed, outside the
  // directory); empty without --sums. Safe from any thread.
  std::string VerifiedText() const;
  // For a run that ends while its worker is held by a read: no manifest is left behind.
  void AbandonManifest();

  // The verification's own errors so far. Safe from any thread.
  std::uint64_t Errors() const { return errors_.load(std::memory_order_relaxed); }

 private:
  void Emit(const std::string& text);
  void LogLine(std::string_view prefix, std::string_view path);
  void ErrorEvent(std::string_view kind, std::string_view path, int code,
                  std::optional<std::uint64_t> offset);
  // A file looked for and not met; `missing_from` names the side that lacks it (JSON), the
  // prefix starts its log line.
  void Missing(std::string_view path, std::string_view missing_from, std::string_view line_prefix);
  // False when no list names `path`.
  // Some list names `path`.
  bool IsListed(std::string_view path) const;
  bool CheckDigests(std::string_view path,
                    const std::vector<std::pair<Algorithm, std::string>>& digests);
  void ReportMalformedLines();
  void CheckCompare(std::string_view path, const FileOutcome& outcome, const SourceComparison* comparison);
  void WriteManifestLine(std::string_view path,
                         const std::vector<std::pair<Algorithm, std::string>>& digests);

  const VerifyPlan plan_;
  const Emitter emit_;
  std::uint32_t listed_algorithms_ = 0;      // a bit for each algorithm the lists use
  // Per list, per entry: what became of it. A byte each, for lists of millions of entries.
  enum EntryState : std::uint8_t { kUnseen, kVerified, kMismatched, kUnreadable };
  std::vector<std::vector<std::uint8_t>> entry_states_;
  // What the lists' check proved, for the summaries; read from any thread.
  struct ListCounts {
    std::atomic<std::uint64_t> listed{0};      // entries, but those naming the lists themselves
    std::atomic<std::uint64_t> verified{0};
    std::atomic<std::uint64_t> mismatched{0};
    std::atomic<std::uint64_t> missing{0};
    std::atomic<std::uint64_t> unreadable{0};  // met, but not read whole: no digest to compare
    std::atomic<std::uint64_t> not_listed{0};  // files that no list names
    std::atomic<std::uint64_t> outside{0};     // entries naming a path outside the directory
  } counts_;
  std::uint64_t malformed_lines_ = 0;
  std::unordered_set<std::string> skipped_;
  std::unordered_set<std::string> seen_;  // for --compare: what the walk met
  posix::UniqueFd source_fd_;
  posix::MountKey source_mount_ = 0;
  std::FILE* manifest_ = nullptr;  // the plan's manifest's stream once created
  bool manifest_ok_ = true;
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::uint64_t> bytes_{0};
  JsonLine json_;
  std::string line_;
};

}  // namespace quorbin::verify
