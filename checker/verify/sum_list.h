// Checksum lists in the forms that people's tools really write:
//   GNU      "<hex>  name" (text mode), "<hex> *name" (binary mode), "<hex> name" (one space, as
//            BSD's md5 -r writes) from md5sum, sha1sum, sha224sum, sha256sum, sha384sum,
//            sha512sum; the algorithm follows from the digest's length; a space or a tab after
//            the digest, leading blanks passed over, as coreutils reads them
//   BSD      "SHA256 (name) = <hex>", with or without the spaces around '=' (--tag, BSD systems)
//   openssl  "SHA256(name)= <hex>", "SHA2-256(name)= <hex>" (openssl dgst)
//   SFV      "name <8 hex digits>" (CRC32), the name perhaps in double quotes; and the same with
//            an MD5 digest in place of the CRC, as some MD5 tools write
// A GNU or BSD line that starts with '\' has its name escaped as coreutils escapes it ("\\",
// "\n", "\r"). Everywhere: a UTF-8 byte-order mark before the first line is dropped, blank lines
// and comments ('#' as coreutils, ';' as SFV writers) are passed over, and any carriage returns
// before the line feed (CRLF, or CR CR LF from a list converted twice) are not part of the line.
// Names are relative to the directory the list checks; a leading "./" is dropped.
//
// A list comes from a medium nobody vouches for: only a regular file is read, a line may hold at
// most kMaxLineBytes, and a line that fits no form is kept as a number so the run can fail on it
// (a line we cannot read may be a file we did not verify).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checker/verify/digest.h"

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

inline constexpr std::size_t kMaxLineBytes = 65536;

// The entries of one list, packed: a list of a million lines is held in about its own size
// (names and binary digests side by side, a small record and an index slot per entry) rather
// than in a string or two and a hash node per entry.
class SumList {
 public:
  std::string path;                  // as given
  std::vector<int> malformed_lines;  // lines that fit no form, from 1

  // May throw std::bad_alloc.
  void Add(const SumEntry& entry);
  // After the last Add: makes Find work.
  void Seal();

  std::size_t Size() const { return items_.size(); }
  std::string_view Name(std::size_t i) const;
  Algorithm AlgorithmAt(std::size_t i) const { return items_[i].algorithm; }
  int Line(std::size_t i) const { return static_cast<int>(items_[i].line); }
  std::string DigestHex(std::size_t i) const;
  // `hex` (lower case) is the entry's digest.
  bool Matches(std::size_t i, std::string_view hex) const;
  // The positions of the entries named `name`, in list order. Safe from any thread once sealed.
  std::pair<const std::uint32_t*, const std::uint32_t*> Find(std::string_view name) const;

 private:
  struct Item {
    std::uint64_t name_at;
    std::uint64_t digest_at;
    std::uint32_t name_size;
    std::uint32_t line;
    Algorithm algorithm;
  };
  std::string names_;
  std::string digests_;  // bytes, not hex
  std::vector<Item> items_;
  std::vector<std::uint32_t> by_name_;  // positions sorted by name, then by position
};

// False with a reason for the user when the file cannot be used: it is not a regular file, it
// cannot be read, a line is longer than kMaxLineBytes, or memory ran out.
bool ReadSumList(const std::string& path, SumList& list, std::string& error);

// The lists that distributions put on their discs and beside their images, found directly in
// `directory`: md5sum.txt, MD5SUMS, SHA1SUMS, SHA256SUMS, SHA512SUMS and *.sfv (file names), those
// that are regular files.
std::vector<std::string> FindDistributionLists(const std::string& directory);

// A name as coreutils writes it in a list line; `escaped` tells whether the line needs its
// leading '\'.
std::string EscapeListedName(std::string_view name, bool& escaped);

}  // namespace quorbin::verify
