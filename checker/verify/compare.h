// The source side of --compare: the file of the same relative name under the source folder, read
// block for block beside the checked file's own reading, so each side is read once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/posix_files.h"
#include "engine/fetch_ahead.h"

namespace quorbin::verify {

// Compares one checked file with its source, block by block, on the thread that reads the
// checked file. Holds its own block buffer, so comparisons of several files may run at once.
class SourceComparison {
 public:
  // Opens `relative` under the directory `source_fd`, by the walk's rules: a regular file, or a
  // link that leads to one on `source_mount`. Anything else is never opened.
  SourceComparison(int source_fd, posix::MountKey source_mount, std::string_view relative);

  // The checked file's next block, which starts at `offset`.
  void Block(const char* data, std::size_t size, std::uint64_t offset);

  bool Missing() const { return open_error_ == ENOENT; }
  int OpenError() const { return open_error_; }  // other than ENOENT
  // What the source's entry is when it is no regular file ("a directory", "a named pipe"...);
  // nullptr when it is one.
  const char* NotAFile() const { return not_a_file_; }
  std::uint64_t Size() const { return size_; }
  std::optional<std::uint64_t> FirstDifference() const { return first_difference_; }
  int ReadError() const { return read_error_; }
  std::uint64_t ReadErrorOffset() const { return read_error_offset_; }

 private:
  posix::UniqueFd fd_;
  int open_error_ = 0;
  const char* not_a_file_ = nullptr;
  std::uint64_t size_ = 0;
  std::optional<std::uint64_t> first_difference_;
  int read_error_ = 0;
  std::uint64_t read_error_offset_ = 0;
  bool source_ended_ = false;
  FetchAhead ahead_;
  std::unique_ptr<char[]> buffer_;
};

// What the source's listing could not look at: a directory that could not be opened or listed, an
// entry whose status could not be had.
struct SourceProblem {
  std::string path;  // relative to the source; "" for its root
  std::string_view what;  // "list" or "status"
  int error = 0;
};

struct SourceListing {
  std::vector<std::string> files;  // sorted by bytes
  std::vector<SourceProblem> problems;
};

// The source by the rules of the walk of the checked directory: the regular files under `root`
// and the links that lead to a regular file on the same mount; not into directories on another
// mount, nor through links to directories.
SourceListing ListSourceFiles(int root_fd, posix::MountKey root_mount);

}  // namespace quorbin::verify
