/*
 * Turns the scan engine's callbacks into the verification modes' verdicts. For each file,
 * OpenContent makes a FileContent sink. Its Block feeds every needed hasher and the source compare
 * as the engine reads, and its End finishes the digests. FileChecked then checks those digests
 * against the lists, gives the compare's verdict and writes the manifest line. FileChecked and
 * WalkEnded share the per-entry states, the seen-set and the counters; WalkEnded uses them
 * afterwards to report listed entries never met and source files never seen. Prepare must succeed
 * before the walk, and Finish comes after WalkEnded to commit or discard the manifest.
 */
#include "checker/verify/verifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/display_text.h"

namespace quorbin::verify {
namespace {

using Digests = std::vector<std::pair<Algorithm, std::string>>;

// The bytes of one file on their way to its digests and its compare.
class FileContent final : public FileContentSink {
 public:
  // Bit i of `algorithms` asks for Algorithm(i): a mask of 0b101 makes two hashers, for algorithms
  // 0 and 2. A compare is set up only for a non-negative source descriptor.
  FileContent(std::uint32_t algorithms, int source_fd, posix::MountKey source_mount,
              std::string_view path) {
    for (int i = 0; i < kAlgorithmCount; ++i) {
      if (algorithms & (1u << i)) hashers_.push_back(std::make_unique<Hasher>(Algorithm(i)));
    }
    if (source_fd >= 0) comparison_.emplace(source_fd, source_mount, path);
  }

  // offset_ counts the bytes delivered so far, so the compare is told where this block begins:
  // after blocks of 4096 and 100 bytes, the second one starts at 4096.
  void Block(const char* data, std::size_t size) override {
    offset_ += size;
    for (const auto& hasher : hashers_) hasher->Update(data, size);
    if (comparison_) comparison_->Block(data, size, offset_ - size);
  }

  // Each hasher is finished even when its digest is thrown away, and the hashers are freed here,
  // before FileChecked reads Result.
  void End(const FileOutcome& outcome) override {
    // A digest of part of a file would only be a false mismatch.
    const bool whole = outcome.read_error == 0 && !outcome.stopped;
    for (const auto& hasher : hashers_) {
      std::string hex = hasher->FinishHex();
      if (whole) digests_.emplace_back(hasher->Kind(), std::move(hex));
    }
    hashers_.clear();
  }

  const Digests& Result() const { return digests_; }
  // Null when no source directory was given, so FileChecked can skip the compare.
  const SourceComparison* Comparison() const { return comparison_ ? &*comparison_ : nullptr; }

