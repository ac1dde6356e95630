// The block loop shared by the worker's own file check and the read-ahead readers, so both read a
// file with the same calls and stop at the same places: a block is read, handed to the content
// sink, reported, and only after a full block may the run stop; a short block (the end of the
// file, or a failure) ends the file.
#pragma once

#include <cerrno>
#include <cstdint>

#include "engine/direct_read.h"
#include "engine/fetch_ahead.h"
#include "engine/posix_files.h"
#include "engine/run_flags.h"
#include "engine/scan_observer.h"

namespace quorbin {

// Not a regular file after all, or on another mount: it was swapped since the listing, and gets
// no line.
inline bool SwappedSinceListing(const posix::OpenedFile& file, posix::MountKey start_mount) {
  return file.error == 0 && (!file.regular || file.mount != start_mount);
}

// How the last read of a file ended.
struct BlockLoopEnd {
  bool stopped = false;        // stopped after a full block; no closing block
  std::size_t last_bytes = 0;  // the closing (short) block's size, when not stopped
};

// Reads `fd` from offset 0. `after_block(bytes)` runs after every block; after a full one its
// answer says whether to go on. Fills the read part of `outcome` (delivered, read error and
// where it struck, stopped). A large file's next stretch is asked of the kernel ahead of the
// reads (FetchAhead), so the device stays busy while a block is being handled; `flags` keep it
// from asking while the run is held or stopping. A large file whose blocks go to a sink is read
// past the page cache in chunks from `direct` (DirectRead), when it can be. Allocates nothing.
template <typename AfterBlock>
BlockLoopEnd ReadFileBlocks(int fd, char* buffer, FileContentSink* sink, FileOutcome& outcome,
                            const RunFlags& flags, DirectChunks* direct,
                            AfterBlock&& after_block) {
  BlockLoopEnd end;
  std::uint64_t delivered = 0;
  DirectRead direct_read(fd, outcome.size, sink != nullptr ? direct : nullptr);
  FetchAhead fetch_ahead(fd, outcome.size, &flags);
  for (;;) {
    const char* data = direct_read.Block(delivered);
    posix::BlockRead read{posix::kBlockSize, 0};
    if (data == nullptr) {
      fetch_ahead.Consumed(delivered);
      const std::uint64_t expected = outcome.size > delivered ? outcome.size - delivered : 0;
      read = posix::ReadBlock(fd, buffer, delivered, expected);
      data = buffer;
    }
    if (sink != nullptr && read.bytes > 0) sink->Block(data, read.bytes);
    if (read.error != 0) {
      outcome.read_error = read.error;
      outcome.error_offset = delivered;
    }
    delivered += read.bytes;
    const bool go_on = after_block(read.bytes);
    if (read.bytes != posix::kBlockSize) {
      end.last_bytes = read.bytes;
      break;
    }
    if (!go_on) {
      end.stopped = true;
      break;
    }
  }
  outcome.delivered = delivered;
  outcome.stopped = end.stopped;
  return end;
}

// The read error a file's check reports, once its blocks are read. The reading ends at the end
// the system reports, never at the size: a file that grows while it is read is read on past it.
// One whose data ends before its size (a truncated disc image) did not give all it claims to
// hold, which is a read error of its own (ENODATA). A read given up for a stop (EINTR after the
// stop) is no error: the file was stopped.
inline void SettleReadError(FileOutcome& outcome, bool terminated) {
  if (outcome.read_error == EINTR && terminated) {
    outcome.read_error = 0;
    outcome.stopped = true;
  } else if (outcome.read_error == 0 && !outcome.stopped && outcome.delivered < outcome.size) {
    outcome.read_error = ENODATA;
    outcome.error_offset = outcome.delivered;
  }
}

}  // namespace quorbin
