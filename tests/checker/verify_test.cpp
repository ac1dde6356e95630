// quorbin32-check's verification modes as a script uses them: checksum lists in the formats that
// real tools write, a manifest that the real sha256sum accepts, a compare with a source folder,
// and JSON Lines read back by a real JSON parser.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/checker/run_process.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;
using namespace std::chrono_literals;

const std::string kChecker = QUORBIN_CHECKER;

// Binary mode writes the text byte for byte, so the CR, NUL and byte-order-mark cases reach the
// file unchanged, and trunc replaces what an earlier round wrote. ASSERT_TRUE in a void helper
// ends only this helper, so a caller that must stop on a failed write wraps the call in
// ASSERT_NO_FATAL_FAILURE, as the edge-size test does.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  ASSERT_TRUE(file.good()) << path;
}

// Copies the whole file through its stream buffer. A file that cannot be opened yields an empty
// string, so an absent manifest shows up as a failed comparison, not a crash.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The real tools, found on the usual path (the checker itself runs with a bare environment).
ProcessResult Tool(std::vector<std::string> argv) {
  // argv is taken by value, so putting "/usr/bin/env --" in front changes only this copy. env then
  // searches the PATH set here for the tool's name, and "--" keeps an argument that starts with
  // '-' from being read as an env option.
  ProcessOptions options;
  options.environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  argv.insert(argv.begin(), {"/usr/bin/env", "--"});
  return RunProcess(argv, options);
}

// The command text is run by sh, so cd, pipes and redirections work. It gets the same PATH as any
// other tool, and callers put the paths inside it between single quotes.
ProcessResult Shell(const std::string& command) { return Tool({"sh", "-c", command}); }

// The digest a real tool gives for `path`: md5sum, sha1sum, sha256sum, sha512sum, or "crc32"
// (zlib's, through python3) in SFV's upper-case form.
std::string RealDigest(const std::string& tool, const std::string& path) {
  // The crc32 branch prints zlib's CRC as eight upper-case hex digits, the form an SFV list uses.
  // The other tools get "--" before the path, so a name starting with '-' is not taken as an
  // option.
  const ProcessResult result =
      tool == "crc32"
          ? Tool({"python3", "-c",
                        "import sys, zlib; print('%08X' % zlib.crc32(open(sys.argv[1], 'rb').read()))",
                        path})
          : Tool({tool, "--", path});
  // Only EXPECT here, since the helper must return a value. On failure the digest may be empty or
  // wrong, which is why callers assert that it is not empty.
  EXPECT_EQ(result.exit_code, 0) << tool << ": " << result.err;
  // A name that needs escapes puts a '\\' before the digest.
  const std::size_t start = result.out.rfind('\\', 0) == 0 ? 1 : 0;
  // The digest ends at the first space, where a GNU line's name begins, or at the newline that
  // python's print adds. Example: out "\abc…  new\nline\n" gives start 1, and the substring runs
  // from 1 up to the first space.
  return result.out.substr(start, result.out.find_first_of(" \n") - start);
}

// Shorthand for the many substring checks on the checker's output.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- The list formats, line by line. ---

struct FormatCase {
  // Shown by SCOPED_TRACE, so a failure names the format it happened in.
  const char* what;
  const char* tool;      // whose digest @D@ stands for
  const char* file;      // the file the test writes (the same bytes for every case)
  const char* list;      // the list's text; @D@ is the digest
  const char* list_name;  // .sfv makes it an SFV list
};

// In the C++ literals, "back\\\\slash" is the list text back\\slash, which names the file
// back\slash, and the leading "\\" is the single backslash that GNU tools put before the digest of
// an escaped name. The "x) = y" case passes only if the name is read as "x) = y", not cut at the
// first ") = ".
const FormatCase kFormats[] = {
    {"GNU text mode, md5", "md5sum", "plain.bin", "@D@  plain.bin\n", "MD5SUMS"},
    {"GNU binary mode, sha1", "sha1sum", "plain.bin", "@D@ *plain.bin\n", "SHA1SUMS"},
    {"GNU text mode, sha256, spaces in the name", "sha256sum", "a b  c.bin", "@D@  a b  c.bin\n",
     "list"},
    {"GNU binary mode, sha512, in a subdirectory", "sha512sum", "sub/deep.bin",
     "@D@ *sub/deep.bin\n", "list"},
    {"GNU with a leading ./", "md5sum", "sub/deep.bin", "@D@  ./sub/deep.bin\n", "md5sum.txt"},
    {"escaped backslash", "sha256sum", "back\\slash", "\\@D@  back\\\\slash\n", "list"},
    {"escaped newline", "sha256sum", "new\nline", "\\@D@  new\\nline\n", "list"},
    {"escaped carriage return", "sha256sum", "car\rriage", "\\@D@  car\\rriage\n", "list"},
    {"upper-case hex", "md5sum", "plain.bin", "@U@  plain.bin\n", "list"},
    {"BSD tag, SHA256", "sha256sum", "plain.bin", "SHA256 (plain.bin) = @D@\n", "list"},
    {"BSD tag, MD5, a bracket in the name", "md5sum", "x) = y", "MD5 (x) = y) = @D@\n", "list"},
    {"BSD tag, escaped", "sha1sum", "back\\slash", "\\SHA1 (back\\\\slash) = @D@\n", "list"},
    {"SFV", "crc32", "plain.bin", "; made by a test\nplain.bin @D@\n", "disc.sfv"},
    {"SFV, a space in the name", "crc32", "a b  c.bin", "a b  c.bin @D@\n", "DISC.SFV"},
    {"comments and blank lines", "sha256sum", "plain.bin", "# header\n\n   \n@D@  plain.bin\n\n",
     "list"},
    {"CRLF line ends", "sha256sum", "plain.bin", "# header\r\n@D@  plain.bin\r\n\r\n", "list"},
    {"SFV with CRLF", "crc32", "plain.bin", "; comment\r\nplain.bin @D@\r\n", "x.sfv"},
    {"a UTF-8 byte-order mark", "sha256sum", "plain.bin", "\xEF\xBB\xBF@D@  plain.bin\n", "list"},
    {"openssl dgst", "sha256sum", "plain.bin", "SHA256(plain.bin)= @D@\n", "list"},
    {"openssl 3 dgst", "sha512sum", "plain.bin", "SHA2-512(plain.bin)= @D@\n", "list"},
    {"BSD tag, no spaces around =", "md5sum", "plain.bin", "MD5 (plain.bin)=@D@\n", "list"},
    {"BSD tag, a space after = only", "sha1sum", "plain.bin", "SHA1 (plain.bin)= @D@\n", "list"},
    {"a tab after the digest", "sha256sum", "plain.bin", "@D@\tplain.bin\n", "list"},
    {"one space after the digest", "sha256sum", "plain.bin", "@D@ plain.bin\n", "list"},
    {"leading spaces", "sha256sum", "plain.bin", "   @D@  plain.bin\n", "list"},
    {"sha224sum", "sha224sum", "plain.bin", "@D@  plain.bin\n", "SHA224SUMS"},
    {"sha384sum --tag", "sha384sum", "plain.bin", "SHA384 (plain.bin) = @D@\n", "list"},
    {"CR CR LF, converted twice", "sha256sum", "sub/deep.bin", "# x\r\r\n@D@  sub/deep.bin\r\r\n",
     "list"},
    {"a ';' comment in a GNU list", "md5sum", "plain.bin", "; made by a tool\n@D@  plain.bin\n", "list"},
    {"SFV, a quoted name", "crc32", "a b  c.bin", "\"a b  c.bin\" @D@\n", "disc.sfv"},
    {"SFV-style with an MD5 digest", "md5sum", "plain.bin", "plain.bin @D@\n", "disc.md5"},
};

