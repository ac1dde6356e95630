#include "checker/rescue/rescue_observer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/display_text.h"
#include "engine/number_text.h"
#include "checker/rescue/source_file.h"

namespace quorbin::rescue {
namespace {

constexpr std::size_t kNoCopy = static_cast<std::size_t>(-1);
constexpr std::size_t kMapFileLimit = 256u << 20;

// The bytes of one file on their way to its copy in the destination.
class CopySink final : public FileContentSink {
 public:
  void Block(const char* data, std::size_t size) override {
    if (error == 0 && file.Open()) error = file.WriteAt(offset, data, size);
    offset += size;
  }
  void End(const FileOutcome&) override {}

  CopyFile file;
  std::uint64_t offset = 0;
  int error = 0;    // a failed write
  int refusal = 0;  // not made: EEXIST (the name is taken) or ENOTDIR (a link on the way)
};

// What of `before` is not in `after` (both in offset order, `after` inside `before`).
std::vector<UnreadableRange> Subtract(const std::vector<UnreadableRange>& before,
                                      const std::vector<UnreadableRange>& after) {
  std::vector<UnreadableRange> got;
  for (const UnreadableRange& range : before) {
    std::uint64_t at = range.offset;
    const std::uint64_t end = range.offset + range.length;
    for (const UnreadableRange& still : after) {
      const std::uint64_t still_end = still.offset + still.length;
      if (still_end <= at || still.offset >= end) continue;
      if (still.offset > at) got.push_back({at, still.offset - at, 0, true});
      at = std::max(at, still_end);
    }
    if (at < end) got.push_back({at, end - at, 0, true});
  }
  return got;
}

bool ReadWholeFile(const std::string& path, std::string& text, int& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return false;
  }
  posix::UniqueFd file(fd);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMapFileLimit) {
    error = EINVAL;
    return false;
  }
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// N in decimal, 0 to 100.
bool ParseRetries(std::string_view text, int& value) {
  if (text.empty() || text.size() > 3) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 100;
}

}  // namespace

int ParseRescueOption(int argc, char** argv, int i, RescueRequest& request, std::string& error) {
  const std::string_view argument = argv[i];
  if (argument == "--map") {
    request.map = true;
    return 1;
  }
  const std::string_view option = argument.substr(0, argument.find('='));
  std::string* text = nullptr;
  std::string retries;
  if (option == "--rescue-to") text = &request.rescue_to;
  if (option == "--map-file") text = &request.map_file;
  if (option == "--retries") text = &retries;
  if (text == nullptr) return 0;
  int used = 1;
  if (option.size() < argument.size()) {
    text->assign(argument.substr(option.size() + 1));
  } else if (i + 1 < argc) {
    text->assign(argv[i + 1]);
    used = 2;
  } else {
    error = "option '" + std::string(option) + "' needs a value";
    return -1;
  }
  if (text->empty()) {
    error = "option '" + std::string(option) + "' is empty";
    return -1;
  }
  if (text == &retries) {
    if (!ParseRetries(retries, request.retries)) {
      error = "the number of retries must be 0 to 100, not '" + retries + "'";
      return -1;
    }
    request.retries_given = true;
  }
  return used;
}

RescueObserver::RescueObserver(RescueSettings settings, Emitter emit,
                               std::function<void()> on_write_failure)
    : settings_(std::move(settings)),
      emit_(std::move(emit)),
      on_write_failure_(std::move(on_write_failure)),
      clock_(SteadyClock()) {}

RescueObserver::~RescueObserver() = default;

bool RescueObserver::Prepare(std::string& error) {
  const RescueRequest& request = settings_.request;
  posix::OpenedDirectory start = posix::OpenDirectoryPath(settings_.start);
  if (!start.fd.Valid()) {
    error = "cannot open '" + settings_.start + "': " + std::strerror(start.error);
    return false;
  }
  start_fd_ = std::move(start.fd);
  start_mount_ = start.mount;
  if (request.rescue_to.empty()) {
    if (!request.map_file.empty()) {
      error = "--map-file is the map of a rescue copy: give --rescue-to DEST with it";
      return false;
    }
    return true;
  }
  if (!OpenDestination(request.rescue_to, start_fd_.Get(), dest_fd_, error)) return false;
  map_path_ =
      request.map_file.empty() ? request.rescue_to + "/.quorbin-rescue.json" : request.map_file;
  if (!request.map_file.empty() && OnCheckedSide(map_path_, start_fd_.Get(), error)) return false;

  std::string text;
  int read_error = 0;
  if (!ReadWholeFile(map_path_, text, read_error)) {
    if (read_error == ENOENT) return true;
    error = "'" + map_path_ + "' cannot be read as a rescue map (" + std::strerror(read_error) +
            "); give another --map-file or DEST";
    return false;
  }
  if (!ParseMapFile(text, earlier_map_)) {
    error = "'" + map_path_ +
            "' exists and is no rescue map written by this program; give "
            "another --map-file or DEST";
    return false;
  }
  if (!request.retries_given || request.retries == 0) {
    error = "'" + map_path_ +
            "' is the map of an earlier rescue: give --retries N (1 or more) "
            "to read again what its copies lack, or another DEST";
    return false;
  }
  filling_in_ = true;
  replace_map_ = true;
  return true;
}

