#include "verifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display_text.h"

namespace quorbin::verify {
namespace {

using Digests = std::vector<std::pair<Algorithm, std::string>>;

// The bytes of one file on their way to its digests and its compare.
class FileContent final : public FileContentSink {
 public:
  FileContent(std::uint32_t algorithms, int source_fd, std::string_view path) {
    for (int i = 0; i < kAlgorithmCount; ++i) {
      if (algorithms & (1u << i)) hashers_.push_back(std::make_unique<Hasher>(Algorithm(i)));
    }
    if (source_fd >= 0) comparison_.emplace(source_fd, path);
  }

  void Block(const char* data, std::size_t size) override {
    offset_ += size;
    for (const auto& hasher : hashers_) hasher->Update(data, size);
    if (comparison_) comparison_->Block(data, size, offset_ - size);
  }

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
  const SourceComparison* Comparison() const { return comparison_ ? &*comparison_ : nullptr; }

 private:
  std::vector<std::unique_ptr<Hasher>> hashers_;
  std::optional<SourceComparison> comparison_;
  std::uint64_t offset_ = 0;
  Digests digests_;
};

const char* ErrnoName(int code) {
  const char* name = strerrorname_np(code);
  return name != nullptr ? name : "";
}

}  // namespace

Verifier::Verifier(VerifyPlan plan, Emitter emit) : plan_(std::move(plan)), emit_(std::move(emit)) {
  skipped_.insert(plan_.skipped.begin(), plan_.skipped.end());
  for (const SumList& list : plan_.lists) {
    for (const SumEntry& entry : list.entries) {
      if (skipped_.count(entry.name) != 0) continue;  // a list does not check itself
      by_name_[entry.name].push_back(expected_.size());
      expected_.push_back(Expected{&entry});
    }
  }
}

Verifier::~Verifier() {
  if (manifest_ != nullptr) {
    std::fclose(manifest_);
    unlink(manifest_partial_.c_str());
  }
}

bool Verifier::Prepare(std::string& error) {
  for (const Expected& expected : expected_) {
    if (!LoadDigestLibrary(expected.entry->algorithm, error)) return false;
  }
  if (plan_.hash && !LoadDigestLibrary(*plan_.hash, error)) return false;
  if (!plan_.compare_source.empty()) {
    const int fd = open(plan_.compare_source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open source directory '" + plan_.compare_source + "': " + std::strerror(errno);
      return false;
    }
    source_fd_ = posix::UniqueFd(fd);
  }
  if (!plan_.manifest_path.empty()) {
    // Written beside its final name and renamed at the end, so an interrupted run never leaves a
    // list that looks whole.
    manifest_partial_ = plan_.manifest_path + ".partial";
    manifest_ = std::fopen(manifest_partial_.c_str(), "wb");
    if (manifest_ == nullptr) {
      error = "cannot create '" + manifest_partial_ + "': " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::unique_ptr<FileContentSink> Verifier::OpenContent(std::string_view path,
                                                      std::uint64_t /*size*/) {
  const std::string name(path);
  std::uint32_t algorithms = 0;
  if (skipped_.count(name) == 0) {
    if (const auto found = by_name_.find(name); found != by_name_.end()) {
      for (const std::size_t index : found->second) {
        algorithms |= 1u << static_cast<int>(expected_[index].entry->algorithm);
      }
    }
  }
  if (plan_.hash) algorithms |= 1u << static_cast<int>(*plan_.hash);
  if (algorithms == 0 && !source_fd_.Valid()) return nullptr;
  return std::make_unique<FileContent>(algorithms, source_fd_.Get(), path);
}

void Verifier::Emit(const std::string& text) { emit_(text); }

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

void Verifier::ErrorEvent(std::string_view kind, std::string_view path, int code,
                          std::optional<std::uint64_t> offset) {
  json_.Begin("error");
  json_.Text("kind", kind);
  json_.Path("path", path);
  json_.Number("errno", static_cast<std::uint64_t>(code));
  json_.Text("errno_name", ErrnoName(code));
  json_.Text("message", std::strerror(code));
  if (offset) json_.Number("offset", *offset);
  Emit(json_.End());
}

void Verifier::ListFailed(std::string_view path, int error) {
  if (plan_.json) ErrorEvent("list", path, error, std::nullopt);
}

void Verifier::FileChecked(std::string_view path, const FileOutcome& outcome,
                           FileContentSink* content) {
  const auto* file = static_cast<const FileContent*>(content);
  static const Digests kNone;
  const Digests& digests = file != nullptr ? file->Result() : kNone;
  bytes_.fetch_add(outcome.delivered, std::memory_order_relaxed);

  if (plan_.json) {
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
    line_.assign("Read error, offset=");
    line_ += std::to_string(outcome.error_offset);
    line_.push_back('\n');
    Emit(line_);
  }
  if (outcome.stopped) return;

  const std::string name(path);
  if (skipped_.count(name) != 0) return;
  // A digest or a compare of a file with holes proves nothing: say that it was not verified.
  if (outcome.read_error != 0 && (by_name_.count(name) != 0 || source_fd_.Valid() || plan_.hash)) {
    if (plan_.json) {
      json_.Begin("not-verified");
      json_.Path("path", path);
      json_.Text("reason", "read-error");
      Emit(json_.End());
    } else {
      LogLine("Not verified: ", path);
    }
  }
  if (!plan_.lists.empty()) {
    const auto found = by_name_.find(name);
    if (found != by_name_.end()) {
      for (const std::size_t index : found->second) expected_[index].seen = true;
      CheckDigests(path, digests);
    } else if (plan_.strict) {
      Missing(path, "list", "Not listed: ");
    }
  }
  if (source_fd_.Valid()) {
    seen_.insert(name);
    if (file != nullptr) CheckCompare(path, outcome, file->Comparison());
  }
  if (manifest_ != nullptr) WriteManifestLine(path, digests);
}

void Verifier::CheckDigests(std::string_view path, const Digests& digests) {
  for (const std::size_t index : by_name_.find(std::string(path))->second) {
    const SumEntry& entry = *expected_[index].entry;
    for (const auto& [algorithm, hex] : digests) {
      if (algorithm != entry.algorithm || hex == entry.digest) continue;
      ++errors_;
      if (plan_.json) {
        json_.Begin("mismatch");
        json_.Path("path", path);
        json_.Text("kind", "digest");
        json_.Text("algorithm", AlgorithmName(algorithm));
        json_.Text("expected", entry.digest);
        json_.Text("actual", hex);
        Emit(json_.End());
      } else {
        LogLine("Checksum mismatch, " + std::string(AlgorithmName(algorithm)) + ": ", path);
      }
    }
  }
}

void Verifier::CheckCompare(std::string_view path, const FileOutcome& outcome,
                            const SourceComparison* comparison) {
  if (comparison == nullptr) return;
  if (comparison->Missing()) {
    Missing(path, "source", "Missing in source: ");
    return;
  }
  if (comparison->OpenError() != 0) {
    ++errors_;
    if (plan_.json) {
      ErrorEvent("source-open", path, comparison->OpenError(), std::nullopt);
    } else {
      LogLine("Source open error, code=" + std::to_string(comparison->OpenError()) + ": ", path);
    }
    return;
  }
  if (comparison->ReadError() != 0) {
    ++errors_;
    if (plan_.json) {
      ErrorEvent("source-read", path, comparison->ReadError(), comparison->ReadErrorOffset());
    } else {
      LogLine("Source read error, code=" + std::to_string(comparison->ReadError()) +
                  ", offset=" + std::to_string(comparison->ReadErrorOffset()) + ": ",
              path);
    }
  }
  if (const auto offset = comparison->FirstDifference()) {
    ++errors_;
    if (plan_.json) {
      json_.Begin("mismatch");
      json_.Path("path", path);
      json_.Text("kind", "content");
      json_.Number("offset", *offset);
      Emit(json_.End());
    } else {
      LogLine("Differs from source at offset=" + std::to_string(*offset) + ": ", path);
    }
  }
  if (comparison->Size() != outcome.size) {
    ++errors_;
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
  }
}

void Verifier::Missing(std::string_view path, std::string_view missing_from,
                       std::string_view line_prefix) {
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

void Verifier::WriteManifestLine(std::string_view path, const Digests& digests) {
  for (const auto& [algorithm, hex] : digests) {
    if (algorithm != *plan_.hash) continue;
    bool escaped = false;
    const std::string name = EscapeListedName(path, escaped);
    // Two spaces: the text-mode form that sha256sum writes and reads.
    if (std::fprintf(manifest_, "%s%s  %s\n", escaped ? "\\" : "", hex.c_str(), name.c_str()) < 0) {
      manifest_ok_ = false;
    }
  }
}

void Verifier::WalkEnded(bool stopped) {
  if (stopped) return;
  for (const Expected& expected : expected_) {
    if (!expected.seen) Missing(expected.entry->name, "directory", "Missing: ");
  }
  if (source_fd_.Valid()) {
    for (const std::string& name : ListSourceFiles(source_fd_.Get())) {
      if (seen_.count(name) == 0) Missing(name, "directory", "Only in source: ");
    }
  }
}

bool Verifier::Finish(bool stopped, std::string& error) {
  if (manifest_ == nullptr) return true;
  const bool closed = std::fclose(manifest_) == 0;
  manifest_ = nullptr;
  if (stopped) {
    unlink(manifest_partial_.c_str());
    error = "stopped: no manifest written";
    return false;
  }
  if (!manifest_ok_ || !closed || std::rename(manifest_partial_.c_str(), plan_.manifest_path.c_str()) != 0) {
    error = "cannot write '" + plan_.manifest_path + "': " + std::strerror(errno);
    unlink(manifest_partial_.c_str());
    return false;
  }
  return true;
}

std::string Verifier::SummaryText(const RunTotals& totals) const {
  if (!plan_.json) return {};
  JsonLine json;
  json.Begin("summary");
  json.Number("files", totals.files);
  json.Number("errors", totals.errors);
  json.Number("bytes", bytes_.load(std::memory_order_relaxed));
  json.Seconds("elapsed_seconds", totals.elapsed_seconds);
  json.Text("result", totals.stopped ? "stopped" : "done");
  return json.End();
}

void Verifier::AbandonManifest() {
  if (!manifest_partial_.empty()) unlink(manifest_partial_.c_str());
}

}  // namespace quorbin::verify