// Every placeholder is replaced, searching from the start each time. This ends because a hex
// digest never contains '@'. @U@ takes an upper-cased copy, so the hex parsing is tested in both
// cases.
std::string Fill(std::string text, const std::string& digest) {
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t at; (at = text.find("@D@")) != std::string::npos;) text.replace(at, 3, digest);
  for (std::size_t at; (at = text.find("@U@")) != std::string::npos;) text.replace(at, 3, upper);
  return text;
}

// Each format is checked both ways: the right digest passes, a changed one is a mismatch.
TEST(VerifySums, ReadsEveryListFormat) {
  // Each format gets a fresh tree. disc/sub is always made so the sub/deep.bin cases have a
  // parent, and the list lies beside disc rather than inside it.
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.MakeDirectory("disc");
    tree.MakeDirectory("disc/sub");
    tree.MakeFile(std::string("disc/") + c.file, 70000);
    const std::string digest = RealDigest(c.tool, tree.Path(std::string("disc/") + c.file));
    ASSERT_FALSE(digest.empty());
    const std::string list = tree.Path(c.list_name);

    WriteText(list, Fill(c.list, digest));
    ProcessResult result = RunProcess({kChecker, "--sums", list, tree.Path("disc")});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // Besides the exit code, no header, comment or blank line may be reported as an unreadable
    // line.
    EXPECT_FALSE(Contains(result.err, "not a checksum line")) << result.err;

    std::string wrong = digest;
    // Changes the fourth hex digit to another valid one: a '0' becomes '1', anything else becomes
    // '0'. The line still parses and only its value differs, which must give a mismatch rather
    // than an unreadable line. Example: "a3f09…" has wrong[3] '0' and becomes "a3f19…".
    wrong[3] = wrong[3] == '0' ? '1' : '0';
    WriteText(list, Fill(c.list, wrong));
    result = RunProcess({kChecker, "--sums", list, tree.Path("disc")});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "Checksum mismatch, ")) << result.out;
    // The single changed line is the run's only error.
    EXPECT_TRUE(Contains(result.err, "errors 1,")) << result.err;
  }
}

// A line that cannot be read may be a file that was never verified: the run fails on it.
TEST(VerifySums, AnUnreadableLineFailsTheRunAndAListWithNoEntryIsRefused) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeFile("disc/a", 10);
  const std::string digest = RealDigest("sha256sum", tree.Path("disc/a"));
  std::string with_nul = digest;
  with_nul[10] = '\0';
  WriteText(tree.Path("list"), "not a line\n" + digest + "  a\n" + digest.substr(1) + "  a\n" +
                                   with_nul + "  a\n");
  ProcessResult result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_TRUE(Contains(result.err, "line 1: not a checksum line")) << result.err;
  EXPECT_TRUE(Contains(result.err, "line 3: not a checksum line")) << result.err;
  // Each of the three bad lines gets its own stdout record naming the list file and the line
  // number.
  for (const char* line : {"1", "3", "4"}) {
    EXPECT_TRUE(Contains(result.out, "Not a checksum line, line=" + std::string(line) + ": " +
                                         tree.Path("list") + "\n"))
        << result.out;
  }
  EXPECT_TRUE(Contains(result.err, "errors 3,")) << result.err;

  // A list of only comments names nothing to verify.
  WriteText(tree.Path("list"), "# only a comment\n");
  result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
  // Exit 2 is the refusal code used throughout these tests, with nothing written to standard
  // output.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(Contains(result.err, "no checksum lines")) << result.err;
  EXPECT_EQ(result.out, "");
}

