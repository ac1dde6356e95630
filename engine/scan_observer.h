// What a front end that needs more than the log's text learns of a run: the events of the walk as
// plain values, in walk order, and the bytes of every file as they are read.
//
// The window needs neither and sets no observer; the checker's verification modes (checksums,
// a compare with a source folder, JSON output) are built on this.
//
//   reading thread (the worker, or a read-ahead reader)      worker, in walk order
//   OpenContent(path, size)  -> sink, or nullptr
//   sink->Block(data, size)  ... every block, in order
//   sink->End(outcome)                                         FileChecked(path, outcome, sink)
//                                                              ...
//                                                              WalkEnded(stopped)
//                                                              (then the closing line)
//
// A sink is used by one thread at a time: the thread that reads its file feeds it and ends it;
// the worker receives it afterwards in FileChecked (the end happens before, in memory order).
// OpenContent may be called from several reading threads at once. Every other call comes from
// the worker, right after the log line(s) of the same entry were written.
//
// Paths are the bytes of the entry's path relative to the start directory, '/' between parts:
// "" for the start directory itself, "DATA/a.txt" for a file two levels down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorbin {

struct FileOutcome {
  int open_error = 0;               // errno of the failed open; 0 when the file was opened
  int read_error = 0;               // errno of the failed read (ENODATA: ended before its size)
  std::uint64_t size = 0;           // the size the open found
  std::uint64_t delivered = 0;      // bytes read
  std::uint64_t error_offset = 0;   // where the failed read started, when read_error != 0
  bool stopped = false;             // the run was stopped before the file was read to its end
};

class FileContentSink {
 public:
  virtual ~FileContentSink() = default;
  // The next block of the file, in order from offset 0. The bytes are valid only during the call.
  virtual void Block(const char* data, std::size_t size) = 0;
  // Reading ended: whole, failed or stopped. Called once, on the thread that fed the blocks.
  virtual void End(const FileOutcome& outcome) = 0;
};

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;

  // A file was opened and is about to be read; give a sink for its bytes, or nullptr for none.
  // Thread-safe: called on whichever thread reads the file.
  virtual std::unique_ptr<FileContentSink> OpenContent(std::string_view path, std::uint64_t size) {
    (void)path;
    (void)size;
    return nullptr;
  }

  // On the worker, in walk order.
  virtual void DirectoryEntered(std::string_view path) { (void)path; }
  virtual void ListFailed(std::string_view path, int error) {
    (void)path;
    (void)error;
  }
  // `content` is the sink OpenContent gave for this file (already ended), or nullptr.
  virtual void FileChecked(std::string_view path, const FileOutcome& outcome,
                           FileContentSink* content) {
    (void)path;
    (void)outcome;
    (void)content;
  }
  // Every entry has been reported; the run's closing line comes next. `stopped`: by a stop.
  virtual void WalkEnded(bool stopped) { (void)stopped; }
};

}  // namespace quorbin
