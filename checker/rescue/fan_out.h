// Two scan observers as one: the verification and the rescue each get every event and a content
// sink of their own, the first before the second, so neither needs to know of the other.
#pragma once

#include <memory>

#include "engine/scan_observer.h"

namespace quorbin::rescue {

class FanOut final : public ScanObserver {
 public:
  FanOut(ScanObserver& first, ScanObserver& second) : first_(first), second_(second) {}

  std::unique_ptr<FileContentSink> OpenContent(std::string_view path, std::uint64_t size) override {
    auto pair =
        std::make_unique<PairSink>(first_.OpenContent(path, size), second_.OpenContent(path, size));
    if (pair->first == nullptr && pair->second == nullptr) return nullptr;
    return pair;
  }
  void DirectoryEntered(std::string_view path) override {
    first_.DirectoryEntered(path);
    second_.DirectoryEntered(path);
  }
  void ListFailed(std::string_view path, int error) override {
    first_.ListFailed(path, error);
    second_.ListFailed(path, error);
  }
  void FileChecked(std::string_view path, const FileOutcome& outcome,
                   FileContentSink* content) override {
    auto* pair = static_cast<PairSink*>(content);
    first_.FileChecked(path, outcome, pair != nullptr ? pair->first.get() : nullptr);
    second_.FileChecked(path, outcome, pair != nullptr ? pair->second.get() : nullptr);
  }
  void WalkEnded(bool stopped) override {
    first_.WalkEnded(stopped);
    second_.WalkEnded(stopped);
  }

 private:
  struct PairSink final : FileContentSink {
    PairSink(std::unique_ptr<FileContentSink> a, std::unique_ptr<FileContentSink> b)
        : first(std::move(a)), second(std::move(b)) {}
    void Block(const char* data, std::size_t size) override {
      if (first) first->Block(data, size);
      if (second) second->Block(data, size);
    }
    void End(const FileOutcome& outcome) override {
      if (first) first->End(outcome);
      if (second) second->End(outcome);
    }
    std::unique_ptr<FileContentSink> first;
    std::unique_ptr<FileContentSink> second;
  };

  ScanObserver& first_;
  ScanObserver& second_;
};

}  // namespace quorbin::rescue