std::unique_ptr<FileContentSink> RescueObserver::OpenContent(std::string_view path,
                                                             std::uint64_t /*size*/) {
  if (!dest_fd_.Valid() || WriteFailed()) return nullptr;
  auto sink = std::make_unique<CopySink>();
  std::lock_guard<std::mutex> lock(dest_mutex_);
  std::string name;
  int code = 0;
  posix::UniqueFd dir = OpenParentDirectory(dest_fd_.Get(), path, true, name, code);
  if (dir.Valid()) code = sink->file.Create(std::move(dir), name, false);
  if (code == EEXIST || code == ENOTDIR) {
    sink->refusal = code;
  } else {
    sink->error = code;
  }
  return sink;
}

void RescueObserver::EmitRanges(std::string_view path, const std::vector<UnreadableRange>& ranges,
                                std::string_view prefix, std::string_view event, bool with_path) {
  if (settings_.json) {
    std::uint64_t bytes = 0;
    for (const UnreadableRange& range : ranges) bytes += range.length;
    json_.Begin(event);
    json_.Path("path", path);
    json_.Number("bytes", bytes);
    std::string text = json_.End();
    text.resize(text.size() - 2);
    text += ",\"ranges\":[";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const UnreadableRange& range = ranges[i];
      if (i > 0) text.push_back(',');
      text += "{\"offset\":" + std::to_string(range.offset) +
              ",\"length\":" + std::to_string(range.length);
      if (range.code != 0) {
        text += ",\"code\":" + std::to_string(range.code) + ",\"code_name\":\"" +
                verify::ErrnoName(range.code) + "\",\"tried\":" + (range.tried ? "true" : "false");
      }
      text += "}";
    }
    text += "]}\n";
    emit_(text);
    return;
  }
  for (const UnreadableRange& range : ranges) {
    line_.assign(prefix);
    line_ += "offset=";
    AppendThousands(line_, range.offset, settings_.thousands_separator);
    line_ += ", length=";
    AppendThousands(line_, range.length, settings_.thousands_separator);
    if (range.code == ENODATA) line_ += ", data ends";
    if (range.code != 0 && !range.tried) line_ += ", not tried";
    if (with_path) {
      line_ += ": ";
      AppendDisplayText(line_, path);
    }
    line_.push_back('\n');
    emit_(line_);
  }
}

void RescueObserver::EmitError(std::string_view kind, std::string_view line_prefix,
                               std::string_view path, int code) {
  if (settings_.json) {
    json_.Begin("error");
    json_.Text("kind", kind);
    json_.Path("path", path);
    json_.Errno(code);
    emit_(json_.End());
    return;
  }
  line_.assign(line_prefix);
  line_ += std::to_string(code);
  line_ += ": ";
  AppendDisplayText(line_, path);
  line_.push_back('\n');
  emit_(line_);
}

void RescueObserver::WriteFailure(std::string_view path, int code) {
  errors_.fetch_add(1, std::memory_order_relaxed);
  EmitError("rescue-write", "Rescue write error, code=", path, code);
  if (!write_failed_.exchange(true, std::memory_order_acq_rel) && on_write_failure_) {
    on_write_failure_();
  }
}

