// The source side of --compare: the file of the same relative name under the source folder, read
// block for block beside the checked file's own reading, so each side is read once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix_files.h"
#include "fetch_ahead.h"

namespace quorbin::verify {

// Compares one checked file with its source, block by block, on the thread that reads the
// checked file. Holds its own block buffer, so comparisons of several files may run at once.
class SourceComparison {
 public:
  // Opens `relative` under the directory `source_fd` (following a link to a file there).
  SourceComparison(int source_fd, std::string_view relative);

  // The checked file's next block, which starts at `offset`.
  void Block(const char* data, std::size_t size, std::uint64_t offset);

  bool Missing() const { return open_error_ == ENOENT; }
  int OpenError() const { return open_error_; }  // other than ENOENT
  std::uint64_t Size() const { return size_; }
  std::optional<std::uint64_t> FirstDifference() const { return first_difference_; }
  int ReadError() const { return read_error_; }
  std::uint64_t ReadErrorOffset() const { return read_error_offset_; }

 private:
  posix::UniqueFd fd_;
  int open_error_ = 0;
  std::uint64_t size_ = 0;
  std::optional<std::uint64_t> first_difference_;
  int read_error_ = 0;
  std::uint64_t read_error_offset_ = 0;
  bool source_ended_ = false;
  FetchAhead ahead_;
  std::unique_ptr<char[]> buffer_;
};

// Relative paths of the regular files (and links to them) under `root`, not through links to
// directories, sorted by bytes.
std::vector<std::string> ListSourceFiles(int root_fd);

}  // namespace quorbin::verify
