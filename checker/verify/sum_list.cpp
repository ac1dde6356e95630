/*
 * Reads checksum lists and answers lookups by name. ReadSumList reads the file in blocks, splits
 * it into lines of at most kMaxLineBytes and hands each to ParseSumLine. ParseSumLine tries the
 * tagged, GNU and SFV parsers in an order that depends on whether the list's name ends in ".sfv".
 * Entries are packed by SumList::Add, and SumList::Seal must run after the last Add so that Find
 * can binary-search the sorted index. Running out of memory anywhere in reading is caught once, in
 * ReadSumList; FindDistributionLists and EscapeListedName serve --sums auto and the writing of
 * list lines.
 */
#include "checker/verify/sum_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#include "checker/verify/file_kind.h"
#include "engine/posix_files.h"

namespace quorbin::verify {
namespace {

// Empty text is rejected, so a field with no digits is never taken as a digest.
bool IsHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

std::string LowerHex(std::string_view hex) {
  std::string lower(hex);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Only "\\", "\n" and "\r" are known; any other escape, or a backslash at the very end, fails the
// line, for example "a\tb".
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      default: return false;
    }
  }
  return true;
}

// The list's names and the walk's paths meet as plain relative paths: "./a" and "a" are one file.
void NormalizeName(std::string& name) {
  // Repeated prefixes go too: "././/a" becomes ".//a", then "/a", then "a"; a bare "./" is left
  // alone because of the size test.
  while (name.size() > 2 && name.compare(0, 2, "./") == 0) {
    name.erase(0, 2);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
  }
}

