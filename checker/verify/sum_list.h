// Checksum lists in the formats people already have:
//   GNU   "<hex>  name" (text mode) or "<hex> *name" (binary mode), from md5sum, sha1sum,
//         sha256sum, sha512sum; the algorithm follows from the digest's length
//   BSD   "SHA256 (name) = <hex>", from the same tools with --tag and from BSD systems
//   SFV   "name <8 hex digits>", CRC32, with ';' comment lines
// A GNU or BSD line that starts with '\' has its name escaped as coreutils escapes it ("\\",
// "\n", "\r"). Blank lines, '#' comments and a CR before the line feed are accepted everywhere.
// Names are relative to the directory the list checks; a leading "./" is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "digest.h"

namespace quorbin::verify {

struct SumEntry {
  std::string name;
  Algorithm algorithm = Algorithm::kSha256;
  std::string digest;  // lower-case hex
  int line = 0;        // in its list, from 1
};

enum class LineKind { kEntry, kIgnored, kMalformed };

// One line of a list, without its line feed. `sfv`: the list is an SFV file.
LineKind ParseSumLine(std::string_view line, bool sfv, SumEntry& entry);

struct SumList {
  std::string path;                  // as given
  std::vector<SumEntry> entries;     // in list order
  std::vector<int> malformed_lines;  // reported, then passed over
};

// False with a reason when the file cannot be read.
bool ReadSumList(const std::string& path, SumList& list, std::string& error);

// The lists that distributions put on their discs and beside their images, found directly in
// `directory`: md5sum.txt, MD5SUMS, SHA1SUMS, SHA256SUMS, SHA512SUMS and *.sfv (file names).
std::vector<std::string> FindDistributionLists(const std::string& directory);

// A name as coreutils writes it in a list line; `escaped` tells whether the line needs its
// leading '\'.
std::string EscapeListedName(std::string_view name, bool& escaped);

}  // namespace quorbin::verify
