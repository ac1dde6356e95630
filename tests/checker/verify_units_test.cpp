// The verification code's pieces on their own: list lines, coreutils name escapes, UTF-8 and JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/verify/json_writer.h"
#include "checker/verify/sum_list.h"

namespace quorbin::verify {
namespace {

// Each digest is one repeated hex character, and its length is what the rows below expect to pick
// the algorithm. For example, 32 characters gives MD5, 56 gives SHA-224 and 96 gives SHA-384.
const std::string kMd5(32, 'a');
const std::string kSha1(40, 'b');
const std::string kSha256(64, 'c');
const std::string kSha512(128, 'd');

// One parser row. sfv selects SFV-list parsing, and name and algorithm are compared only when kind
// is kEntry, so ignored and malformed rows carry placeholder values.
struct LineCase {
  std::string line;
  bool sfv;
  LineKind kind;
  std::string name;  // for entries
  Algorithm algorithm;
};

// The rows cover several line forms: the digest-then-name form with a two-space, space-star,
// single-space or tab separator; the tagged "ALG (name) = digest" form, with or without spaces;
// the openssl "ALG(name)= digest" form; and SFV "name CRC". Only a leading "./" is stripped, so
// "./x/./y" gives "x/./y". Escapes apply only after a leading backslash, and one or more trailing
// CRs are dropped. Lines that are empty, blank or start with ';' or '#' are ignored. A tag whose
// digest length does not match, an unknown tag, a bad or trailing escape, a seven-digit CRC, a NUL
// byte or an empty quoted name is malformed.
TEST(SumLine, ParsesEveryFormAndRejectsWhatFitsNone) {
  const LineCase cases[] = {
      {kMd5 + "  a.txt", false, LineKind::kEntry, "a.txt", Algorithm::kMd5},
      {kSha1 + " *bin.iso", false, LineKind::kEntry, "bin.iso", Algorithm::kSha1},
      {kSha256 + "   lead space", false, LineKind::kEntry, " lead space", Algorithm::kSha256},
      {kSha512 + "  ./x/./y", false, LineKind::kEntry, "x/./y", Algorithm::kSha512},
      {"\\" + kSha256 + "  a\\\\b\\nc\\rd", false, LineKind::kEntry, "a\\b\nc\rd", Algorithm::kSha256},
      {kSha256 + "  not\\escaped", false, LineKind::kEntry, "not\\escaped", Algorithm::kSha256},
      {kSha256 + "  crlf\r", false, LineKind::kEntry, "crlf", Algorithm::kSha256},
      {"SHA256 (x (1).iso) = " + kSha256, false, LineKind::kEntry, "x (1).iso", Algorithm::kSha256},
      {"sha512 (lower tag) = " + kSha512, false, LineKind::kEntry, "lower tag", Algorithm::kSha512},
      {"\\MD5 (a\\\\b) = " + kMd5, false, LineKind::kEntry, "a\\b", Algorithm::kMd5},
      {"name with spaces.bin DEADBEEF", true, LineKind::kEntry, "name with spaces.bin",
       Algorithm::kCrc32},
      {"tabbed\t0123abcd\r", true, LineKind::kEntry, "tabbed", Algorithm::kCrc32},
      {kSha256 + " one space", false, LineKind::kEntry, "one space", Algorithm::kSha256},
      {kSha256 + "\t*tab then mode", false, LineKind::kEntry, "tab then mode", Algorithm::kSha256},
      {" \t " + kMd5 + "  leading blanks", false, LineKind::kEntry, "leading blanks", Algorithm::kMd5},
      {std::string(56, 'e') + "  sha224", false, LineKind::kEntry, "sha224", Algorithm::kSha224},
      {std::string(96, 'f') + " *sha384", false, LineKind::kEntry, "sha384", Algorithm::kSha384},
      {kSha256 + "  twice converted\r\r", false, LineKind::kEntry, "twice converted",
       Algorithm::kSha256},
      {"SHA256(openssl)= " + kSha256, false, LineKind::kEntry, "openssl", Algorithm::kSha256},
      {"SHA2-384(openssl 3)= " + std::string(96, 'f'), false, LineKind::kEntry, "openssl 3",
       Algorithm::kSha384},
      {"SHA1 (tight)=" + kSha1, false, LineKind::kEntry, "tight", Algorithm::kSha1},
      {"MD5 (a(b)c) =  " + kMd5, false, LineKind::kEntry, "a(b)c", Algorithm::kMd5},
      {"\"quoted name.bin\" DEADBEEF", true, LineKind::kEntry, "quoted name.bin", Algorithm::kCrc32},
      {"sfv style.iso " + kMd5, true, LineKind::kEntry, "sfv style.iso", Algorithm::kMd5},
      {"sfv style.iso " + kMd5, false, LineKind::kEntry, "sfv style.iso", Algorithm::kMd5},
      {kMd5 + "  in an sfv list", true, LineKind::kEntry, "in an sfv list", Algorithm::kMd5},
      {"", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"; comment in any list", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"  # indented comment", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"  \t", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"# " + kMd5 + "  a", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"; comment", true, LineKind::kIgnored, "", Algorithm::kMd5},
      {"\r", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {kMd5.substr(1) + "  short digest", false, LineKind::kMalformed, "", Algorithm::kMd5},

      {kSha256 + "  ", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {std::string(64, 'g') + "  not hex", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"SHA256 (a) = " + kMd5, false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"BLAKE2b (a) = " + kSha512, false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"\\" + kSha256 + "  bad\\escape", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"\\" + kSha256 + "  trailing\\", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"name 1234567", true, LineKind::kMalformed, "", Algorithm::kMd5},
      {kSha256.substr(0, 10) + std::string(1, '\0') + kSha256.substr(11) + "  nul", false,
       LineKind::kMalformed, "", Algorithm::kMd5},
      {"SHA256 (no close = " + kSha256, false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"SHA 256 (spaced tag) = " + kSha256, false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"\"\" DEADBEEF", true, LineKind::kMalformed, "", Algorithm::kMd5},
      {"DEADBEEF", true, LineKind::kMalformed, "", Algorithm::kMd5},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    SumEntry entry;
    // ASSERT_EQ rather than EXPECT_EQ, so the first row whose kind is wrong ends the whole test,
    // before any name or digest that was never filled is checked.
    ASSERT_EQ(ParseSumLine(c.line, c.sfv, entry), c.kind);
    // Only entries have fields worth checking.
    if (c.kind != LineKind::kEntry) continue;
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.algorithm, c.algorithm);
    EXPECT_EQ(entry.digest.size(), DigestHexLength(c.algorithm));
    // Input such as "DEADBEEF" must come back lower-case, so no upper-case hex digit may remain.
    EXPECT_EQ(entry.digest.find_first_of("ABCDEF"), std::string::npos) << "lower-case";
  }
}

// The packed list: every entry found by its name, in list order, its digest given back as it came.
TEST(SumList, FindsEveryEntryOfANameInListOrder) {
  // Entries are added, then Seal is called, and only after that is the list queried.
  SumList list;
  const struct {
    std::string name;
    Algorithm algorithm;
    std::string digest;
  } added[] = {
      {"b", Algorithm::kMd5, "0123456789abcdef0123456789abcdef"},
      {"a", Algorithm::kSha1, std::string(40, 'f')},
      {"b", Algorithm::kCrc32, "deadbeef"},
      {"", Algorithm::kCrc32, "00000000"},
      {"ab", Algorithm::kSha256, kSha256},
  };
  // Line numbers run 1 to 5 in insertion order, so Line(i) is expected to be i + 1.
  int line = 0;
  for (const auto& entry : added) list.Add(SumEntry{entry.name, entry.algorithm, entry.digest, ++line});
  list.Seal();
  ASSERT_EQ(list.Size(), 5u);
  for (std::size_t i = 0; i < list.Size(); ++i) {
    EXPECT_EQ(list.Name(i), added[i].name);
    EXPECT_EQ(list.AlgorithmAt(i), added[i].algorithm);
    EXPECT_EQ(list.DigestHex(i), added[i].digest);
    EXPECT_TRUE(list.Matches(i, added[i].digest));
    EXPECT_EQ(list.Line(i), static_cast<int>(i) + 1);
  }
  // Changing only the last hex digit of entry 0's digest must make Matches fail.
  EXPECT_FALSE(list.Matches(0, "0123456789abcdef0123456789abcdee"));
  // Find yields a range of uint32 positions, and this turns it into a vector for comparison. The
  // duplicate "b" must give {0, 2} in list order. The empty name is a key like any other. Neither
  // "a " nor "c" finds anything, and "a" does not pick up "ab", so matching is exact.
  const auto positions = [&](std::string_view name) {
    const auto [first, last] = list.Find(name);
    return std::vector<std::uint32_t>(first, last);
  };
  EXPECT_EQ(positions("b"), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(positions("a"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(positions("ab"), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(positions(""), (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(positions("c").empty());
  EXPECT_TRUE(positions("a ").empty());
}

// Backslash, newline and CR are escaped and set the flag. Tab and non-ASCII text pass through
// unchanged with the flag clear. Each written name must parse back to the original.
TEST(SumLine, EscapesNamesAsCoreutilsDoesAndReadsThemBack) {
  const struct {
    std::string name;
    std::string written;
    bool escaped;
  } cases[] = {
      {"plain name", "plain name", false},
      {"a\\b", "a\\\\b", true},
      {"new\nline", "new\\nline", true},
      {"car\rriage", "car\\rriage", true},
      {"тест\tтаб", "тест\tтаб", false},
  };
  for (const auto& c : cases) {
    bool escaped = false;
    EXPECT_EQ(EscapeListedName(c.name, escaped), c.written) << c.name;
    EXPECT_EQ(escaped, c.escaped) << c.name;
    SumEntry entry;
    // The leading backslash is added only when escaping happened, because without it the parser
    // takes backslashes literally, as the "not\\escaped" row above shows.
    ASSERT_EQ(ParseSumLine((escaped ? "\\" : "") + kSha256 + "  " + c.written, false, entry),
              LineKind::kEntry);
    EXPECT_EQ(entry.name, c.name);
  }
}

// The valid rows include Cyrillic and a four-byte sequence. Each invalid row breaks UTF-8 in a
// different way, for example a sequence cut short or a stray continuation byte between ASCII
// letters.
TEST(Json, ValidUtf8PassesAndEverythingElseIsEscapedAndFlagged) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", true},         {"Документы", true},      {"\xF0\x9F\x92\xBF disc", true},
      {"\xFF", false},         {"\xC0\xAF", false},      {"\xED\xA0\x80", false},
      {"\xE2\x82", false},     {"\xF4\x90\x80\x80", false}, {"a\x80" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;

  // Not UTF-8: the log's escapes (a backslash doubled, \xHH), then JSON's own on top.
  JsonLine line;
  // Begin opens an object whose first key is "event", and End returns the finished line with a
  // trailing newline. The writer is reused after End, as shown further down.
  line.Begin("file");
  // This path is not valid UTF-8, so it first gets the log escapes: the backslash doubled, and the
  // newline, 0x01 and 0xFF as \xHH. The quote is left alone at that stage. JSON escaping then
  // doubles every backslash again, and "path_escaped":true follows the path.
  line.Path("path", "q\"b\\s\nn\x01\xFF");
  // The largest 64-bit value must appear digit for digit, so it is not passed through a double.
  line.Number("size", 18446744073709551615u);
  // The expected output shows 1.2345 written with three decimals, as 1.235.
  line.Seconds("elapsed_seconds", 1.2345);
  line.Flag("ok", false);
  EXPECT_EQ(line.End(),
            "{\"event\":\"file\",\"path\":\"q\\\"b\\\\\\\\s\\\\x0An\\\\x01\\\\xFF\",\"path_escaped\":true,"
            "\"size\":18446744073709551615,\"elapsed_seconds\":1.235,\"ok\":false}\n");
  line.Begin("file");
  line.Path("path", "q\"b\\s\nn\x01");
  EXPECT_EQ(line.End(), "{\"event\":\"file\",\"path\":\"q\\\"b\\\\s\\nn\\u0001\"}\n");
}

}  // namespace
}  // namespace quorbin::verify