// The entry of a parsed line: its name (unescaped when the line was marked), digest and kind.
bool FillEntry(std::string_view name, bool escaped, Algorithm algorithm, std::string_view hex,
               SumEntry& entry) {
  // A failed unescape makes the line fail in this form, so ParseSumLine may try the next form.
  if (escaped) {
    if (!Unescape(name, entry.name)) return false;
  } else {
    entry.name.assign(name);
  }
  entry.algorithm = algorithm;
  // Stored lower-case so that Add's nibble conversion and Matches, which compare lower-case hex,
  // hold for lists written in upper case.
  entry.digest = LowerHex(hex);
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "SHA256 (name) = hex", "SHA256 (name)= hex", "SHA256(name)= hex", "SHA2-256(name)=hex"
bool ParseTagged(std::string_view line, bool escaped, SumEntry& entry) {
  // The digest is found from the right, as the trailing run of hex digits; the '=' or blank before
  // it ends the run.
  std::size_t hex_start = line.size();
  while (hex_start > 0 && std::isxdigit(static_cast<unsigned char>(line[hex_start - 1]))) --hex_start;
  const std::string_view hex = line.substr(hex_start);
  std::string_view rest = TrimRight(line.substr(0, hex_start));
  if (hex.empty() || rest.empty() || rest.back() != '=') return false;
  rest = TrimRight(rest.substr(0, rest.size() - 1));
  if (rest.empty() || rest.back() != ')') return false;
  rest.remove_suffix(1);
  // The first '(' after the tag opens the name and the last ')' closes it, so "SHA256 (x(1)) = h"
  // yields the name "x(1)".
  const std::size_t open = rest.find('(');
  if (open == std::string_view::npos) return false;
  const std::string_view tag = TrimRight(rest.substr(0, open));
  // A tag containing a blank is rejected, so an ordinary line such as "my file(1)=abc" is not read
  // as tagged.
  if (tag.empty() || tag.find_first_of(" \t") != std::string_view::npos) return false;
  const auto algorithm = AlgorithmFromName(tag);
  if (!algorithm || hex.size() != DigestHexLength(*algorithm)) return false;
  return FillEntry(rest.substr(open + 1), escaped, *algorithm, hex, entry);
}

// CRC32 is not a candidate, so an 8-digit GNU-style line is never accepted here.
std::optional<Algorithm> AlgorithmOfLength(std::size_t hex_length) {
  for (const Algorithm candidate : {Algorithm::kMd5, Algorithm::kSha1, Algorithm::kSha224,
                                    Algorithm::kSha256, Algorithm::kSha384, Algorithm::kSha512}) {
    if (DigestHexLength(candidate) == hex_length) return candidate;
  }
  return std::nullopt;
}

// "hex  name", "hex *name", "hex name", a tab in place of the first space
bool ParseGnu(std::string_view line, bool escaped, SumEntry& entry) {
  // The first blank ends the digest; nothing after it means there is no name.
  const std::size_t separator = line.find_first_of(" \t");
  if (separator == std::string_view::npos || separator + 1 >= line.size()) return false;
  const std::string_view hex = line.substr(0, separator);
  const std::optional<Algorithm> algorithm = AlgorithmOfLength(hex.size());
  if (!algorithm || !IsHex(hex)) return false;
  std::size_t name_start = separator + 1;
  // One mode character is skipped: in "hex  name" the second space, in "hex *name" the '*'; after
  // a single space a name's own leading '*' or space is taken as the mode.
  if (line[name_start] == ' ' || line[name_start] == '*') ++name_start;  // the mode
  const std::string_view name = line.substr(name_start);
  if (name.empty()) return false;
  return FillEntry(name, escaped, *algorithm, hex, entry);
}

// "name CRC32" or "name MD5" (the name may hold spaces, or be quoted; the digest is the last word)
bool ParseSfv(std::string_view line, SumEntry& entry) {
  // The last blank is used, so the name may contain spaces; a blank at position 0 leaves no name.
  const std::size_t space = line.find_last_of(" \t");
  if (space == std::string_view::npos || space == 0) return false;
  const std::string_view hex = line.substr(space + 1);
  if (!IsHex(hex)) return false;
  Algorithm algorithm;
  if (hex.size() == DigestHexLength(Algorithm::kCrc32)) {
    algorithm = Algorithm::kCrc32;
  } else if (hex.size() == DigestHexLength(Algorithm::kMd5)) {
    algorithm = Algorithm::kMd5;
  } else {
    return false;
  }
  std::string_view name = TrimRight(line.substr(0, space));
  // A tagged line whose digest has the wrong length ("SHA256 (a) = <md5>") is no SFV line.
  if (!name.empty() && name.back() == '=') return false;
  // Quotes are removed only when they surround the whole name.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) return false;
  // SFV names are never unescaped.
  return FillEntry(name, false, algorithm, hex, entry);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

LineKind ParseSumLine(std::string_view line, bool sfv, SumEntry& entry) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return LineKind::kIgnored;
  line.remove_prefix(first);
  if (line.front() == '#' || line.front() == ';') return LineKind::kIgnored;

  // The marking backslash is removed only for the tagged and GNU parsers; ParseSfv always sees the
  // whole line.
  const bool escaped = line.front() == '\\';
  const std::string_view plain = escaped ? line.substr(1) : line;
  bool parsed;
  // In a .sfv file, "name <hex>" is tried first; elsewhere SFV comes last and only for unmarked
  // lines, so GNU and tagged readings win.
  if (sfv) {
    parsed = ParseSfv(line, entry) || ParseTagged(plain, escaped, entry) ||
             ParseGnu(plain, escaped, entry);
  } else {
    parsed = ParseTagged(plain, escaped, entry) || ParseGnu(plain, escaped, entry) ||
             (!escaped && ParseSfv(line, entry));
  }
  if (!parsed) return LineKind::kMalformed;
  // Every form's name is normalized, so "./a" from any of them meets the walk's "a".
  NormalizeName(entry.name);
  return LineKind::kEntry;
}

// Offsets are taken before appending, so each Item points at the start of its own name and digest.
void SumList::Add(const SumEntry& entry) {
  Item item;
  item.name_at = names_.size();
  // Names read by ReadSumList come from lines of at most kMaxLineBytes, which fits easily in 32
  // bits.
  item.name_size = static_cast<std::uint32_t>(entry.name.size());
  item.digest_at = digests_.size();
  item.line = static_cast<std::uint32_t>(entry.line);
  item.algorithm = entry.algorithm;
  // Out of memory part-way, the list is thrown away whole: no half-added entry is ever used.
  names_ += entry.name;
  // Two lower-case hex digits make one byte: "3f" becomes 0x3f, so a SHA-256 digest of 64 digits
  // takes 32 bytes.
  for (std::size_t i = 0; i + 1 < entry.digest.size(); i += 2) {
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    digests_.push_back(static_cast<char>(nibble(entry.digest[i]) << 4 | nibble(entry.digest[i + 1])));
  }
  items_.push_back(item);
  // The index is in list order until Seal sorts it.
  by_name_.push_back(static_cast<std::uint32_t>(items_.size() - 1));
}

// The sort is stable, so entries sharing a name keep their list order, which Find's callers
// receive.
void SumList::Seal() {
  std::stable_sort(by_name_.begin(), by_name_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return Name(a) < Name(b); });
}