void RescueObserver::FileChecked(std::string_view path, const FileOutcome& outcome,
                                 FileContentSink* content) {
  auto* copy = static_cast<CopySink*>(content);
  if (outcome.open_error != 0) return;
  if (outcome.stopped) {
    if (copy != nullptr) copy->file.Discard();
    return;
  }
  const bool copying = copy != nullptr && copy->refusal == 0 && copy->error == 0 && !WriteFailed();
  std::vector<UnreadableRange> ranges;
  SourceFile source;
  if (outcome.read_error != 0) {
    const std::uint64_t from = outcome.error_offset;
    if (outcome.read_error == ENODATA) {
      ranges.push_back({from, outcome.size - from, ENODATA, true});
    } else {
      source = OpenSource(start_fd_.Get(), start_mount_, path);
      if (source.error != 0) {
        errors_.fetch_add(1, std::memory_order_relaxed);
        EmitError("reopen", "Open again error, code=", path, source.error);
        ranges.push_back({from, outcome.size - from, outcome.read_error, false});
      } else {
        FileMedium medium(source.fd.Get());
        MapRequest request;
        request.from = from;
        request.to = outcome.size;
        request.file_size = outcome.size;
        request.block = source.block;
        request.known_error = outcome.read_error;
        const DamageMap map =
            MapDamage(medium, clock_, settings_.budget, request,
                      [&](std::uint64_t offset, const char* data, std::size_t size) {
                        if (copying && copy->error == 0)
                          copy->error = copy->file.WriteAt(offset, data, size);
                      });
        ranges = map.ranges;
      }
    }
    EmitRanges(path, ranges, "Unreadable: ", "unreadable", false);
  }

  std::size_t copy_index = kNoCopy;
  if (copy != nullptr && !WriteFailed()) {
    if (copy->refusal != 0) {
      errors_.fetch_add(1, std::memory_order_relaxed);
      EmitError("rescue-refused", "Not copied, code=", path, copy->refusal);
    } else {
      int code = copy->error;
      if (code == 0) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        struct stat info;
        if (source.fd.Valid()) {
          times[0] = source.times[0];
          times[1] = source.times[1];
        } else if (fstatat(start_fd_.Get(), std::string(path).c_str(), &info, 0) == 0) {
          times[0] = info.st_atim;
          times[1] = info.st_mtim;
        }
        code = copy->file.Complete(std::max(outcome.size, outcome.delivered), times);
      }
      if (code != 0) {
        copy->file.Discard();
        WriteFailure(path, code);
      } else {
        copy_index = copies_.size();
        copies_.push_back({std::string(path), std::max(outcome.size, outcome.delivered), ranges});
      }
    }
  }
  if (outcome.read_error != 0) {
    damaged_.push_back({std::string(path), outcome.size, std::move(ranges), copy_index});
  }
}

std::vector<UnreadableRange> RescueObserver::ReadAgain(const SourceFile& source, std::uint64_t size,
                                                       std::vector<UnreadableRange> ranges,
                                                       int attempts, int copy_fd,
                                                       std::string_view path, bool& interrupted) {
  FileMedium medium(source.fd.Get());
  const std::uint32_t block = source.block;
  int write_error = 0;
  const GoodBytes good = [&](std::uint64_t offset, const char* data, std::size_t length) {
    if (copy_fd < 0 || write_error != 0) return;
    while (length > 0) {
      const ssize_t wrote = pwrite(copy_fd, data, length, static_cast<off_t>(offset));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        write_error = wrote < 0 ? errno : EIO;
        return;
      }
      data += wrote;
      length -= static_cast<std::size_t>(wrote);
      offset += static_cast<std::uint64_t>(wrote);
    }
  };
  for (int attempt = 0; attempt < attempts && !ranges.empty() && !interrupted; ++attempt) {
    std::vector<UnreadableRange> still;
    for (const UnreadableRange& range : ranges) {
      if (interrupted) {
        still.push_back(range);
        continue;
      }
      MapRequest request;
      request.from = range.offset;
      request.to = range.offset + range.length;
      request.file_size = size;
      request.block = block;
      const DamageMap map = MapDamage(medium, clock_, settings_.budget, request, good);
      interrupted = map.interrupted;
      still.insert(still.end(), map.ranges.begin(), map.ranges.end());
    }
    ranges = std::move(still);
  }
  // The writes moved the copy's modification time: it gets the source's back.
  if (write_error == 0 && copy_fd >= 0 &&
      (futimens(copy_fd, source.times) != 0 || fsync(copy_fd) != 0)) {
    write_error = errno;
  }
  if (write_error != 0) WriteFailure(path, write_error);
  return ranges;
}

void RescueObserver::ReportPass(Damaged& file, const std::vector<UnreadableRange>& before) {
  const std::vector<UnreadableRange> recovered = Subtract(before, file.ranges);
  if (!recovered.empty()) EmitRanges(file.path, recovered, "Recovered: ", "recovered", true);
  if (!recovered.empty() || filling_in_) {
    EmitRanges(file.path, file.ranges, "Unreadable: ", "unreadable", true);
  }
}

