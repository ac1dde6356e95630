// quorbin32-check's verification modes as a script uses them: checksum lists in the formats that
// real tools write, a manifest that the real sha256sum accepts, a compare with a source folder,
// and JSON Lines read back by a real JSON parser.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_tree.h"

namespace quorbin {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;
using namespace std::chrono_literals;

const std::string kChecker = QUORBIN_CHECKER;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  ASSERT_TRUE(file.good()) << path;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The real tools, found on the usual path (the checker itself runs with a bare environment).
ProcessResult Tool(std::vector<std::string> argv) {
  ProcessOptions options;
  options.environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  argv.insert(argv.begin(), {"/usr/bin/env", "--"});
  return RunProcess(argv, options);
}

ProcessResult Shell(const std::string& command) { return Tool({"sh", "-c", command}); }

// The digest a real tool gives for `path`: md5sum, sha1sum, sha256sum, sha512sum, or "crc32"
// (zlib's, through python3) in SFV's upper-case form.
std::string RealDigest(const std::string& tool, const std::string& path) {
  const ProcessResult result =
      tool == "crc32"
          ? Tool({"python3", "-c",
                        "import sys, zlib; print('%08X' % zlib.crc32(open(sys.argv[1], 'rb').read()))",
                        path})
          : Tool({tool, "--", path});
  EXPECT_EQ(result.exit_code, 0) << tool << ": " << result.err;
  // A name that needs escapes puts a '\\' before the digest.
  const std::size_t start = result.out.rfind('\\', 0) == 0 ? 1 : 0;
  return result.out.substr(start, result.out.find_first_of(" \n") - start);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- The list formats, line by line. ---

struct FormatCase {
  const char* what;
  const char* tool;      // whose digest @D@ stands for
  const char* file;      // the file the test writes (the same bytes for every case)
  const char* list;      // the list's text; @D@ is the digest
  const char* list_name;  // .sfv makes it an SFV list
};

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
};

std::string Fill(std::string text, const std::string& digest) {
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t at; (at = text.find("@D@")) != std::string::npos;) text.replace(at, 3, digest);
  for (std::size_t at; (at = text.find("@U@")) != std::string::npos;) text.replace(at, 3, upper);
  return text;
}

// Each format is checked both ways: the right digest passes, a changed one is a mismatch.
TEST(VerifySums, ReadsEveryListFormat) {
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
    EXPECT_FALSE(Contains(result.err, "not a checksum line")) << result.err;

    std::string wrong = digest;
    wrong[3] = wrong[3] == '0' ? '1' : '0';
    WriteText(list, Fill(c.list, wrong));
    result = RunProcess({kChecker, "--sums", list, tree.Path("disc")});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "Checksum mismatch, ")) << result.out;
    EXPECT_TRUE(Contains(result.err, "errors 1,")) << result.err;
  }
}

TEST(VerifySums, WarnsOfMalformedLinesAndRefusesAListWithNoEntry) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeFile("disc/a", 10);
  const std::string digest = RealDigest("sha256sum", tree.Path("disc/a"));
  WriteText(tree.Path("list"), "not a line\n" + digest + "  a\n" + digest.substr(1) + "  a\n");
  ProcessResult result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Contains(result.err, "line 1: not a checksum line")) << result.err;
  EXPECT_TRUE(Contains(result.err, "line 3: not a checksum line")) << result.err;

  WriteText(tree.Path("list"), "# only a comment\n");
  result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(Contains(result.err, "no checksum lines")) << result.err;
  EXPECT_EQ(result.out, "");
}