std::string_view SumList::Name(std::size_t i) const {
  return std::string_view(names_).substr(items_[i].name_at, items_[i].name_size);
}

std::string SumList::DigestHex(std::size_t i) const {
  static constexpr char kHex[] = "0123456789abcdef";
  // The byte count comes from the algorithm, for example 64 hex digits / 2 = 32 bytes for SHA-256.
  const std::size_t bytes = DigestHexLength(items_[i].algorithm) / 2;
  std::string hex;
  for (std::size_t b = 0; b < bytes; ++b) {
    const auto byte = static_cast<unsigned char>(digests_[items_[i].digest_at + b]);
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

// The stored bytes are turned back into lower-case hex, so `hex` must be lower-case to match.
bool SumList::Matches(std::size_t i, std::string_view hex) const { return DigestHex(i) == hex; }

std::pair<const std::uint32_t*, const std::uint32_t*> SumList::Find(std::string_view name) const {
  // equal_range calls the comparator with the index entry on either side; if constexpr tells which
  // argument is the position and which is the searched name.
  const auto range = std::equal_range(
      by_name_.begin(), by_name_.end(), name, [this](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::uint32_t>) {
          return Name(a) < b;
        } else {
          return a < Name(b);
        }
      });
  // The pointers point into by_name_ and stay valid while no Add or Seal changes it.
  return {by_name_.data() + (range.first - by_name_.begin()),
          by_name_.data() + (range.second - by_name_.begin())};
}

namespace {

bool ReadSumListOrThrow(const std::string& path, SumList& list, std::string& error) {
  // Looked at before it is opened: opening a device or a named pipe may already do something.
  struct stat before;
  // When stat itself fails, the open below reports the reason.
  if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    error = "the checksum list '" + path + "' is " + KindOfMode(before.st_mode) +
            ", not a regular file";
    return false;
  }
  // Without blocking, should it have been swapped for a named pipe since.
  // Read without changing its access time, as the disc's files are.
  posix::UniqueFd fd(posix::OpenWithoutAccessTime(AT_FDCWD, path.c_str(),
                                                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    error = "cannot read checksum list '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0) {
    error = "cannot read checksum list '" + path + "': " + std::strerror(errno);
    return false;
  }
  // Checked again on the opened descriptor, since the name may now lead elsewhere than it did at
  // the stat.
  if (!S_ISREG(info.st_mode)) {
    error = "the checksum list '" + path + "' is " + KindOfMode(info.st_mode) +
            ", not a regular file";
    return false;
  }
  list.path = path;
  // The extension test ignores case, so "DISC.SFV" is read as SFV.
  const bool sfv = EndsWithNoCase(path, ".sfv");
  std::string pending;  // the start of a line whose end has not come yet
  // One block is as long as the longest allowed line.
  std::vector<char> block(kMaxLineBytes);
  int number = 0;
  bool first = true;
  SumEntry entry;
  const auto take_line = [&](std::string_view line) {
    ++number;
    if (first) {
      first = false;
      // A UTF-8 byte-order mark is removed from the first line only.
      if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    }
    switch (ParseSumLine(line, sfv, entry)) {
      case LineKind::kEntry:
        // The entry is reused; each successful parse overwrites its fields, and the line number is
        // set after.
        entry.line = number;
        list.Add(entry);
        break;
      case LineKind::kIgnored:
        break;
      case LineKind::kMalformed:
        list.malformed_lines.push_back(number);
        break;
    }
  };
  const auto too_long = [&] {
    // number+1 is the line still being gathered.
    error = "line " + std::to_string(number + 1) + " of the checksum list '" + path +
            "' is longer than " + std::to_string(kMaxLineBytes) + " bytes";
    return false;
  };
  for (;;) {
    const ssize_t got = read(fd.Get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error = "cannot read checksum list '" + path + "' after line " + std::to_string(number) +
              ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    std::string_view data(block.data(), static_cast<std::size_t>(got));
    // Handles every line completed inside this block, joining it to any start left over from
    // earlier blocks.
    for (std::size_t end; (end = data.find('\n')) != std::string_view::npos;) {
      if (pending.empty()) {
        // A line of exactly kMaxLineBytes is accepted; one byte more is refused.
        if (end > kMaxLineBytes) return too_long();
        take_line(data.substr(0, end));
      } else {
        if (pending.size() + end > kMaxLineBytes) return too_long();
        pending.append(data.substr(0, end));
        take_line(pending);
        pending.clear();
      }
      data.remove_prefix(end + 1);
    }
    // The check comes before the append, so pending never grows past kMaxLineBytes.
    if (pending.size() + data.size() > kMaxLineBytes) return too_long();
    pending.append(data);
  }
  // A last line with no line feed is still taken.
  if (!pending.empty()) take_line(pending);
  list.Seal();
  return true;
}

}  // namespace

// Only std::bad_alloc is caught; by then `list` may hold part of the entries.
bool ReadSumList(const std::string& path, SumList& list, std::string& error) {
  try {
    return ReadSumListOrThrow(path, list, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to hold the checksum list '" + path + "'";
    return false;
  }
}

// The known names must match exactly, while ".sfv" matches in any case and needs at least one
// character before it; an unopenable directory yields an empty result.
std::vector<std::string> FindDistributionLists(const std::string& directory) {
  static constexpr std::string_view kNames[] = {"md5sum.txt", "MD5SUMS", "SHA1SUMS",
                                                "SHA256SUMS", "SHA512SUMS"};
  std::vector<std::string> found;
  const int fd = posix::OpenWithoutAccessTime(AT_FDCWD, directory.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the DIR owns fd and closedir closes it; on failure fd is closed here.
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr && fd >= 0) close(fd);
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    const bool known = std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
    if (!known && !(name.size() > 4 && EndsWithNoCase(name, ".sfv"))) continue;
    // A directory named x.sfv or a pipe named MD5SUMS is no list: never opened, never waited on.
    struct stat info;
    // fstatat follows links, so a link to a regular file is found too.
    if (fstatat(dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
      found.emplace_back(name);
    }
  }
  closedir(listing);
  // Sorted so the lists are used in the same order whatever order readdir gives.
  std::sort(found.begin(), found.end());
  return found;
}

// Escaping is needed only when the name holds a backslash, LF or CR; "a\nb" becomes "a\\nb" with
// escaped true, which Unescape reverses.
std::string EscapeListedName(std::string_view name, bool& escaped) {
  escaped = name.find_first_of("\\\n\r") != std::string_view::npos;
  if (!escaped) return std::string(name);
  std::string out;
  for (const char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace quorbin::verify
