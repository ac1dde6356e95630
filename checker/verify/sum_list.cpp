#include "sum_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "posix_files.h"

namespace quorbin::verify {
namespace {

// A list on the disc being checked is read without changing its access time, as its files are.
std::FILE* OpenListFile(const std::string& path) {
  const int fd = posix::OpenWithoutAccessTime(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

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
  while (name.size() > 2 && name.compare(0, 2, "./") == 0) {
    name.erase(0, 2);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
  }
}

// The entry of a parsed line: its name (unescaped when the line was marked), digest and kind.
bool FillEntry(std::string_view name, bool escaped, Algorithm algorithm, std::string_view hex,
               SumEntry& entry) {
  if (escaped) {
    if (!Unescape(name, entry.name)) return false;
  } else {
    entry.name.assign(name);
  }
  entry.algorithm = algorithm;
  entry.digest = LowerHex(hex);
  return true;
}

// "SHA256 (name) = hex"
bool ParseBsd(std::string_view line, bool escaped, SumEntry& entry) {
  const std::size_t open = line.find(" (");
  const std::size_t close = line.rfind(") = ");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) {
    return false;
  }
  const auto algorithm = AlgorithmFromName(line.substr(0, open));
  const std::string_view hex = line.substr(close + 4);
  if (!algorithm || !IsHex(hex) || hex.size() != DigestHexLength(*algorithm)) return false;
  const std::string_view name = line.substr(open + 2, close - open - 2);
  return FillEntry(name, escaped, *algorithm, hex, entry);
}

// "hex  name" or "hex *name"
bool ParseGnu(std::string_view line, bool escaped, SumEntry& entry) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 2 > line.size()) return false;
  const std::string_view hex = line.substr(0, space);
  if (!IsHex(hex)) return false;
  std::optional<Algorithm> algorithm;
  for (const Algorithm candidate :
       {Algorithm::kMd5, Algorithm::kSha1, Algorithm::kSha256, Algorithm::kSha512}) {
    if (DigestHexLength(candidate) == hex.size()) algorithm = candidate;
  }
  const char mode = line[space + 1];
  if (!algorithm || (mode != ' ' && mode != '*')) return false;
  const std::string_view name = line.substr(space + 2);
  if (name.empty()) return false;
  return FillEntry(name, escaped, *algorithm, hex, entry);
}

// "name CRC32" (the name may hold spaces; the digest is the last word)
bool ParseSfv(std::string_view line, SumEntry& entry) {
  const std::size_t space = line.find_last_of(" \t");
  if (space == std::string_view::npos || space == 0) return false;
  const std::string_view hex = line.substr(space + 1);
  if (hex.size() != 8 || !IsHex(hex)) return false;
  std::string_view name = line.substr(0, space);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty()) return false;
  entry.name.assign(name);
  entry.algorithm = Algorithm::kCrc32;
  entry.digest = LowerHex(hex);
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

LineKind ParseSumLine(std::string_view line, bool sfv, SumEntry& entry) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return LineKind::kIgnored;
  if (line[first] == '#' || (sfv && line[first] == ';')) return LineKind::kIgnored;

  bool parsed;
  if (sfv) {
    parsed = ParseSfv(line, entry);
  } else {
    const bool escaped = line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    parsed = ParseBsd(line, escaped, entry) || ParseGnu(line, escaped, entry);
  }
  if (!parsed) return LineKind::kMalformed;
  NormalizeName(entry.name);
  return LineKind::kEntry;
}

bool ReadSumList(const std::string& path, SumList& list, std::string& error) {
  // C stdio, not iostreams: the static C++ runtime would otherwise set up its stream locale
  // machinery on every start of the checker, plain runs included.
  std::FILE* file = OpenListFile(path);
  if (file == nullptr) {
    error = "cannot read checksum list '" + path + "'";
    return false;
  }
  list.path = path;
  const bool sfv = EndsWithNoCase(path, ".sfv");
  char* buffer = nullptr;
  std::size_t capacity = 0;
  int number = 0;
  SumEntry entry;
  for (ssize_t length; (length = getline(&buffer, &capacity, file)) >= 0;) {
    ++number;
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    switch (ParseSumLine(line, sfv, entry)) {
      case LineKind::kEntry:
        entry.line = number;
        list.entries.push_back(entry);
        break;
      case LineKind::kIgnored:
        break;
      case LineKind::kMalformed:
        list.malformed_lines.push_back(number);
        break;
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::free(buffer);
  std::fclose(file);
  if (failed) {
    error = "cannot read checksum list '" + path + "'";
    return false;
  }
  return true;
}

std::vector<std::string> FindDistributionLists(const std::string& directory) {
  static constexpr std::string_view kNames[] = {"md5sum.txt", "MD5SUMS", "SHA1SUMS",
                                                "SHA256SUMS", "SHA512SUMS"};
  std::vector<std::string> found;
  const int fd = posix::OpenWithoutAccessTime(AT_FDCWD, directory.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr && fd >= 0) close(fd);
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    const bool known = std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
    if (known || (name.size() > 4 && EndsWithNoCase(name, ".sfv"))) found.emplace_back(name);
  }
  closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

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
