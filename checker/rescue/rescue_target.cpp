#include "checker/rescue/rescue_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "checker/verify/json_writer.h"

namespace quorbin::rescue {
namespace {

constexpr std::string_view kMapHeader = "{\"event\":\"rescue-map\",\"program\":\"quorbin32-check\"";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

bool Unhex(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The value of "key":"…" (no escapes inside: only hex is read this way) from `from` on.
bool StringField(std::string_view line, std::string_view key, std::string& value) {
  const std::string lead = "\"" + std::string(key) + "\":\"";
  const std::size_t at = line.find(lead);
  if (at == std::string_view::npos) return false;
  const std::size_t begin = at + lead.size();
  const std::size_t end = line.find('"', begin);
  if (end == std::string_view::npos) return false;
  value.assign(line.substr(begin, end - begin));
  return true;
}

bool NumberField(std::string_view line, std::string_view key, std::size_t& pos,
                 std::uint64_t& value) {
  const std::string lead = "\"" + std::string(key) + "\":";
  const std::size_t at = line.find(lead, pos);
  if (at == std::string_view::npos) return false;
  std::size_t i = at + lead.size();
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
  value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  pos = i;
  return true;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mount = 0;
  bool has_mount = false;
};

bool IdentityOf(int fd, Identity& identity) {
  struct statx info;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &info) != 0) return false;
  identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = info.stx_ino;
  identity.has_mount = (info.stx_mask & STATX_MNT_ID) != 0;
  identity.mount = info.stx_mnt_id;
  return true;
}

// On the checked medium or inside the checked tree: `dir_fd` is the directory written into.
bool Refused(int dir_fd, int start_fd, const std::string& what, std::string& error) {
  Identity start, here;
  if (!IdentityOf(start_fd, start) || !IdentityOf(dir_fd, here)) {
    error = "cannot look at " + what + ": " + std::strerror(errno);
    return true;
  }
  if (here.device == start.device ||
      (here.has_mount && start.has_mount && here.mount == start.mount)) {
    error = what + " is on the medium being checked; give one on another drive";
    return true;
  }
  posix::UniqueFd current(fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  for (int depth = 0; current.Valid() && depth < 4096; ++depth) {
    Identity at;
    if (!IdentityOf(current.Get(), at)) break;
    if (at.device == start.device && at.inode == start.inode) {
      error = what + " is inside the checked directory; give one outside it";
      return true;
    }
    posix::UniqueFd parent(openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Identity above;
    if (!parent.Valid() || !IdentityOf(parent.Get(), above)) break;
    if (above.device == at.device && above.inode == at.inode) break;  // the root
    current = std::move(parent);
  }
  return false;
}

std::atomic<unsigned> partial_counter{0};

int OpenPartial(int dir_fd, const std::string& name, std::string& partial) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    partial = "." + name.substr(0, 180) + ".quorbin-partial-" + std::to_string(getpid()) + "-" +
              std::to_string(partial_counter.fetch_add(1));
    const int fd =
        openat(dir_fd, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

// Puts `partial` in place as `name`; without `replace` never over an existing entry.
int PutInPlace(int dir_fd, const std::string& partial, const std::string& name, bool replace) {
  if (renameat2(dir_fd, partial.c_str(), dir_fd, name.c_str(), replace ? 0 : RENAME_NOREPLACE) ==
      0) {
    return 0;
  }
  if (errno != EINVAL || replace) return errno;
  // A file system without RENAME_NOREPLACE: a link fails just the same on an existing name.
  if (linkat(dir_fd, partial.c_str(), dir_fd, name.c_str(), 0) != 0) return errno;
  unlinkat(dir_fd, partial.c_str(), 0);
  return 0;
}

int WriteAll(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t wrote = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return EIO;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
    offset += static_cast<std::uint64_t>(wrote);
  }
  return 0;
}

}  // namespace

std::string MapFileText(const RescueMap& map) {
  verify::JsonLine json;
  json.Begin("rescue-map");
  json.Text("program", "quorbin32-check");
  json.Number("version", 1);
  json.Path("source", map.source);
  json.Text("source_hex", Hex(map.source));
  std::string text = json.End();
  for (const MapEntry& entry : map.files) {
    json.Begin("file");
    json.Path("path", entry.path);
    json.Text("path_hex", Hex(entry.path));
    json.Number("size", entry.size);
    std::uint64_t missing = 0;
    for (const UnreadableRange& range : entry.ranges) missing += range.length;
    json.Number("unreadable_bytes", missing);
    std::string line = json.End();
    line.resize(line.size() - 2);  // "}\n": the ranges go in before it
    line += ",\"ranges\":[";
    for (std::size_t i = 0; i < entry.ranges.size(); ++i) {
      const UnreadableRange& range = entry.ranges[i];
      if (i > 0) line.push_back(',');
      line += "{\"offset\":" + std::to_string(range.offset) +
              ",\"length\":" + std::to_string(range.length) +
              ",\"code\":" + std::to_string(range.code) +
              ",\"tried\":" + (range.tried ? "true" : "false") + "}";
    }
    line += "]}\n";
    text += line;
  }
  return text;
}

bool ParseMapFile(std::string_view text, RescueMap& map) {
  map = {};
  std::size_t line_start = 0;
  bool header = true;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    if (line.empty()) continue;
    std::string hex;
    if (header) {
      if (line.substr(0, kMapHeader.size()) != kMapHeader) return false;
      if (!StringField(line, "source_hex", hex) || !Unhex(hex, map.source)) return false;
      header = false;
      continue;
    }
    MapEntry entry;
    std::size_t pos = 0;
    if (!StringField(line, "path_hex", hex) || !Unhex(hex, entry.path) ||
        !NumberField(line, "size", pos, entry.size)) {
      return false;
    }
    pos = line.find("\"ranges\":[");
    if (pos == std::string_view::npos) return false;
    for (;;) {
      UnreadableRange range;
      std::uint64_t code = 0;
      if (!NumberField(line, "offset", pos, range.offset)) break;
      if (!NumberField(line, "length", pos, range.length) ||
          !NumberField(line, "code", pos, code)) {
        return false;
      }
      range.code = static_cast<int>(code);
      constexpr std::string_view kTried = ",\"tried\":";
      if (line.substr(pos, kTried.size()) != kTried) return false;
      pos += kTried.size();
      range.tried = line.substr(pos, 4) == "true";
      if (!range.tried && line.substr(pos, 5) != "false") return false;
      entry.ranges.push_back(range);
    }
    map.files.push_back(std::move(entry));
  }
  return !header;
}

bool OpenDestination(const std::string& dest, int start_fd, posix::UniqueFd& dest_fd,
                     std::string& error) {
  const std::string what = "the rescue directory '" + dest + "'";
  struct stat info;
  // Made only once the directory it goes in is known to be off the checked medium.
  if (stat(dest.c_str(), &info) != 0 && errno == ENOENT) {
    const std::size_t slash = dest.find_last_of('/', dest.find_last_not_of('/'));
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : dest.substr(0, slash);
    posix::UniqueFd parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.Valid()) {
      error = "cannot open the directory of " + what + ": " + std::strerror(errno);
      return false;
    }
    if (Refused(parent_fd.Get(), start_fd, what, error)) return false;
  }
  if (mkdir(dest.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot make the rescue directory '" + dest + "': " + std::strerror(errno);
    return false;
  }
  dest_fd = posix::UniqueFd(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dest_fd.Valid()) {
    error = "cannot open the rescue directory '" + dest + "': " + std::strerror(errno);
    return false;
  }
  return !Refused(dest_fd.Get(), start_fd, what, error);
}

bool OnCheckedSide(const std::string& path, int start_fd, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  posix::UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.Valid()) {
    error = "cannot open the directory of '" + path + "': " + std::strerror(errno);
    return true;
  }
  return Refused(dir_fd.Get(), start_fd, "the map file '" + path + "'", error);
}