void RescueObserver::WalkEnded(bool stopped) {
  const int attempts = settings_.request.retries;
  if (stopped || attempts == 0) return;
  bool interrupted = false;
  for (Damaged& file : damaged_) {
    if (interrupted || WriteFailed()) break;
    if (file.ranges.empty()) continue;
    SourceFile source = OpenSource(start_fd_.Get(), start_mount_, file.path);
    if (source.error != 0) continue;  // said at its check already
    posix::UniqueFd copy;
    if (file.copied != kNoCopy) {
      int code = 0;
      copy = OpenExistingCopy(dest_fd_.Get(), file.path, copies_[file.copied].size, code);
      if (!copy.Valid()) {
        WriteFailure(file.path, code);
        break;
      }
    }
    const std::vector<UnreadableRange> before = file.ranges;
    file.ranges = ReadAgain(source, file.size, before, attempts, copy.Valid() ? copy.Get() : -1,
                            file.path, interrupted);
    if (WriteFailed()) break;
    if (file.copied != kNoCopy) copies_[file.copied].ranges = file.ranges;
    ReportPass(file, before);
  }
}

void RescueObserver::FillIn(const std::function<bool()>& stop_requested) {
  const int attempts = settings_.request.retries;
  bool interrupted = false;
  for (MapEntry& entry : earlier_map_.files) {
    if (entry.ranges.empty()) continue;
    Damaged file{entry.path, entry.size, entry.ranges, kNoCopy};
    if (!interrupted && stop_requested()) interrupted = true;
    if (interrupted || WriteFailed()) {
      damaged_.push_back(std::move(file));
      continue;
    }
    SourceFile source = OpenSource(start_fd_.Get(), start_mount_, entry.path);
    int code = source.error;
    posix::UniqueFd copy;
    if (code == 0 && source.size != entry.size) code = ESTALE;  // not the file that was copied
    if (code != 0) {
      errors_.fetch_add(1, std::memory_order_relaxed);
      EmitError("reopen", "Open again error, code=", entry.path, code);
      damaged_.push_back(std::move(file));
      continue;
    }
    copy = OpenExistingCopy(dest_fd_.Get(), entry.path, entry.size, code);
    if (!copy.Valid()) {
      errors_.fetch_add(1, std::memory_order_relaxed);
      EmitError("rescue-refused", "Not copied, code=", entry.path, code);
      damaged_.push_back(std::move(file));
      continue;
    }
    const std::vector<UnreadableRange> before = entry.ranges;
    file.ranges =
        ReadAgain(source, entry.size, before, attempts, copy.Get(), entry.path, interrupted);
    if (WriteFailed()) {
      file.ranges = before;  // the map keeps what it said: the copy may lack what was got
    } else {
      entry.ranges = file.ranges;
      ReportPass(file, before);
    }
    damaged_.push_back(std::move(file));
  }
}

bool RescueObserver::Finish(std::string& error) {
  if (!dest_fd_.Valid()) return true;
  RescueMap map;
  if (filling_in_) {
    map = earlier_map_;
  } else {
    map.source = settings_.start;
    map.files = copies_;
  }
  const int code = WriteFileSafely(map_path_, MapFileText(map), replace_map_);
  if (code != 0) {
    error = "cannot write the rescue map '" + map_path_ + "': " + std::strerror(code);
    return false;
  }
  return true;
}

std::uint64_t RescueObserver::UnreadableBytes() const {
  std::uint64_t bytes = 0;
  for (const Damaged& file : damaged_) {
    for (const UnreadableRange& range : file.ranges) bytes += range.length;
  }
  return bytes;
}

std::uint64_t RescueObserver::UnreadableFiles() const {
  std::uint64_t files = 0;
  for (const Damaged& file : damaged_) files += file.ranges.empty() ? 0 : 1;
  return files;
}

std::string RescueObserver::SummaryPart() const {
  return ", unreadable " + ThousandsText(UnreadableBytes(), settings_.thousands_separator) +
         " bytes in " + ThousandsText(UnreadableFiles(), settings_.thousands_separator) + " files";
}

void RescueObserver::AddToJsonSummary(std::string& json) const {
  if (json.size() < 2) return;
  json.resize(json.size() - 2);  // "}\n"
  json += ",\"unreadable_bytes\":" + std::to_string(UnreadableBytes()) +
          ",\"unreadable_files\":" + std::to_string(UnreadableFiles()) + "}\n";
}

}  // namespace quorbin::rescue
