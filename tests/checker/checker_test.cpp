// quorbin32-check as a script would use it: its output, its exit codes, its signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

// An expected-output file from beside this test, with @ROOT@ standing for the tree's root.
std::string Expected(const std::string& name, const std::string& root) {
  std::ifstream file(std::string(QUORBIN_EXPECTED_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  std::string expected = text.str();
  for (std::size_t at; (at = expected.find("@ROOT@")) != std::string::npos;) {
    expected.replace(at, 6, root);
  }
  return expected;
}

TEST(Checker, WritesTheLogLinesOfOneRunAndASummary) {
  TempTree tree;
  tree.MakeDirectory("Документы");
  tree.MakeDirectory("Документы/2026");
  tree.MakeDirectory("Документы/2026/архив");
  tree.MakeFile("Документы/2026/архив/отчёт за год.txt", 1500);
  const ProcessResult result = RunProcess({kChecker, tree.Root()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Expected("nested_chain.txt", tree.Root()));
  EXPECT_NE(result.err.find("files 1, errors 0, kilobytes 1,"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\r'), std::string::npos) << "a progress line on a pipe";
}

TEST(Checker, MakesTheDirectoryAbsoluteAndNormalized) {
  TempTree tree;
  tree.MakeDirectory("sub");
  ProcessOptions options;
  options.in_child = [&] {
    if (chdir(tree.Path("sub").c_str()) != 0) _exit(126);
  };
  const ProcessResult result = RunProcess({kChecker, "./../sub/./"}, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ">>>" + tree.Path("sub") + "\n**** Готово ****\n");
}

TEST(Checker, ExitsWithOneWhenTheRunCountedAnError) {
  TempTree tree;
  tree.MakeDirectory("one");
  tree.MakeDirectory("one/two");
  tree.MakeFile("one/two/unreached", 1);
  ProcessOptions options;
  // Descriptors 0 to 4 only: the start directory and "one" take the last two, so "two" cannot
  // be opened, whoever runs the test.
  options.in_child = [] {
    const rlimit limit{5, 5};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  const ProcessResult result = RunProcess({kChecker, tree.Root()}, options);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, Expected("descriptor_limit.txt", tree.Root()));
  EXPECT_NE(result.err.find("errors 1"), std::string::npos) << result.err;
}

struct UsageCase {
  std::vector<std::string> arguments;
  int exit_code;
  const char* in_stdout;
  const char* in_stderr;
};

TEST(Checker, UsageHelpVersionAndNonDirectories) {
  TempTree tree;
  tree.MakeFile("plain", 1);
  const UsageCase cases[] = {
      {{"--version"}, 0, "quorbin32-check 1.0.0.25\n", ""},
      {{"--help"}, 0, "Usage: quorbin32-check [OPTION]... DIRECTORY", ""},
      {{}, 2, "", "missing DIRECTORY"},
      {{tree.Root(), tree.Root()}, 2, "", "only one DIRECTORY"},
      {{"--bogus"}, 2, "", "unknown option '--bogus'"},
      {{""}, 2, "", "DIRECTORY is empty"},
      {{tree.Path("plain")}, 2, "", "is not a directory"},
      {{tree.Path("missing")}, 2, "", "No such file or directory"},
      {{"/proc"}, 2, "", "pseudo file system"},
      {{"--", "--version"}, 2, "", "--version"},  // a directory named --version, not there
  };
  for (const UsageCase& c : cases) {
    std::vector<std::string> argv{kChecker};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = RunProcess(argv);
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(result.exit_code, c.exit_code) << label;
    EXPECT_NE(result.out.find(c.in_stdout), std::string::npos) << label << ": " << result.out;
    EXPECT_NE(result.err.find(c.in_stderr), std::string::npos) << label << ": " << result.err;
    if (c.exit_code == 2) {
      EXPECT_EQ(result.out, "") << label;
    }
  }
}

// SIGINT and SIGTERM act as Stop: the run ends with the stopped line and exit status 130.
TEST(Checker, StopSignalsEndTheRunWithTheStoppedLine) {
  TempTree tree;
  // A sparse file far larger than can be read before the signal comes.
  const int fd = open(tree.Path("huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool sparse = ftruncate(fd, 1ll << 40) == 0;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  for (const int signal_number : {SIGINT, SIGTERM}) {
    ProcessOptions options;
    options.signal = signal_number;
    options.signal_after = 300ms;
    options.time_limit = 20s;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = RunProcess({kChecker, tree.Root()}, options);
    EXPECT_EQ(result.exit_code, 130) << signal_number << " " << result.err;
    EXPECT_EQ(result.out, ">>>" + tree.Root() + "\nhuge\t1099511627776\n**** Прервано ****\n");
    EXPECT_NE(result.err.find("(stopped)"), std::string::npos) << result.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

}  // namespace
}  // namespace quorbin