// Lists that cannot be used at all: refused before the run, with the reason, never waited on.
TEST(VerifySums, RefusesListsThatAreNoRegularFileOrHoldAnEndlessLine) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeFile("disc/a", 10);
  const std::string digest = RealDigest("sha256sum", tree.Path("disc/a"));
  WriteText(tree.Path("long"), digest + "  a\n" + std::string(70000, 'x') + "\n" + digest + "  a\n");
  // Opening a named pipe for reading waits for a writer that never comes, so a checker that opened
  // it would hang. The time limit below bounds the run in that case.
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  tree.MakeDirectory("directory");
  // Each entry pairs a list argument with the reason the refusal must give on standard error.
  const struct {
    std::string list;
    std::string said;
  } cases[] = {
      {"/dev/zero", "is a character device, not a regular file"},
      {tree.Path("fifo"), "is a named pipe, not a regular file"},
      {tree.Path("directory"), "is a directory, not a regular file"},
      {tree.Path("no-such"), "cannot read checksum list '" + tree.Path("no-such") +
                                 "': No such file or directory"},
      {tree.Path("long"), "line 2 of the checksum list '" + tree.Path("long") +
                              "' is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    ProcessOptions options;
    // Ten seconds is the upper bound on a refusal, however the list's open behaves.
    options.time_limit = 10s;
    const ProcessResult result =
        RunProcess({kChecker, "--sums", c.list, tree.Path("disc")}, options);
    // Every kind of unusable list is refused the same way: exit 2, a reason on stderr, and an
    // empty stdout.
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// --sums auto takes regular files only: a directory named like a list or a named pipe named
// MD5SUMS neither stops the run nor holds it.
TEST(VerifySums, AutoPassesOverWhatIsNoRegularFile) {
  TempTree tree;
  tree.MakeDirectory("disc");
  // A directory named like an SFV list and a named pipe named like an MD5 list sit beside the one
  // real list, SHA256SUMS.
  tree.MakeDirectory("disc/x.sfv");
  tree.MakeFile("disc/a", 100);
  ASSERT_EQ(mkfifo(tree.Path("disc/MD5SUMS").c_str(), 0644), 0);
  WriteText(tree.Path("disc/SHA256SUMS"), RealDigest("sha256sum", tree.Path("disc/a")) + "  a\n");
  ProcessOptions options;
  options.time_limit = 10s;
  const ProcessResult result = RunProcess({kChecker, "--sums", "auto", tree.Path("disc")}, options);
  // Exit 0 within the limit shows that the run neither failed on the directory nor waited on the
  // pipe, and that a still verified.
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Every list given is used; an option that takes one value refuses a second.
TEST(VerifySums, RepeatedListsAreAllUsedAndOtherRepeatedOptionsRefused) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeFile("disc/a", 100);
  tree.MakeDirectory("src");
  const std::string digest = RealDigest("sha256sum", tree.Path("disc/a"));
  WriteText(tree.Path("right"), digest + "  a\n");
  // Sixty-four zeros is a valid-looking sha256 line whose value matches no file, so a must
  // mismatch under this list.
  WriteText(tree.Path("wrong"), std::string(64, '0') + "  a\n");
  for (const auto& order : {std::vector<std::string>{"wrong", "right"},
                            std::vector<std::string>{"right", "wrong"}}) {
    // One list is given as two arguments and the other as --sums=…, so both spellings are
    // accepted. Running both orders shows the good list cannot hide the bad one's mismatch.
    const ProcessResult result =
        RunProcess({kChecker, "--sums", tree.Path(order[0]), "--sums=" + tree.Path(order[1]),
                    tree.Path("disc")});
    EXPECT_EQ(result.exit_code, 1) << order[0] << result.out;
    EXPECT_TRUE(Contains(result.out, "Checksum mismatch, sha256: a\n")) << result.out;
  }
  // Each option that takes one value is repeated. In the --hash case --json sits between the two,
  // so the repetition need not be adjacent.
  const std::vector<std::vector<std::string>> refused = {
      {"--compare", tree.Path("src"), "--compare", tree.Path("src")},
      {"--write-sums", tree.Path("m1"), "--write-sums=" + tree.Path("m2")},
      {"--hash", "md5", "--json", "--hash", "sha1"},
  };
  for (const auto& arguments : refused) {
    std::vector<std::string> argv{kChecker};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(tree.Path("disc"));
    const ProcessResult result = RunProcess(argv);
    // arguments[0] is the repeated option, which the message must quote.
    EXPECT_EQ(result.exit_code, 2) << arguments[0];
    EXPECT_TRUE(Contains(result.err, "'" + arguments[0] + "' may be given only once")) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Neither manifest name exists afterwards, so the refusal comes before any manifest file is
  // created.
  EXPECT_EQ(access(tree.Path("m1").c_str(), F_OK), -1);
  EXPECT_EQ(access(tree.Path("m2").c_str(), F_OK), -1);
}

// Awkward names, made by the test; lists made by the real tools over them.
void MakeAwkwardTree(const TempTree& tree) {
  // The names cover non-ASCII directories and files, a backslash, a newline, a carriage return and
  // bytes that are not valid UTF-8. There is also an empty file and a 5 MiB one, seven files in
  // all.
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/Документы");
  tree.MakeFile("disc/Документы/отчёт за год.txt", 1500);
  tree.MakeFile("disc/back\\slash", 40000);
  tree.MakeFile("disc/new\nline", 32768);
  tree.MakeFile("disc/car\rriage", 1);
  tree.MakeFile("disc/empty", 0);
  tree.MakeFile("disc/\xff\xfe not utf-8", 100);
  tree.MakeFile("disc/Документы/large enough for read-ahead hints", 5 << 20);
}

TEST(VerifySums, AcceptsListsMadeByTheRealTools) {
  TempTree tree;
  MakeAwkwardTree(tree);
  for (const char* tool : {"md5sum", "sha1sum", "sha256sum", "sha512sum"}) {
    SCOPED_TRACE(tool);
    // The three flag sets give GNU text mode, binary mode with '*', and BSD tag lines.
    for (const char* flags : {"", "-b", "--tag"}) {
      // find -print0 with xargs -0 passes names with newlines intact, and each name starts with
      // "./". The list goes to ../list, outside disc, so --strict does not count it as an unlisted
      // file.
      ProcessResult made = Shell("cd '" + tree.Path("disc") + "' && find . -type f -print0 | xargs -0 " +
                                 tool + " " + flags + " > ../list");
      ASSERT_EQ(made.exit_code, 0) << made.err;
      // --strict fails the run on any file the list does not name, so exit 0 means every awkward
      // name was matched.
      const ProcessResult result =
          RunProcess({kChecker, "--strict", "--sums", tree.Path("list"), tree.Path("disc")});
      EXPECT_EQ(result.exit_code, 0) << flags << "\n" << ReadText(tree.Path("list")) << result.out << result.err;
    }
  }
}

TEST(VerifySums, ReportsMismatchMissingAndUnlistedFiles) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  tree.MakeFile("disc/sub/good", 5000);
  tree.MakeFile("disc/changed", 5000);
  tree.MakeFile("disc/extra", 5);
  const std::string good = RealDigest("sha256sum", tree.Path("disc/sub/good"));
  const std::string other = RealDigest("sha256sum", tree.Path("disc/extra"));
  // sub/good is right. changed is given the digest of the 5-byte extra, so it mismatches. gone
  // names no file, so it is missing.
  WriteText(tree.Path("list"), good + "  sub/good\n" + other + "  changed\n" + good + "  gone\n");

  ProcessResult result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Contains(result.out, "changed\t5000\nChecksum mismatch, sha256: changed\n"))
      << result.out;
  // The missing entry comes after the walk, just before the closing line.
  EXPECT_TRUE(Contains(result.out, "Missing: gone\n**** Готово ****\n")) << result.out;
  EXPECT_FALSE(Contains(result.out, "Not listed")) << "only with --strict";
  EXPECT_TRUE(Contains(result.err, "errors 2,")) << result.err;

  // Only --strict adds the unlisted extra, taking the error count from 2 to 3.
  result = RunProcess({kChecker, "--strict", "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Contains(result.out, "extra\t5\nNot listed: extra\n")) << result.out;
  EXPECT_TRUE(Contains(result.err, "errors 3,")) << result.err;
}

// A distribution's disc: md5sum.txt at its root, with "./" names, not naming itself.
TEST(VerifySums, AutoFindsTheDiscsOwnListAndLeavesItOut) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/pool");
  tree.MakeFile("disc/pool/package.deb", 100000);
  tree.MakeFile("disc/README", 300);
  // md5sum.txt names both files with "./" prefixes but not itself. SHA256SUMS names only README.
  ASSERT_EQ(Shell("cd '" + tree.Path("disc") +
                  "' && md5sum ./README ./pool/package.deb > md5sum.txt && sha256sum README > SHA256SUMS")
                .exit_code,
            0);
  // Neither md5sum.txt nor SHA256SUMS appears in md5sum.txt, yet --strict passes. In auto mode
  // neither list file is counted as not listed.
  ProcessResult result = RunProcess({kChecker, "--strict", "--sums", "auto", tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

  // A list beside the files, given by name, is left out the same way.
  result = RunProcess({kChecker, "--strict", "--sums", tree.Path("disc/md5sum.txt"),
                       tree.Path("disc")});
  // Named explicitly, md5sum.txt is still left out, but SHA256SUMS is now an ordinary unlisted
  // file.
  EXPECT_EQ(result.exit_code, 1) << "SHA256SUMS is not in md5sum.txt";
  EXPECT_TRUE(Contains(result.out, "Not listed: SHA256SUMS\n")) << result.out;
  EXPECT_FALSE(Contains(result.out, "Not listed: md5sum.txt")) << result.out;

  // The file is now 7 bytes, so its md5 from md5sum.txt no longer matches under auto.
  WriteText(tree.Path("disc/pool/package.deb"), "changed");
  result = RunProcess({kChecker, "--sums", "auto", tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Contains(result.out, "Checksum mismatch, md5: pool/package.deb")) << result.out;

  TempTree bare;
  // An empty directory offers auto no list, which is a refusal (exit 2), not a failed
  // verification.
  result = RunProcess({kChecker, "--sums", "auto", bare.Root()});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(Contains(result.err, "--sums auto: no md5sum.txt")) << result.err;
}

// --- The manifest. ---

TEST(VerifyWriteSums, WritesAManifestThatSha256sumAccepts) {
  TempTree tree;
  MakeAwkwardTree(tree);
  const std::string manifest = tree.Path("manifest.sha256");
  const ProcessResult result =
      RunProcess({kChecker, "--write-sums", manifest, "--hash", "sha256", tree.Path("disc")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string text = ReadText(manifest);
  // The backslash, newline and CR names are written escaped, and escaping puts a backslash in the
  // text.
  EXPECT_TRUE(Contains(text, "\\") ) << "escaped names";
  // Seven lines for the seven files of the awkward tree. The file whose name holds a newline still
  // takes one line, because its name is escaped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
  // The check runs from inside disc because the manifest's names are relative to the checked
  // directory. --strict makes sha256sum fail on any malformed line.
  const ProcessResult checked =
      Shell("cd '" + tree.Path("disc") + "' && sha256sum -c --strict '" + manifest + "'");
  EXPECT_EQ(checked.exit_code, 0) << text << checked.out << checked.err;
  EXPECT_FALSE(Contains(checked.out, "FAILED")) << checked.out;
  // After a whole run, only the manifest's own name remains.
  EXPECT_EQ(access((manifest + ".partial").c_str(), F_OK), -1) << "no partial file left";

  // And the checker takes its own manifest back.
  const ProcessResult again =
      RunProcess({kChecker, "--strict", "--sums", manifest, tree.Path("disc")});
  // The escaped names written above must parse back to the same files, with nothing unlisted under
  // --strict.
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

// The manifest follows the walk: its names come in the order of the JSON file events of the same
// run, which are the walk's order.
TEST(VerifyWriteSums, ListsTheFilesInWalkOrder) {
  TempTree tree;
  tree.MakeDirectory("disc");
  // Directories are made in m, b, z, a order, each with files 3, 1, 2 and a sibling file such as
  // "m1". The creation order differs from sorted order, so the check does not rely on one.
  for (const char* name : {"m", "b", "z", "a"}) {
    tree.MakeDirectory(std::string("disc/") + name);
    for (const char* file : {"3", "1", "2"}) tree.MakeFile(std::string("disc/") + name + "/" + file, 9);
    tree.MakeFile(std::string("disc/") + name + "1", 9);
  }
  // --json and --write-sums in the same run give both orders from one walk.
  const ProcessResult result = RunProcess({kChecker, "--json", "--write-sums", tree.Path("m.sha"),
                                           "--hash", "md5", tree.Path("disc")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> walked, listed;
  const std::string marker = "{\"event\":\"file\",\"path\":\"";
  for (std::size_t at = 0; (at = result.out.find(marker, at)) != std::string::npos;) {
    at += marker.size();
    walked.push_back(result.out.substr(at, result.out.find('"', at) - at));
  }
  std::istringstream manifest(ReadText(tree.Path("m.sha")));
  for (std::string line; std::getline(manifest, line);) {
    // An md5 line is 32 hex digits, two spaces, then the name, so the name starts at index 34.
    // None of these names needs escaping.
    ASSERT_GT(line.size(), 34u);
    EXPECT_EQ(line.substr(32, 2), "  ") << line;
    listed.push_back(line.substr(34));
  }
  // Four directories times three files, plus four sibling files, gives 16.
  EXPECT_EQ(walked.size(), 16u);
  EXPECT_EQ(listed, walked);
}

TEST(VerifyWriteSums, RefusesAManifestInsideTheCheckedDirectory) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  tree.MakeFile("disc/a", 1);
  symlink(tree.Path("disc/sub").c_str(), tree.Path("link").c_str());
  // The three targets are direct, lexically inside through "sub/..", and inside through the
  // symlink link pointing at disc/sub.
  for (const std::string& target :
       {tree.Path("disc/m.sha"), tree.Path("disc/sub/../m.sha"), tree.Path("link/m.sha")}) {
    const ProcessResult result = RunProcess({kChecker, "--write-sums", target, tree.Path("disc")});
    EXPECT_EQ(result.exit_code, 2) << target;
    EXPECT_TRUE(Contains(result.err, "inside the checked directory")) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Neither place the three targets resolve to exists after the refusals.
  EXPECT_EQ(access(tree.Path("disc/m.sha").c_str(), F_OK), -1);
  EXPECT_EQ(access(tree.Path("disc/sub/m.sha").c_str(), F_OK), -1);
}

// Bytes that differ from block to block and from file to file, so that a block hashed twice, out
// of order or not at all changes a digest.
void WriteVaried(const std::string& path, std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // Each file's 32-bit state starts from its own seed. Unsigned arithmetic wraps modulo 2^32, so
  // the stream is the same on every run.
  std::uint32_t state = seed * 2654435761u + 7;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // Only the top byte of each new state is kept, so neighbouring bytes and blocks differ.
    byte = static_cast<char>(state >> 24);
  }
  WriteText(path, bytes);
}

// Many files of sizes at the edges of a block and around the sizes where a file's reading changes
// hands (a reader, the worker, the kernel's fetch-ahead from 4 MiB), in several directories: at
// every depth (the worker alone, a few readers, many, the automatic choice) the manifest is what
// sha256sum computes, and a list made by sha256sum verifies every file.
TEST(VerifyWriteSums, DigestsOfFilesOfEveryEdgeSizeEqualSha256sumsAtEveryDepth) {
  constexpr std::size_t kMiB = 1 << 20;
  // The sizes include 32767, 32768 and 32769 around one block, values around 1 MiB, and three
  // sizes above 2 MiB.
  const std::size_t sizes[] = {0,           1,           32767,       32768,
                               32769,       kMiB / 2 + 1, kMiB - 1,   kMiB,
                               kMiB + 1,    kMiB + 32768, 3 * kMiB + 12345, 5 * kMiB - 1,
                               9 * kMiB + 3};
  TempTree tree;
  std::uint32_t seed = 0;
  int files = 0;
  // Parents are listed before their children so each directory can be made.
  for (const char* dir : {"disc", "disc/a", "disc/a/b", "disc/z"}) {
    tree.MakeDirectory(dir);
    for (const std::size_t size : sizes) {
      // Fewer of the large ones in the deeper folders, so the test stays quick.
      if (size > 2 * kMiB && std::string(dir) != "disc" && seed % 2 == 0) {
        ++seed;
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(WriteVaried(
          tree.Path(std::string(dir) + "/f" + std::to_string(size)), size, ++seed));
      ++files;
    }
  }
  // The reference list lies outside disc, sorted so it is the same on each run, with "./" names.
  const ProcessResult made = Shell("cd '" + tree.Path("disc") +
                                   "' && find . -type f -print0 | sort -z | xargs -0 sha256sum > '" +
                                   tree.Path("real.sha256") + "'");
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // The empty entry runs with no -j at all, the automatic choice.
  const std::vector<std::vector<std::string>> depths = {
      {"-j", "1"}, {"-j", "2"}, {"-j", "4"}, {"-j", "32"}, {}};
  for (const auto& depth : depths) {
    SCOPED_TRACE(depth.empty() ? "automatic depth" : "-j " + depth[1]);
    std::vector<std::string> command = {kChecker};
    command.insert(command.end(), depth.begin(), depth.end());
    const std::string manifest = tree.Path("made.sha256");
    // Writing and verifying share the same -j prefix, so each depth is used for both.
    std::vector<std::string> write = command;
    write.insert(write.end(), {"--write-sums", manifest, "--hash", "sha256", tree.Path("disc")});
    ProcessResult result = RunProcess(write);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string text = ReadText(manifest);
    // One manifest line per file created, 48 by the trace above.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), files) << text;
    const ProcessResult checked =
        Shell("cd '" + tree.Path("disc") + "' && sha256sum -c --strict --quiet '" + manifest + "'");
    EXPECT_EQ(checked.exit_code, 0) << text << checked.out << checked.err;
    // Removed so that the next depth writes a new manifest and a stale one cannot pass its check.
    ASSERT_EQ(unlink(manifest.c_str()), 0);

    std::vector<std::string> verify = command;
    verify.insert(verify.end(), {"--sums", tree.Path("real.sha256"), tree.Path("disc")});
    result = RunProcess(verify);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // Every file in sha256sum's own list must be counted as verified at this depth.
    EXPECT_TRUE(Contains(result.err, "; verified " + std::to_string(files) + " of " +
                                         std::to_string(files) + " listed files\n"))
        << result.err;
  }
}

// The summary says what the lists proved, in words on standard error and as numbers in the JSON
// summary object; a name outside the directory is said to be that, not missing.
TEST(VerifySums, TheSummarySaysWhatWasVerified) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeFile("disc/good", 5000);
  tree.MakeFile("disc/changed", 5001);
  tree.MakeFile("disc/extra", 5);
  const std::string good = RealDigest("sha256sum", tree.Path("disc/good"));
  // In the second case the list has seven lines. One is not a checksum line, leaving 6 listed:
  // good verifies, changed mismatches (it holds 5001 bytes, not good's 5000), gone is missing,
  // three names point outside the directory and extra is unlisted. That gives "6 1 1 1 0 1 3 1",
  // even without --strict.
  const struct {
    const char* what;
    std::string list;
    int exit_code;
    std::string words;
    std::string numbers;  // listed verified mismatched missing unreadable not_listed outside lines
    std::vector<std::string> lines;
  } cases[] = {
      {"all verified", good + "  good\n" + RealDigest("sha256sum", tree.Path("disc/changed")) +
                           "  changed\n" + RealDigest("sha256sum", tree.Path("disc/extra")) + "  extra\n",
       0, "; verified 3 of 3 listed files\n", "3 3 0 0 0 0 0 0", {}},
      {"every way to fall short",
       good + "  good\n" + good + "  changed\n" + good + "  gone\n" + good + "  ../x\n" + good +
           "  /etc/passwd\n" + good + "  sub/../../y\nnot a line\n",
       1,
       "; verified 1 of 6 listed files, 1 mismatched, 1 missing, 1 not listed, "
       "3 outside the directory, 1 unreadable list line\n",
       "6 1 1 1 0 1 3 1",
       {"Checksum mismatch, sha256: changed\n", "Missing: gone\n", "Outside the directory: ../x\n",
        "Outside the directory: /etc/passwd\n", "Outside the directory: sub/../../y\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(tree.Path("list"), c.list);
    ProcessResult result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, c.words)) << result.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(result.out, line)) << result.out;
    // A name outside the directory must never also be reported as missing.
    EXPECT_FALSE(Contains(result.out, "Missing: ../x")) << result.out;

    result = RunProcess({kChecker, "--json", "--sums", tree.Path("list"), tree.Path("disc")});
    // The JSON output is saved to a file so python3 can read it by name.
    WriteText(tree.Path("out.json"), result.out);
    // The script takes the last line as the summary and prints the eight counters space-separated
    // in the same order as numbers. A missing key makes it fail.
    const ProcessResult numbers = Tool(
        {"python3", "-c",
         "import json, sys\n"
         "e = [json.loads(l) for l in open(sys.argv[1])][-1]\n"
         "print(*(e[k] for k in ('listed', 'verified', 'mismatched', 'missing', 'unreadable',"
         " 'not_listed', 'outside', 'unreadable_lines')))",
         tree.Path("out.json")});
    // The trailing newline comes from python's print.
    EXPECT_EQ(numbers.out, c.numbers + "\n") << numbers.err << result.out;
  }
}

// --- The manifest's safety: nothing but the named file is written, and only when whole. ---

// What a directory holds: every entry's kind, size and link target, and every regular file's
// digest (but for the sparse giant a case adds), so that a run can be shown to have changed
// nothing in it.
std::string Snapshot(const std::string& directory) {
  // The first find prints each entry's type, path, link target and size, sorted. The second hashes
  // regular files below 100M, which leaves out a sparse 1 TiB file. -r skips sha256sum when no
  // file is found, and the C++ "\\n" reaches find as \n, which its printf turns into a newline.
  const ProcessResult result =
      Shell("cd '" + directory + "' && find . -printf '%y %p %l %s\\n' | sort && "
            "find . -type f -size -100M -print0 | sort -z | xargs -0 -r sha256sum");
  // An empty snapshot after a failed command would make the before and after comparisons agree, so
  // the command's success is checked here.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

struct ManifestCase {
  const char* what;
  // Prepares the target in `out` (beside the checked `disc`); false: not possible here (skipped).
  std::function<bool(const TempTree&)> prepare;
  std::string target;  // below the tree's root
  // The SIGPIPE case expects -1 here, together with the signal below.
  int exit_code;
  int signal;          // the signal that ends the checker instead, or 0
  const char* said;    // on standard error
  bool written;        // the manifest is in place afterwards
  // When set, this adjusts the run's ProcessOptions, for example to redirect stdout or to send a
  // signal.
  std::function<void(ProcessOptions&)> options = nullptr;
  bool huge = false;   // the disc holds a sparse 1 TiB file, for a run that is stopped
  // The disc holds 2,000 more files with long names: output enough to outgrow the checker's
  // buffer and a pipe's, so that a write fails in the middle of the run.
  bool many = false;
};

bool Mounted(const std::string& what, const std::string& where) {
  // A bind mount shows the same directory at a second path. It fails where the test lacks the
  // right to mount, and callers then skip the case.
  return Tool({"mount", "--bind", what, where}).exit_code == 0;
}

void StdoutTo(ProcessOptions& options, const char* device) {
  // The lambda captures the device pointer by value, which is safe because callers pass string
  // literals. If the open or dup2 fails, it exits with 126 instead of letting the checker run with
  // the wrong stdout.
  options.in_child = [device] {
    const int fd = open(device, O_WRONLY);
    // _exit, not exit, so no atexit handlers or stdio flushes run in the child.
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
  };
}

TEST(VerifyWriteSums, WritesNothingButAWholeManifestUnderItsName) {
  // Used where the target needs no preparation.
  const auto always = [](const TempTree&) { return true; };
  // The cases are: targets written normally; existing non-regular targets that must be refused;
  // targets that lead back into disc through a link or a mount; and runs that end early because
  // stdout fails or SIGINT arrives. Every case must leave disc and out as they were, apart from a
  // whole manifest.
  const ManifestCase cases[] = {
      {"a new file", always, "out/m.sha256", 0, 0, "", true},
      {"a regular file, replaced",
       [](const TempTree& tree) { tree.MakeFile("out/m.sha256", 3); return true; },
       "out/m.sha256", 0, 0, "", true},
      {"a link planted at the name the unfinished file once had",
       [](const TempTree& tree) {
         // The planted link points into disc. Since the final check compares out with its earlier
         // snapshot, the link must survive unchanged, and disc/a must not be written through it.
         return symlink(tree.Path("disc/a").c_str(), tree.Path("out/m.sha256.partial").c_str()) == 0;
       },
       "out/m.sha256", 0, 0, "", true},
      {"a character device",
       [](const TempTree& tree) {
         // Making a character device usually needs privilege. Where it fails, the case is skipped.
         return mknod(tree.Path("out/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
       },
       "out/full", 2, 0, "exists and is a character device", false},
      {"a link to standard output",
       [](const TempTree& tree) {
         // In the checker this path would resolve to its own standard output, so writing through
         // it would mix the manifest into the report.
         return symlink("/proc/self/fd/1", tree.Path("out/fd1").c_str()) == 0;
       },
       "out/fd1", 2, 0, "exists and is a symbolic link", false},
      {"a named pipe",
       [](const TempTree& tree) { return mkfifo(tree.Path("out/fifo").c_str(), 0644) == 0; },
       "out/fifo", 2, 0, "exists and is a named pipe", false},
      {"a directory",
       [](const TempTree& tree) { tree.MakeDirectory("out/dir"); return true; },
       "out/dir", 2, 0, "exists and is a directory", false},
      {"a directory's name with a slash", always, "out/", 2, 0, "is a directory", false},
      {"inside the tree through a link",
       [](const TempTree& tree) {
         return symlink(tree.Path("disc/sub").c_str(), tree.Path("out/link").c_str()) == 0;
       },
       "out/link/m", 2, 0, "inside the checked directory", false},
      {"the tree mounted a second time",
       [](const TempTree& tree) {
         tree.MakeDirectory("out/view");
         // Through a bind mount, out/view is disc under another path, so no lexical path check can
         // catch it.
         return Mounted(tree.Path("disc"), tree.Path("out/view"));
       },
       "out/view/m", 2, 0, "inside the checked directory", false},
      {"a subdirectory of the tree mounted elsewhere",
       [](const TempTree& tree) {
         tree.MakeDirectory("out/view");
         return Mounted(tree.Path("disc/sub"), tree.Path("out/view"));
       },
       "out/view/m", 2, 0, "inside the checked directory", false},
      {"standard output full", always, "out/m", 2, 0, "the run ended at a failed write", false,
       [](ProcessOptions& options) { StdoutTo(options, "/dev/full"); }, false, true},
      {"standard output closed by its reader", always, "out/m", -1, SIGPIPE,
       "the run ended at a failed write", false,
       [](ProcessOptions& options) {
         // The read end is closed at once, so every write to stdout fails. many makes the output
         // large enough that such a write happens during the run.
         options.in_child = [] {
           int ends[2];
           if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(126);
           close(ends[0]);
           // A signal ignored by the parent stays ignored across exec, so restoring the default
           // lets SIGPIPE end the checker as expected.
           std::signal(SIGPIPE, SIG_DFL);
         };
       },
       false, true},
      {"stopped by SIGINT", always, "out/m", 130, 0, "the run was stopped", false,
       [](ProcessOptions& options) {
         // The 300 ms stop reaches the checker while it is still reading the sparse 1 TiB file
         // that huge adds.
         options.signal = SIGINT;
         options.signal_after = 300ms;
       },
       true},
  };
  // Each case gets a fresh tree, with disc holding a (5000 bytes) and sub/b (70000 bytes).
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.MakeDirectory("disc");
    tree.MakeDirectory("disc/sub");
    tree.MakeDirectory("out");
    tree.MakeFile("disc/a", 5000);
    tree.MakeFile("disc/sub/b", 70000);
    // 2,000 empty files whose names are each a number plus 200 'n's.
    if (c.many) {
      for (int i = 0; i < 2000; ++i) {
        tree.MakeFile("disc/sub/" + std::to_string(i) + std::string(200, 'n'), 0);
      }
    }
    if (c.huge) {
      // ftruncate to 2^40 bytes makes a sparse file with no data blocks. Reading it returns zeros,
      // and no run can finish it in 300 ms.
      const int fd = open(tree.Path("disc/huge").c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, 1ll << 40), 0);
      close(fd);
    }
    // A case that cannot be set up here is announced in gtest's skip style and left out. The loop
    // goes on with the next case.
    if (!c.prepare(tree)) {
      std::printf("[ SKIPPED  ] %s: cannot be set up here (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    // Whatever happens below, the mount goes before the tree is removed.
    struct Unmount {
      std::string where;
      // MNT_DETACH detaches the mount even while it is busy. An empty where, set for targets
      // outside out/view/, does nothing.
      ~Unmount() { if (!where.empty()) umount2(where.c_str(), MNT_DETACH); }
    } unmount{c.target.rfind("out/view/", 0) == 0 ? tree.Path("out/view") : ""};

    // Both snapshots are taken after preparation, so planted links, devices and pipes are part of
    // the "before" state.
    const std::string disc_before = Snapshot(tree.Path("disc"));
    const std::string out_before = Snapshot(tree.Path("out"));
    ProcessOptions options;
    options.time_limit = 20s;
    // The hook runs after the 20-second default is set, so a case may add a signal or a child
    // setup without losing the limit.
    if (c.options) c.options(options);
    const ProcessResult result = RunProcess(
        {kChecker, "--write-sums", tree.Path(c.target), tree.Path("disc")}, options);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // 0 where the checker ends on its own.
    EXPECT_EQ(result.signal, c.signal) << result.err;
    EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
    EXPECT_EQ(Snapshot(tree.Path("disc")), disc_before) << "the checked tree was written to";

    // Beside the target nothing new is left but the manifest itself, and only when it is whole.
    std::string out_after = Snapshot(tree.Path("out"));
    if (c.written) {
      const std::string manifest = ReadText(tree.Path(c.target));
      // Only the three written cases reach here, and none adds many or huge, so the manifest has
      // two lines: a and sub/b.
      EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 2) << manifest;
      const ProcessResult checked =
          Shell("cd '" + tree.Path("disc") + "' && sha256sum -c --quiet '" + tree.Path(c.target) + "'");
      EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
      EXPECT_EQ(unlink(tree.Path(c.target).c_str()), 0);
      // The line of a target that was there before comes back as it was.
      if (c.target == std::string("out/m.sha256") && Contains(out_before, "./m.sha256 ")) {
        tree.MakeFile("out/m.sha256", 3);
      }
      out_after = Snapshot(tree.Path("out"));
    }
    // For written cases the manifest was removed above, so any other new or changed entry in out
    // fails here.
    EXPECT_EQ(out_after, out_before) << "left beside the target";
  }
}

// --- The compare with a source folder. ---

TEST(VerifyCompare, ReportsTheFirstDifferingByteSizesAndMissingFiles) {
  TempTree tree;
  // Both sides are built with the same calls, so the files match until the changes below.
  for (const char* side : {"src", "disc"}) {
    tree.MakeDirectory(side);
    tree.MakeDirectory(std::string(side) + "/sub");
    tree.MakeFile(std::string(side) + "/same", 100000);
    tree.MakeFile(std::string(side) + "/sub/flipped", 100000);
    tree.MakeFile(std::string(side) + "/sub/large", 6 << 20);
  }
  // The sizes differ, 40000 in the source and 50000 on the disc, which must give a size verdict.
  tree.MakeFile("src/shorter", 40000);
  tree.MakeFile("disc/shorter", 50000);
  tree.MakeFile("src/only-in-source", 1);
  tree.MakeFile("disc/only-on-disc", 1);
  {
    std::fstream file(tree.Path("disc/sub/flipped"), std::ios::in | std::ios::out | std::ios::binary);
    // One byte at 70001 is overwritten, which must give the first differing offset 70001.
    file.seekp(70001);
    file.put('\x7f');
  }
  {
    std::fstream file(tree.Path("disc/sub/large"), std::ios::in | std::ios::out | std::ios::binary);
    // 5,000,001 lies inside the 6 MiB file, past its first megabytes.
    file.seekp(5'000'001);
    file.put('\x7f');
  }
  const ProcessResult result = RunProcess({kChecker, "--compare", tree.Path("src"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Contains(result.out, "flipped\t100000\nDiffers from source at offset=70001: sub/flipped\n"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "Size differs from source, 50000 here, 40000 in source: shorter\n"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "Missing in source: only-on-disc\n")) << result.out;
  EXPECT_TRUE(Contains(result.out, "Only in source: only-in-source\n**** Готово ****\n"))
      << result.out;
  EXPECT_FALSE(Contains(result.out, ": same")) << result.out;
  EXPECT_TRUE(Contains(result.out, "Differs from source at offset=5000001: sub/large\n")) << result.out;
  // Five errors: sub/flipped, sub/large, shorter, only-on-disc and only-in-source. The unchanged
  // same adds none.
  EXPECT_TRUE(Contains(result.err, "errors 5,")) << result.err;

}

// The source is walked by the same rules as the checked directory, and what cannot be looked at
// in it is an error, named; each file gets one verdict, the first difference found.
struct SourceCase {
  const char* what;
  // Makes `src` and `disc` (both exist, empty); false: not possible here (skipped).
  std::function<bool(const TempTree&)> prepare;
  int exit_code;
  std::vector<std::string> lines;  // each in standard output
  // Text that must not appear in standard output.
  std::vector<std::string> absent = {};
  const char* errors = "errors 1,";
  // Runs in the checker's process before it starts, where the descriptor limit is set.
  std::function<void()> in_child = nullptr;
};

// XOR with 0x55 always changes the byte, whatever it held. The seekp between get and put is the
// repositioning a file stream needs when it switches from reading to writing.
void Flip(const std::string& path, long offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(offset);
  const char was = static_cast<char>(file.get());
  file.seekp(offset);
  file.put(static_cast<char>(was ^ 0x55));
}

TEST(VerifyCompare, TheSourceIsCheckedAsStrictlyAsTheDisc) {
  // In the first case, 1000 against 1200 bytes with a flip at 114 expects only the byte verdict,
  // since offset 114 comes before the size difference. The pipe case expects no open error, so the
  // pipe is not opened.
  const SourceCase cases[] = {
      {"a byte and the size differ: one verdict",
       [](const TempTree& tree) {
         tree.MakeFile("src/f", 1000);
         tree.MakeFile("disc/f", 1200);
         Flip(tree.Path("disc/f"), 114);
         return true;
       },
       1, {"f\t1200\nDiffers from source at offset=114: f\n"}, {"Size differs"}},
      {"a named pipe in the source",
       [](const TempTree& tree) {
         tree.MakeFile("disc/dev", 10);
         return mkfifo(tree.Path("src/dev").c_str(), 0644) == 0;
       },
       1, {"dev\t10\nNot a file in source (a named pipe): dev\n"}, {"Source open error"}},
      {"a directory in the source where the disc has a file",
       [](const TempTree& tree) {
         tree.MakeFile("disc/d", 10);
         tree.MakeDirectory("src/d");
         return true;
       },
       1, {"d\t10\nNot a file in source (a directory): d\n"}},
      {"a link in the source to a file on another mount, and another mount inside it",
       [](const TempTree& tree) {
         tree.MakeFile("src/a", 10);
         tree.MakeFile("disc/a", 10);
         tree.MakeDirectory("src/mounted");
         tree.MakeDirectory("disc/mounted");
         // Both sides get the same link and the same mount of themselves. Exit 0 with "errors 0,"
         // and no one-sided reports is the expected outcome.
         return symlink("/proc/version", tree.Path("src/lnk_other_mount").c_str()) == 0 &&
                symlink("/proc/version", tree.Path("disc/lnk_other_mount").c_str()) == 0 &&
                Mounted(tree.Path("src"), tree.Path("src/mounted")) &&
                Mounted(tree.Path("disc"), tree.Path("disc/mounted"));
       },
       0, {"a\t10\n"}, {"Only in source", "Missing in source"}, "errors 0,"},
      {"a directory of the source reached through a link",
       [](const TempTree& tree) {
         tree.MakeDirectory("elsewhere");
         tree.MakeFile("elsewhere/f", 12);
         tree.MakeDirectory("disc/sub");
         tree.MakeFile("disc/sub/f", 10);
         // src/sub is only a symlink to elsewhere. Reporting disc/sub/f as missing in source, with
         // no size verdict against elsewhere/f (12 bytes), shows the link is not entered.
         return symlink(tree.Path("elsewhere").c_str(), tree.Path("src/sub").c_str()) == 0;
       },
       1, {"Missing in source: sub/f\n"}, {"Size differs", "Only in source"}},
      {"a source tree cut at the descriptor limit",
       [](const TempTree& tree) {
         std::string deep = "src";
         for (int i = 0; i < 40; ++i) {
           deep += "/d";
           tree.MakeDirectory(deep);
         }
         tree.MakeFile(deep + "/bottom", 1);
         tree.MakeFile("src/a", 10);
         tree.MakeFile("disc/a", 10);
         return true;
       },
       1, {"Source list error, code=24: d/d/d"}, {"Only in source"}, "errors 1,",
       [] {
         // Soft and hard limits of 20 descriptors; the 40 nested directories need more than that.
         const rlimit limit{20, 20};
         setrlimit(RLIMIT_NOFILE, &limit);
       }},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.MakeDirectory("src");
    tree.MakeDirectory("disc");
    const bool ready = c.prepare(tree);
    // The guard is set up before the skip check. A prepare whose first bind succeeded but whose
    // second failed still has its mount detached, and detaching a path that is no mount point just
    // fails.
    struct Unmount {
      std::vector<std::string> where;
      ~Unmount() {
        for (const std::string& path : where) umount2(path.c_str(), MNT_DETACH);
      }
    } unmount{{tree.Path("src/mounted"), tree.Path("disc/mounted")}};
    if (!ready) {
      std::printf("[ SKIPPED  ] %s: cannot be set up here (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    ProcessOptions options;
    // Only the descriptor-limit case sets in_child.
    if (c.in_child) options.in_child = c.in_child;
    const ProcessResult result =
        RunProcess({kChecker, "--compare", tree.Path("src"), tree.Path("disc")}, options);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(result.out, line)) << result.out;
    for (const std::string& line : c.absent) EXPECT_FALSE(Contains(result.out, line)) << result.out;
    EXPECT_TRUE(Contains(result.err, c.errors)) << result.err;
  }
}

// A tree compared with itself, however named, or with a part of itself, proves nothing.
TEST(VerifyCompare, RefusesASourceThatIsTheCheckedTreeOrInsideOrAboveIt) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  tree.MakeFile("disc/sub/a", 10);
  // The link is a second name for disc, so the refusal cannot go by the path's text.
  ASSERT_EQ(symlink(tree.Path("disc").c_str(), tree.Path("link").c_str()), 0);
  // The five pairs are: the same path, disc through the link, a source inside the checked tree, a
  // checked tree inside the source, and disc/sub/.. (which is disc) above link/sub (which is
  // disc/sub).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {tree.Path("disc"), tree.Path("disc")},
      {tree.Path("link"), tree.Path("disc")},
      {tree.Path("disc/sub"), tree.Path("disc")},
      {tree.Path("disc"), tree.Path("disc/sub")},
      {tree.Path("disc/sub/.."), tree.Path("link/sub")},
  };
  for (const auto& [source, checked] : cases) {
    const ProcessResult result = RunProcess({kChecker, "--compare", source, checked});
    EXPECT_EQ(result.exit_code, 2) << source << " " << checked << result.out;
    EXPECT_TRUE(Contains(result.err, "is the checked directory, or lies inside or above it"))
        << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// --- JSON Lines, read back by python3's json module. ---

// Prints one line per event with its fields in a fixed order; fails on a line that is not JSON
// or an event without the fields every consumer relies on.
constexpr const char* kJsonReader = R"(
import json, sys
for raw in sys.stdin.buffer.read().decode('utf-8').splitlines():
    e = json.loads(raw)
    kind = e['event']
    if kind == 'directory':
        print('directory', repr(e['path']))
    elif kind == 'file':
        digest = e.get('sha256', '-')
        print('file', repr(e['path']), e['size'], digest == '-' and '-' or len(digest), e.get('path_escaped', False))
    elif kind == 'error':
        print('error', e['kind'], repr(e['path']), e['errno'], e['errno_name'], bool(e['message']), e.get('offset', '-'))
    elif kind == 'mismatch':
        print('mismatch', e['kind'], repr(e['path']), e.get('offset', e.get('expected', '')[:4]))
    elif kind == 'missing':
        print('missing', repr(e['path']), e['missing_from'])
    elif kind == 'summary':
        assert isinstance(e['elapsed_seconds'], float)
        print('summary', e['files'], e['errors'], e['bytes'], e['result'])
    else:
        print('unknown', kind)
)";

// The scratch file lives only as long as this call.
std::string ReadJson(const std::string& json) {
  TempTree scratch;
  WriteText(scratch.Path("out.json"), json);
  // The quoted 'EOF' keeps sh from expanding $ or backslashes in the script text, and the JSON
  // comes in on stdin from the file.
  const ProcessResult read = Shell("python3 -c \"$(cat <<'EOF'\n" + std::string(kJsonReader) +
                                   "\nEOF\n)\" < '" + scratch.Path("out.json") + "'");
  // A line that is not JSON, or an event missing a required field, makes python exit non-zero and
  // fails here.
  EXPECT_EQ(read.exit_code, 0) << read.err << json;
  return read.out;
}

TEST(VerifyJson, OneParsableObjectPerEventWithFullPaths) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  // The double quotes must be escaped in JSON and come back unchanged through json.loads.
  tree.MakeFile("disc/sub/a \"quoted\"", 40000);
  // The byte 0xFF is not valid UTF-8. The JSON path carries the four characters \xFF in its place,
  // and the file event under it has path_escaped true.
  tree.MakeDirectory("disc/sub/\xff");
  tree.MakeFile("disc/sub/\xff/x", 3);
  const std::string digest = RealDigest("sha256sum", tree.Path("disc/sub/\xff/x"));
  WriteText(tree.Path("list"), digest + "  sub/a \"quoted\"\n" + digest + "  sub/\xff/x\n" +
                                   digest + "  gone\n");
  const ProcessResult result =
      RunProcess({kChecker, "--json", "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  std::vector<std::string> events;
  std::istringstream lines(ReadJson(result.out));
  for (std::string line; std::getline(lines, line);) events.push_back(line);
  // 64 is the length of the sha256 digest given for every file, since the list is a sha256 list.
  const std::string file_a = "file 'sub/a \"quoted\"' 40000 64 False";
  std::vector<std::string> expected{
      "directory ''",
      "directory 'sub'",
      file_a,
      "mismatch digest 'sub/a \"quoted\"' " + digest.substr(0, 4),
      "directory 'sub/\\\\xFF'",
      "file 'sub/\\\\xFF/x' 3 64 True",
      "missing 'gone' directory",
      "summary 2 2 40003 done",
  };
  // The system lists "sub" in an order of its own; what follows what is fixed.
  ASSERT_EQ(events.size(), expected.size()) << result.out;
  // Gives an event's index, or events.size() when it is absent, so a missing event fails the order
  // checks too.
  const auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  // The list gives sub/a "quoted" the digest of x, so it mismatches. The summary's 2 errors are
  // that mismatch and the missing gone, and its 40003 bytes are 40000 + 3.
  EXPECT_EQ(at(expected[3]), at(file_a) + 1) << "a mismatch follows its file";
  EXPECT_EQ(at(expected[5]), at(expected[4]) + 1);
  EXPECT_EQ(events[0], expected[0]);
  EXPECT_EQ(events[1], expected[1]);
  EXPECT_EQ(events[6], expected[6]) << "missing files after the walk";
  EXPECT_EQ(events[7], expected[7]) << "the summary last";
  // Sorting both lists checks the full set of events once the fixed order has been checked above.
  std::sort(events.begin(), events.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(events, expected);
}

TEST(VerifyJson, HashWithoutAListShowsDigestsAndUsageErrorsExitTwo) {
  TempTree tree;
  tree.MakeFile("a", 10);
  // With --json, --hash alone is a valid run, and the file event carries the digest.
  const ProcessResult result = RunProcess({kChecker, "--json", "--hash", "sha256", tree.Root()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(Contains(result.out, "\"sha256\":\"" + RealDigest("sha256sum", tree.Path("a")) + "\""))
      << result.out;

  // Each of these is refused with exit 2 and an empty stdout: --strict without a list, an unknown
  // hash, --hash without --json, a crc32 manifest, a list that does not exist, a file given as the
  // compare source, and --sums with no value.
  const std::vector<std::vector<std::string>> usage = {
      {"--strict", tree.Root()},
      {"--hash", "whirlpool", "--json", tree.Root()},
      {"--hash", "sha256", tree.Root()},
      {"--write-sums", tree.Path("../m"), "--hash", "crc32", tree.Root()},
      {"--sums", tree.Path("no-such-list"), tree.Root()},
      {"--compare", tree.Path("a"), tree.Root()},
      {"--sums"},
  };
  for (const auto& arguments : usage) {
    std::vector<std::string> argv{kChecker};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult refused = RunProcess(argv);
    EXPECT_EQ(refused.exit_code, 2) << arguments[0] << " " << arguments[1] << refused.err;
    EXPECT_EQ(refused.out, "");
  }
}

// A stop in a verifying run: the summary object says so, no file is reported missing and no
// manifest is left behind.
TEST(VerifyJson, AStoppedRunEndsWithAStoppedSummary) {
  TempTree tree;
  tree.MakeDirectory("disc");
  const int fd = open(tree.Path("disc/huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Where the filesystem refuses a 1 TiB sparse file, the test is skipped rather than failed.
  const bool sparse = ftruncate(fd, 1ll << 40) == 0;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  // Sixty-four zeros cannot match huge. gone is listed so that a missing report after the stop
  // would show.
  WriteText(tree.Path("list"), std::string(64, '0') + "  huge\n" + std::string(64, '0') + "  gone\n");
  ProcessOptions options;
  options.signal = SIGINT;
  options.signal_after = 300ms;
  options.time_limit = 20s;
  const ProcessResult result =
      RunProcess({kChecker, "--json", "--sums", tree.Path("list"), "--write-sums",
                  tree.Path("manifest"), tree.Path("disc")},
                 options);
  EXPECT_EQ(result.exit_code, 130) << result.err;
  const std::string events = ReadJson(result.out);
  // Only the root directory and huge's file event come before the summary. huge is 2^40 =
  // 1099511627776 bytes and has no digest, because its reading was stopped.
  EXPECT_EQ(events.substr(0, events.find("summary")),
            "directory ''\n"
            "file 'huge' 1099511627776 - False\n");
  // One file seen and no errors: the stop itself is not counted as an error.
  EXPECT_TRUE(Contains(events, "\nsummary 1 0 ")) << events;
  EXPECT_EQ(events.substr(events.size() - 9), " stopped\n") << events;
  // After a stop the listed but unseen gone must not be reported missing, since the walk did not
  // finish.
  EXPECT_FALSE(Contains(result.out, "{\"event\":\"missing\"")) << "no missing file after a stop";
  EXPECT_EQ(access(tree.Path("manifest").c_str(), F_OK), -1);
  EXPECT_EQ(access(tree.Path("manifest.partial").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace quorbin