 private:
  std::vector<std::unique_ptr<Hasher>> hashers_;
  std::optional<SourceComparison> comparison_;
  std::uint64_t offset_ = 0;
  Digests digests_;
};

// A listed name that climbs out of the checked directory ("../x") or starts at the root ("/etc/x").
bool OutsideTheDirectory(std::string_view name) {
  if (!name.empty() && name.front() == '/') return true;
  // depth counts the parts entered so far; "..", leaves one, and going below zero means the name
  // left the directory: "a/../../x" goes 1, 0, -1. Empty parts from "//" and "." change nothing,
  // so "a/./../b" stays inside.
  int depth = 0;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    // The last part has been weighed; without a slash there is nothing left to cut.
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace

// skipped_ is filled first because counting the listed entries consults it. Each list gets one
// state byte per entry, all kUnseen. listed_algorithms_ gathers a bit for every algorithm any
// entry uses, so Prepare loads only those libraries.
Verifier::Verifier(VerifyPlan plan, Emitter emit) : plan_(std::move(plan)), emit_(std::move(emit)) {
  skipped_.insert(plan_.skipped.begin(), plan_.skipped.end());
  for (const SumList& list : plan_.lists) {
    entry_states_.emplace_back(list.Size(), kUnseen);
    std::uint64_t listed = 0;
    for (std::size_t i = 0; i < list.Size(); ++i) {
      listed_algorithms_ |= 1u << static_cast<int>(list.AlgorithmAt(i));
      // Entries naming a skipped path (the lists themselves) are not counted as listed.
      if (skipped_.count(std::string(list.Name(i))) == 0) ++listed;
    }
    counts_.listed += listed;
    // A line that fits no form may be a file that is never verified: a failure of the run.
    malformed_lines_ += list.malformed_lines.size();
    // The errors are counted here, once per bad line, while ReportMalformedLines only prints them
    // when the walk ends.
    errors_ += list.malformed_lines.size();
  }
}

Verifier::~Verifier() {
  if (plan_.manifest) plan_.manifest->Discard();
}

// The steps run in order and stop at the first failure with `error` set: digest libraries, then
// the source directory, then the manifest. A failed library or source therefore never leaves a
// created manifest behind.
bool Verifier::Prepare(std::string& error) {
  for (int i = 0; i < kAlgorithmCount; ++i) {
    if ((listed_algorithms_ & (1u << i)) != 0 && !LoadDigestLibrary(Algorithm(i), error)) {
      return false;
    }
  }
  // The manifest's algorithm need not be one the lists use, so its library is loaded on its own.
  if (plan_.hash && !LoadDigestLibrary(*plan_.hash, error)) return false;
  if (!plan_.compare_source.empty()) {
    posix::OpenedDirectory source = posix::OpenDirectoryPath(plan_.compare_source);
    if (!source.fd.Valid()) {
      error = "cannot open source directory '" + plan_.compare_source + "': " +
              std::strerror(source.error);
      return false;
    }
    source_fd_ = std::move(source.fd);
    // The source's mount key travels with its descriptor into every compare and into the source
    // listing at the end of the walk.
    source_mount_ = source.mount;
  }
  if (plan_.manifest) {
    if (!plan_.manifest->Create(error)) return false;
    // A non-null manifest_ is what FileChecked and Finish test to know a manifest is being
    // written.
    manifest_ = plan_.manifest->Stream();
  }
  return true;
}

std::unique_ptr<FileContentSink> Verifier::OpenContent(std::string_view path,
                                                      std::uint64_t /*size*/) {
  // The mask gathers the algorithm of every entry, in every list, that names this path, so a file
  // listed under two algorithms is read once and hashed twice.
  const std::string name(path);
  std::uint32_t algorithms = 0;
  // A skipped name gets no list digests, but may still be hashed for the manifest or compared with
  // the source.
  if (skipped_.count(name) == 0) {
    for (const SumList& list : plan_.lists) {
      const auto [first, last] = list.Find(name);
      for (const std::uint32_t* at = first; at != last; ++at) {
        algorithms |= 1u << static_cast<int>(list.AlgorithmAt(*at));
      }
    }
  }
  if (plan_.hash) algorithms |= 1u << static_cast<int>(*plan_.hash);
  // With nothing to hash and nothing to compare, no sink is made, and FileChecked later receives a
  // null content.
  if (algorithms == 0 && !source_fd_.Valid()) return nullptr;
  return std::make_unique<FileContent>(algorithms, source_fd_.Get(), source_mount_, path);
}

void Verifier::Emit(const std::string& text) { emit_(text); }

// line_ is reused from line to line to keep its buffer, and the path goes through
// AppendDisplayText rather than being copied raw.
void Verifier::LogLine(std::string_view prefix, std::string_view path) {
  line_.assign(prefix);
  AppendDisplayText(line_, path);
  line_.push_back('\n');
  Emit(line_);
}

void Verifier::DirectoryEntered(std::string_view path) {
  if (!plan_.json) return;
  json_.Begin("directory");
  json_.Path("path", path);
  Emit(json_.End());
}

// Writes JSON unconditionally; every caller checks plan_.json first.
void Verifier::ErrorEvent(std::string_view kind, std::string_view path, int code,
                          std::optional<std::uint64_t> offset) {
  json_.Begin("error");
  json_.Text("kind", kind);
  json_.Path("path", path);
  json_.Errno(code);
  if (offset) json_.Number("offset", *offset);
  Emit(json_.End());
}

void Verifier::ListFailed(std::string_view path, int error) {
  if (plan_.json) ErrorEvent("list", path, error, std::nullopt);
}

void Verifier::FileChecked(std::string_view path, const FileOutcome& outcome,
                           FileContentSink* content) {
  // Every sink handed back here was made by OpenContent, which makes only FileContent, so the
  // downcast holds. The pointer is null when no sink was made.
  const auto* file = static_cast<const FileContent*>(content);
  static const Digests kNone;
  // A stopped file has no digest, even when its reader got to its end before the stop was seen.
  const Digests& digests = file != nullptr && !outcome.stopped ? file->Result() : kNone;
  // Bytes count even for stopped or failed files, so the summary reports what was actually read.
  bytes_.fetch_add(outcome.delivered, std::memory_order_relaxed);

  if (plan_.json) {
    // A file that could not be opened gets only an error event, with no file object.
    if (outcome.open_error != 0) {
      ErrorEvent("open", path, outcome.open_error, std::nullopt);
    } else {
      json_.Begin("file");
      json_.Path("path", path);
      json_.Number("size", outcome.size);
      for (const auto& [algorithm, hex] : digests) json_.Text(AlgorithmName(algorithm), hex);
      Emit(json_.End());
      if (outcome.read_error != 0) {
        ErrorEvent("read", path, outcome.read_error, outcome.error_offset);
      }
    }
  } else if (outcome.read_error != 0) {
    // Without --json, only a read error is logged here, together with the offset of the error.
    line_.assign("Read error, offset=");
    line_ += std::to_string(outcome.error_offset);
    line_.push_back('\n');
    Emit(line_);
  }
  // A stopped file gets no verdict at all: no list check, no compare and no manifest line, and its
  // list entries stay kUnseen.
  if (outcome.stopped) return;

  const std::string name(path);
  // Names in the skip set are never checked against lists, compared or written to the manifest.
  if (skipped_.count(name) != 0) return;
  // A digest or a compare of a file with holes proves nothing: say that it was not verified.
  if (outcome.read_error != 0 && (IsListed(path) || source_fd_.Valid() || plan_.hash)) {
    if (plan_.json) {
      json_.Begin("not-verified");
      json_.Path("path", path);
      json_.Text("reason", "read-error");
      Emit(json_.End());
    } else {
      LogLine("Not verified: ", path);
    }
  }
  // CheckDigests returns false when no list names the file. The file then counts as not listed,
  // and it is an error only under strict.
  if (!plan_.lists.empty() && !CheckDigests(path, digests)) {
    ++counts_.not_listed;
    if (plan_.strict) Missing(path, "list", "Not listed: ");
  }
  if (source_fd_.Valid()) {
    // The name is recorded before the compare so that WalkEnded can find the source files this
    // walk never met.
    seen_.insert(name);
    if (file != nullptr) CheckCompare(path, outcome, file->Comparison());
  }
  // After a read error the digests are empty, and no line is written for this file.
  if (manifest_ != nullptr) WriteManifestLine(path, digests);
}

bool Verifier::IsListed(std::string_view path) const {
  for (const SumList& list : plan_.lists) {
    const auto [first, last] = list.Find(path);
    if (first != last) return true;
  }
  return false;
}

// Makes two passes over the entries naming `path`. The first gives each entry a state: kUnreadable
// until a digest of the entry's own algorithm is found, then kVerified or kMismatched. The second
// adds one count per entry by its final state. A file named in two lists under different
// algorithms is checked against each entry with the matching digest.
bool Verifier::CheckDigests(std::string_view path, const Digests& digests) {
  bool listed = false;
  for (std::size_t l = 0; l < plan_.lists.size(); ++l) {
    const SumList& list = plan_.lists[l];
    const auto [first, last] = list.Find(path);
    for (const std::uint32_t* at = first; at != last; ++at) {
      listed = true;
      // A file that could not be read whole has no digest: not verified, whatever it holds.
      // Its error is the engine's; here it is only counted.
      std::uint8_t& state = entry_states_[l][*at];
      // With no digests (after a read error or a stop), the state stays kUnreadable; it is
      // counted, but it is not an error here.
      state = kUnreadable;
      for (const auto& [algorithm, hex] : digests) {
        if (algorithm != list.AlgorithmAt(*at)) continue;
        if (list.Matches(*at, hex)) {
          state = kVerified;
          continue;
        }
        state = kMismatched;
        // One error is counted per mismatching entry, so a name listed twice with the same wrong
        // digest counts twice.
        ++errors_;
        if (plan_.json) {
          json_.Begin("mismatch");
          json_.Path("path", path);
          json_.Text("kind", "digest");
          json_.Text("algorithm", AlgorithmName(algorithm));
          json_.Text("expected", list.DigestHex(*at));
          json_.Text("actual", hex);
          Emit(json_.End());
        } else {
          LogLine("Checksum mismatch, " + std::string(AlgorithmName(algorithm)) + ": ", path);
        }
      }
    }
  }
  // Counting separately from judging keeps each entry to one count, by the state it ended with.
  for (std::size_t l = 0; l < plan_.lists.size(); ++l) {
    const auto [first, last] = plan_.lists[l].Find(path);
    for (const std::uint32_t* at = first; at != last; ++at) {
      switch (entry_states_[l][*at]) {
        case kVerified: ++counts_.verified; break;
        case kMismatched: ++counts_.mismatched; break;
        case kUnreadable: ++counts_.unreadable; break;
        default: break;
      }
    }
  }
  return listed;
}

// Malformed lines were already counted as errors in the constructor; this only reports them, from
// WalkEnded.
void Verifier::ReportMalformedLines() {
  for (const SumList& list : plan_.lists) {
    for (const int line : list.malformed_lines) {
      if (plan_.json) {
        json_.Begin("unreadable-line");
        json_.Path("list", list.path);
        json_.Number("line", static_cast<std::uint64_t>(line));
        Emit(json_.End());
      } else {
        LogLine("Not a checksum line, line=" + std::to_string(line) + ": ", list.path);
      }
    }
  }
}

// One verdict a file: the first difference found, or why there was none to find.
void Verifier::CheckCompare(std::string_view path, const FileOutcome& outcome,
                            const SourceComparison* comparison) {
  // The comparison is null when no sink was made for the file.
  if (comparison == nullptr) return;
  // Missing adds its own error, so this returns before the count below.
  if (comparison->Missing()) {
    Missing(path, "source", "Missing in source: ");
    return;
  }
  // The checks run in a fixed order, and only the first that applies is reported: the source's
  // type, its open error, a content difference, its read error, then the size. A size difference
  // is therefore reported only when nothing earlier was found.
  bool differs = true;
  if (const char* what = comparison->NotAFile()) {
    if (plan_.json) {
      json_.Begin("mismatch");
      json_.Path("path", path);
      json_.Text("kind", "source-type");
      json_.Text("source", what);
      Emit(json_.End());
    } else {
      LogLine("Not a file in source (" + std::string(what) + "): ", path);
    }
  } else if (comparison->OpenError() != 0) {
    if (plan_.json) {
      ErrorEvent("source-open", path, comparison->OpenError(), std::nullopt);
    } else {
      LogLine("Source open error, code=" + std::to_string(comparison->OpenError()) + ": ", path);
    }
  } else if (const auto offset = comparison->FirstDifference()) {
    if (plan_.json) {
      json_.Begin("mismatch");
      json_.Path("path", path);
      json_.Text("kind", "content");
      json_.Number("offset", *offset);
      Emit(json_.End());
    } else {
      LogLine("Differs from source at offset=" + std::to_string(*offset) + ": ", path);
    }
  } else if (comparison->ReadError() != 0) {
    if (plan_.json) {
      ErrorEvent("source-read", path, comparison->ReadError(), comparison->ReadErrorOffset());
    } else {
      LogLine("Source read error, code=" + std::to_string(comparison->ReadError()) +
                  ", offset=" + std::to_string(comparison->ReadErrorOffset()) + ": ",
              path);
    }
  } else if (comparison->Size() != outcome.size) {
    if (plan_.json) {
      json_.Begin("mismatch");
      json_.Path("path", path);
      json_.Text("kind", "size");
      json_.Number("size", outcome.size);
      json_.Number("source_size", comparison->Size());
      Emit(json_.End());
    } else {
      LogLine("Size differs from source, " + std::to_string(outcome.size) + " here, " +
                  std::to_string(comparison->Size()) + " in source: ",
              path);
    }
  } else {
    differs = false;
  }
  // The compare adds at most one error per file.
  if (differs) ++errors_;
}

void Verifier::Missing(std::string_view path, std::string_view missing_from,
                       std::string_view line_prefix) {
  // Every missing file, from either side, is an error.
  ++errors_;
  if (plan_.json) {
    json_.Begin("missing");
    json_.Path("path", path);
    json_.Text("missing_from", missing_from);
    Emit(json_.End());
  } else {
    LogLine(line_prefix, path);
  }
}

// Only the digest of the manifest's own algorithm becomes a line, and an empty digest list writes
// nothing.
void Verifier::WriteManifestLine(std::string_view path, const Digests& digests) {
  for (const auto& [algorithm, hex] : digests) {
    if (algorithm != *plan_.hash) continue;
    bool escaped = false;
    // When EscapeListedName reports an escape, the line starts with a backslash, the marker the
    // sha256sum format uses for an escaped name.
    const std::string name = EscapeListedName(path, escaped);
    // Two spaces: the text-mode form that sha256sum writes and reads.
    if (std::fprintf(manifest_, "%s%s  %s\n", escaped ? "\\" : "", hex.c_str(), name.c_str()) < 0) {
      // manifest_ok_ stays false once any write fails, and Finish then refuses to commit.
      manifest_ok_ = false;
    }
  }
}

// Malformed lines are reported even after a stop. The rest is skipped, since an entry not met in a
// stopped walk proves nothing.
void Verifier::WalkEnded(bool stopped) {
  ReportMalformedLines();
  if (stopped) return;
  for (std::size_t l = 0; l < plan_.lists.size(); ++l) {
    const SumList& list = plan_.lists[l];
    for (std::size_t i = 0; i < list.Size(); ++i) {
      // Only entries that FileChecked never reached are left kUnseen.
      if (entry_states_[l][i] != kUnseen) continue;
      const std::string_view name = list.Name(i);
      if (skipped_.count(std::string(name)) != 0) continue;  // a list does not check itself
      if (OutsideTheDirectory(name)) {
        // Not a file this run could ever meet: said as such, not as a file gone from the disc.
        ++errors_;
        ++counts_.outside;
        if (plan_.json) {
          json_.Begin("outside");
          json_.Path("path", name);
          Emit(json_.End());
        } else {
          LogLine("Outside the directory: ", name);
        }
        continue;
      }
      // Every other unmet entry is missing from the disc.
      ++counts_.missing;
      Missing(name, "directory", "Missing: ");
    }
  }
  if (source_fd_.Valid()) {
    // The source is listed only now, after the walk, and every file it holds that seen_ lacks is
    // reported.
    const SourceListing source = ListSourceFiles(source_fd_.Get(), source_mount_);
    // What could not be looked at in the source may hold files the disc lacks: errors, named.
    for (const SourceProblem& problem : source.problems) {
      ++errors_;
      if (plan_.json) {
        ErrorEvent(problem.what == "list" ? "source-list" : "source-status", problem.path,
                   problem.error, std::nullopt);
      } else {
        LogLine(std::string(problem.what == "list" ? "Source list error" : "Source status error") +
                    ", code=" + std::to_string(problem.error) + ": ",
                problem.path);
      }
    }
    for (const std::string& name : source.files) {
      // Missing counts each of these as an error.
      if (seen_.count(name) == 0) Missing(name, "directory", "Only in source: ");
    }
  }
}

// Clearing manifest_ first makes a second call return true at once. An incomplete walk discards
// the manifest before any write failure is looked at, so `error` gives the walk's reason.
bool Verifier::Finish(const std::string& incomplete, std::string& error) {
  if (manifest_ == nullptr) return true;
  manifest_ = nullptr;
  if (!incomplete.empty()) {
    plan_.manifest->Discard();
    error = "no manifest written to '" + plan_.manifest->Path() + "': " + incomplete;
    return false;
  }
  if (!manifest_ok_) {
    error = "cannot write '" + plan_.manifest->Path() + "'";
    plan_.manifest->Discard();
    return false;
  }
  return plan_.manifest->Commit(error);
}

// The error total comes from `totals`, and the list counts come from relaxed atomic reads, since
// this may run while the worker is still counting.
std::string Verifier::SummaryText(const RunTotals& totals) const {
  if (!plan_.json) return {};
  JsonLine json;
  json.Begin("summary");
  json.Number("files", totals.files);
  json.Number("errors", totals.errors);
  json.Number("bytes", bytes_.load(std::memory_order_relaxed));
  json.Seconds("elapsed_seconds", totals.elapsed_seconds);
  json.Text("result", totals.stopped ? "stopped" : "done");
  // The list counts appear only when lists were given.
  if (!plan_.lists.empty()) {
    json.Number("listed", counts_.listed.load(std::memory_order_relaxed));
    json.Number("verified", counts_.verified.load(std::memory_order_relaxed));
    json.Number("mismatched", counts_.mismatched.load(std::memory_order_relaxed));
    json.Number("missing", counts_.missing.load(std::memory_order_relaxed));
    json.Number("unreadable", counts_.unreadable.load(std::memory_order_relaxed));
    json.Number("not_listed", counts_.not_listed.load(std::memory_order_relaxed));
    json.Number("outside", counts_.outside.load(std::memory_order_relaxed));
    json.Number("unreadable_lines", malformed_lines_);
  }
  return json.End();
}

// Zero counts are left out: 3 verified of 5 listed, with one mismatched and one missing, gives
// "verified 3 of 5 listed files, 1 mismatched, 1 missing".
std::string Verifier::VerifiedText() const {
  if (plan_.lists.empty()) return {};
  const auto count = [](const std::atomic<std::uint64_t>& value) {
    return value.load(std::memory_order_relaxed);
  };
  std::string text = "verified " + std::to_string(count(counts_.verified)) + " of " +
                     std::to_string(count(counts_.listed)) + " listed files";
  const auto add = [&text](std::uint64_t value, const char* what) {
    if (value != 0) text += ", " + std::to_string(value) + " " + what;
  };
  add(count(counts_.mismatched), "mismatched");
  add(count(counts_.missing), "missing");
  add(count(counts_.unreadable), "unreadable");
  add(count(counts_.not_listed), "not listed");
  add(count(counts_.outside), "outside the directory");
  // Only the list-line count picks its plural by value.
  add(malformed_lines_, malformed_lines_ == 1 ? "unreadable list line" : "unreadable list lines");
  return text;
}

void Verifier::AbandonManifest() {
  if (plan_.manifest) plan_.manifest->Abandon();
}

}  // namespace quorbin::verify