posix::UniqueFd OpenParentDirectory(int root_fd, std::string_view path, bool make,
                                    std::string& name, int& error) {
  error = 0;
  posix::UniqueFd current(fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!current.Valid()) {
    error = errno;
    return current;
  }
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = path.find('/', begin);
    if (slash == std::string_view::npos) break;
    const std::string part(path.substr(begin, slash - begin));
    begin = slash + 1;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(current.Get(), part.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && make) {
      if (mkdirat(current.Get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
        error = errno;
        return {};
      }
      fd = openat(current.Get(), part.c_str(), kFlags);
    }
    if (fd < 0) {
      error = errno == ELOOP ? ENOTDIR : errno;
      return {};
    }
    current = posix::UniqueFd(fd);
  }
  name.assign(path.substr(begin));
  return current;
}

int CopyFile::Create(posix::UniqueFd dir, std::string name, bool replace) {
  Discard();
  struct stat info;
  if (!replace && fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  const int fd = OpenPartial(dir.Get(), name, partial_);
  if (fd < 0) return -fd;
  fd_ = posix::UniqueFd(fd);
  dir_ = std::move(dir);
  name_ = std::move(name);
  replace_ = replace;
  return 0;
}

int CopyFile::WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
  return WriteAll(fd_.Get(), data, size, offset);
}

int CopyFile::Complete(std::uint64_t size, const struct timespec times[2]) {
  int error = 0;
  if (ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 || futimens(fd_.Get(), times) != 0 ||
      fsync(fd_.Get()) != 0) {
    error = errno;
  }
  if (error == 0) error = PutInPlace(dir_.Get(), partial_, name_, replace_);
  if (error != 0) {
    Discard();
    return error;
  }
  fd_.Reset();
  partial_.clear();
  return 0;
}

void CopyFile::Discard() {
  if (!fd_.Valid()) return;
  fd_.Reset();
  unlinkat(dir_.Get(), partial_.c_str(), 0);
  partial_.clear();
}

posix::UniqueFd OpenExistingCopy(int root_fd, std::string_view path, std::uint64_t size,
                                 int& error) {
  std::string name;
  posix::UniqueFd dir = OpenParentDirectory(root_fd, path, false, name, error);
  if (!dir.Valid()) return {};
  posix::UniqueFd fd(openat(dir.Get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (!fd.Valid()) {
    error = errno;
    return {};
  }
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != size) {
    error = EEXIST;  // not the copy the map describes
    return {};
  }
  return fd;
}

int WriteFileSafely(const std::string& path, const std::string& text, bool replace) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  posix::UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.Valid()) return errno;
  std::string partial;
  const int fd = OpenPartial(dir_fd.Get(), name, partial);
  if (fd < 0) return -fd;
  posix::UniqueFd file(fd);
  int error = WriteAll(fd, text.data(), text.size(), 0);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0) error = PutInPlace(dir_fd.Get(), partial, name, replace);
  if (error != 0) unlinkat(dir_fd.Get(), partial.c_str(), 0);
  return error;
}

}  // namespace quorbin::rescue