// Awkward names, made by the test; lists made by the real tools over them.
void MakeAwkwardTree(const TempTree& tree) {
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
    for (const char* flags : {"", "-b", "--tag"}) {
      ProcessResult made = Shell("cd '" + tree.Path("disc") + "' && find . -type f -print0 | xargs -0 " +
                                 tool + " " + flags + " > ../list");
      ASSERT_EQ(made.exit_code, 0) << made.err;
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
  WriteText(tree.Path("list"), good + "  sub/good\n" + other + "  changed\n" + good + "  gone\n");

  ProcessResult result = RunProcess({kChecker, "--sums", tree.Path("list"), tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Contains(result.out, "changed\t5000\nChecksum mismatch, sha256: changed\n"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "Missing: gone\n**** Готово ****\n")) << result.out;
  EXPECT_FALSE(Contains(result.out, "Not listed")) << "only with --strict";
  EXPECT_TRUE(Contains(result.err, "errors 2,")) << result.err;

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
  ASSERT_EQ(Shell("cd '" + tree.Path("disc") +
                  "' && md5sum ./README ./pool/package.deb > md5sum.txt && sha256sum README > SHA256SUMS")
                .exit_code,
            0);
  ProcessResult result = RunProcess({kChecker, "--strict", "--sums", "auto", tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

  // A list beside the files, given by name, is left out the same way.
  result = RunProcess({kChecker, "--strict", "--sums", tree.Path("disc/md5sum.txt"),
                       tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1) << "SHA256SUMS is not in md5sum.txt";
  EXPECT_TRUE(Contains(result.out, "Not listed: SHA256SUMS\n")) << result.out;
  EXPECT_FALSE(Contains(result.out, "Not listed: md5sum.txt")) << result.out;

  WriteText(tree.Path("disc/pool/package.deb"), "changed");
  result = RunProcess({kChecker, "--sums", "auto", tree.Path("disc")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Contains(result.out, "Checksum mismatch, md5: pool/package.deb")) << result.out;

  TempTree bare;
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
  EXPECT_TRUE(Contains(text, "\\") ) << "escaped names";
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
  const ProcessResult checked =
      Shell("cd '" + tree.Path("disc") + "' && sha256sum -c --strict '" + manifest + "'");
  EXPECT_EQ(checked.exit_code, 0) << text << checked.out << checked.err;
  EXPECT_FALSE(Contains(checked.out, "FAILED")) << checked.out;
  EXPECT_EQ(access((manifest + ".partial").c_str(), F_OK), -1) << "no partial file left";

  // And the checker takes its own manifest back.
  const ProcessResult again =
      RunProcess({kChecker, "--strict", "--sums", manifest, tree.Path("disc")});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

// The manifest follows the walk: its names come in the order of the JSON file events of the same
// run, which are the walk's order.
TEST(VerifyWriteSums, ListsTheFilesInWalkOrder) {
  TempTree tree;
  tree.MakeDirectory("disc");
  for (const char* name : {"m", "b", "z", "a"}) {
    tree.MakeDirectory(std::string("disc/") + name);
    for (const char* file : {"3", "1", "2"}) tree.MakeFile(std::string("disc/") + name + "/" + file, 9);
    tree.MakeFile(std::string("disc/") + name + "1", 9);
  }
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
    ASSERT_GT(line.size(), 34u);
    EXPECT_EQ(line.substr(32, 2), "  ") << line;
    listed.push_back(line.substr(34));
  }
  EXPECT_EQ(walked.size(), 16u);
  EXPECT_EQ(listed, walked);
}

TEST(VerifyWriteSums, RefusesAManifestInsideTheCheckedDirectory) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  tree.MakeFile("disc/a", 1);
  symlink(tree.Path("disc/sub").c_str(), tree.Path("link").c_str());
  for (const std::string& target :
       {tree.Path("disc/m.sha"), tree.Path("disc/sub/../m.sha"), tree.Path("link/m.sha")}) {
    const ProcessResult result = RunProcess({kChecker, "--write-sums", target, tree.Path("disc")});
    EXPECT_EQ(result.exit_code, 2) << target;
    EXPECT_TRUE(Contains(result.err, "inside the checked directory")) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(access(tree.Path("disc/m.sha").c_str(), F_OK), -1);
  EXPECT_EQ(access(tree.Path("disc/sub/m.sha").c_str(), F_OK), -1);
}

// --- The compare with a source folder. ---

TEST(VerifyCompare, ReportsTheFirstDifferingByteSizesAndMissingFiles) {
  TempTree tree;
  for (const char* side : {"src", "disc"}) {
    tree.MakeDirectory(side);
    tree.MakeDirectory(std::string(side) + "/sub");
    tree.MakeFile(std::string(side) + "/same", 100000);
    tree.MakeFile(std::string(side) + "/sub/flipped", 100000);
    tree.MakeFile(std::string(side) + "/sub/large", 6 << 20);
  }
  tree.MakeFile("src/shorter", 40000);
  tree.MakeFile("disc/shorter", 50000);
  tree.MakeFile("src/only-in-source", 1);
  tree.MakeFile("disc/only-on-disc", 1);
  {
    std::fstream file(tree.Path("disc/sub/flipped"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(70001);
    file.put('\x7f');
  }
  {
    std::fstream file(tree.Path("disc/sub/large"), std::ios::in | std::ios::out | std::ios::binary);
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
  EXPECT_TRUE(Contains(result.err, "errors 5,")) << result.err;

  const ProcessResult same = RunProcess({kChecker, "--compare", tree.Path("src"), tree.Path("src")});
  EXPECT_EQ(same.exit_code, 0) << same.out;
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

std::string ReadJson(const std::string& json) {
  TempTree scratch;
  WriteText(scratch.Path("out.json"), json);
  const ProcessResult read = Shell("python3 -c \"$(cat <<'EOF'\n" + std::string(kJsonReader) +
                                   "\nEOF\n)\" < '" + scratch.Path("out.json") + "'");
  EXPECT_EQ(read.exit_code, 0) << read.err << json;
  return read.out;
}

TEST(VerifyJson, OneParsableObjectPerEventWithFullPaths) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  tree.MakeFile("disc/sub/a \"quoted\"", 40000);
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
  const auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  EXPECT_EQ(at(expected[3]), at(file_a) + 1) << "a mismatch follows its file";
  EXPECT_EQ(at(expected[5]), at(expected[4]) + 1);
  EXPECT_EQ(events[0], expected[0]);
  EXPECT_EQ(events[1], expected[1]);
  EXPECT_EQ(events[6], expected[6]) << "missing files after the walk";
  EXPECT_EQ(events[7], expected[7]) << "the summary last";
  std::sort(events.begin(), events.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(events, expected);
}

TEST(VerifyJson, HashWithoutAListShowsDigestsAndUsageErrorsExitTwo) {
  TempTree tree;
  tree.MakeFile("a", 10);
  const ProcessResult result = RunProcess({kChecker, "--json", "--hash", "sha256", tree.Root()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(Contains(result.out, "\"sha256\":\"" + RealDigest("sha256sum", tree.Path("a")) + "\""))
      << result.out;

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
  const bool sparse = ftruncate(fd, 1ll << 40) == 0;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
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
  EXPECT_EQ(events.substr(0, events.find("summary")),
            "directory ''\n"
            "file 'huge' 1099511627776 - False\n");
  EXPECT_TRUE(Contains(events, "\nsummary 1 0 ")) << events;
  EXPECT_EQ(events.substr(events.size() - 9), " stopped\n") << events;
  EXPECT_FALSE(Contains(result.out, "missing"));
  EXPECT_EQ(access(tree.Path("manifest").c_str(), F_OK), -1);
  EXPECT_EQ(access(tree.Path("manifest.partial").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace quorbin
