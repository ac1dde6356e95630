// The verification code's pieces on their own: list lines, coreutils name escapes, UTF-8 and JSON.
#include <gtest/gtest.h>

#include <string>

#include "json_writer.h"
#include "sum_list.h"

namespace quorbin::verify {
namespace {

const std::string kMd5(32, 'a');
const std::string kSha1(40, 'b');
const std::string kSha256(64, 'c');
const std::string kSha512(128, 'd');

struct LineCase {
  std::string line;
  bool sfv;
  LineKind kind;
  std::string name;  // for entries
  Algorithm algorithm;
};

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
      {"", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"  \t", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"# " + kMd5 + "  a", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {"; comment", true, LineKind::kIgnored, "", Algorithm::kMd5},
      {"\r", false, LineKind::kIgnored, "", Algorithm::kMd5},
      {kMd5.substr(1) + "  short digest", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {kSha256 + " xone space", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {kSha256 + "  ", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {std::string(64, 'g') + "  not hex", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"SHA256 (a) = " + kMd5, false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"BLAKE2b (a) = " + kSha512, false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"\\" + kSha256 + "  bad\\escape", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"\\" + kSha256 + "  trailing\\", false, LineKind::kMalformed, "", Algorithm::kMd5},
      {"name 1234567", true, LineKind::kMalformed, "", Algorithm::kMd5},
      {"DEADBEEF", true, LineKind::kMalformed, "", Algorithm::kMd5},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    SumEntry entry;
    ASSERT_EQ(ParseSumLine(c.line, c.sfv, entry), c.kind);
    if (c.kind != LineKind::kEntry) continue;
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.algorithm, c.algorithm);
    EXPECT_EQ(entry.digest.size(), DigestHexLength(c.algorithm));
    EXPECT_EQ(entry.digest.find_first_of("ABCDEF"), std::string::npos) << "lower-case";
  }
}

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
    ASSERT_EQ(ParseSumLine((escaped ? "\\" : "") + kSha256 + "  " + c.written, false, entry),
              LineKind::kEntry);
    EXPECT_EQ(entry.name, c.name);
  }
}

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
  line.Begin("file");
  line.Path("path", "q\"b\\s\nn\x01\xFF");
  line.Number("size", 18446744073709551615u);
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
