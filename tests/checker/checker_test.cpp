// quorbin32-check as a script would use it: its output, its exit codes, its signals.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/checker/run_process.h"
#include "tests/support/temp_tree.h"
#ifdef QUORBIN_HAVE_FAULTFS
#include "tests/fuse/faultfs_mount.h"
#endif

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

// Every way of giving the depth reads the same tree into the same log, errors included.
TEST(Checker, TheLogIsTheSameWhateverTheNumberOfJobs) {
  TempTree tree;
  for (int d = 0; d < 4; ++d) {
    const std::string dir = "d" + std::to_string(d);
    tree.MakeDirectory(dir);
    for (int f = 0; f < 40; ++f) {
      tree.MakeFile(dir + "/f" + std::to_string(f), static_cast<std::uint64_t>(f) * 4099 % 70000);
    }
  }
  tree.MakeFile("d1/large", 3 * 32768 + 5);
  tree.MakeFifo("d2/fifo");
  tree.MakeSymlink("../d0/f3", "d3/link");
  const ProcessResult sequential = RunProcess({kChecker, "-j", "1", tree.Root()});
  ASSERT_EQ(sequential.exit_code, 0) << sequential.err;
  ASSERT_NE(sequential.out.find("\nlarge\t98"), std::string::npos) << sequential.out;
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{}, {"-j", "2"}, {"-j8"}, {"--jobs", "32"}, {"--jobs=3"}}) {
    std::vector<std::string> argv{kChecker};
    argv.insert(argv.end(), jobs.begin(), jobs.end());
    argv.push_back(tree.Root());
    const ProcessResult result = RunProcess(argv);
    const std::string label = jobs.empty() ? "(automatic)" : jobs.back();
    EXPECT_EQ(result.exit_code, 0) << label;
    EXPECT_EQ(result.out, sequential.out) << label;
    EXPECT_NE(result.err.find("files 162, errors 0"), std::string::npos) << label << result.err;
  }
}

// The line of the summary that counts, without the time it took.
std::string SummaryCounts(const std::string& err) {
  const std::size_t at = err.find("files ");
  return at == std::string::npos ? err : err.substr(at, err.find(", elapsed", at) - at);
}

// Reading ahead never meets the open-file limit where reading one file at a time would not, and
// meets it where that does: under a low limit (soft and hard, as `ulimit -n` sets them) every
// depth writes the sequential run's log, its errors and counts, byte for byte. The tree is wide
// (many directories listed ahead, each holding a descriptor while its files wait) and has a chain
// deeper than the limit, where the sequential walk's own EMFILE must come out the same.
TEST(Checker, TheLogIsTheSameWhateverTheNumberOfJobsAtALowDescriptorLimit) {
  // The checked tree, and a copy of it for the compare (a tree compared with itself is refused).
  TempTree tree;
  TempTree source;
  const auto make_tree = [](const TempTree& into) {
    for (int a = 0; a < 30; ++a) {
      const std::string top = "a" + std::to_string(a);
      into.MakeDirectory(top);
      into.MakeFile(top + "/x", static_cast<std::uint64_t>(a) * 977);
      for (int b = 0; b < 10; ++b) {
        const std::string dir = top + "/b" + std::to_string(b);
        into.MakeDirectory(dir);
        into.MakeFile(dir + "/f", static_cast<std::uint64_t>(a * 10 + b) * 131 % 40000);
        into.MakeFile(dir + "/g", 70000);
      }
    }
    std::string chain = "deep";
    into.MakeDirectory(chain);
    for (int level = 0; level < 45; ++level) {
      into.MakeFile(chain + "/f", 10);
      chain += "/l";
      into.MakeDirectory(chain);
    }
  };
  make_tree(tree);
  make_tree(source);
  struct Variant {
    const char* name;
    std::vector<std::string> options;
  };
  // A compare holds a second file for each one read; digests load their library on first use.
  const Variant variants[] = {{"plain", {}},
                              {"compare", {"--compare", source.Root()}},
                              {"digests", {"--json", "--hash", "sha256"}}};
  for (const rlim_t descriptors : {rlim_t{20}, rlim_t{40}}) {
    ProcessOptions options;
    options.in_child = [descriptors] {
      const rlimit limit{descriptors, descriptors};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    };
    for (const Variant& variant : variants) {
      const auto run = [&](const char* jobs) {
        std::vector<std::string> argv{kChecker, "-j", jobs};
        argv.insert(argv.end(), variant.options.begin(), variant.options.end());
        argv.push_back(tree.Root());
        ProcessResult result = RunProcess(argv, options);
        // The time the run took is the one thing allowed to differ.
        const std::size_t elapsed = result.out.find("\"elapsed_seconds\":");
        if (elapsed != std::string::npos) {
          result.out.erase(elapsed, result.out.find(',', elapsed) - elapsed);
        }
        return result;
      };
      const std::string label = std::string(variant.name) + " at " + std::to_string(descriptors);
      const ProcessResult sequential = run("1");
      // The chain is deeper than the limit: the sequential walk meets it there, and only there.
      ASSERT_EQ(sequential.exit_code, 1) << label << sequential.err;
      ASSERT_TRUE(sequential.out.find("List error, code=24") != std::string::npos ||
                  sequential.out.find("\"errno\":24") != std::string::npos)
          << label << sequential.out;
      std::size_t wide_files = 0;
      const std::string wide_file =
          variant.options.empty() || variant.options[0] != "--json" ? "\ng\t70000\n" : "/g\",";
      for (std::size_t at = 0; (at = sequential.out.find(wide_file, at)) != std::string::npos;
           ++at) {
        ++wide_files;
      }
      ASSERT_EQ(wide_files, 300u) << label << ": the wide part was not all read";
      for (const char* jobs : {"2", "32"}) {
        const ProcessResult result = run(jobs);
        EXPECT_EQ(result.exit_code, sequential.exit_code) << label << " -j " << jobs;
        EXPECT_EQ(SummaryCounts(result.err), SummaryCounts(sequential.err))
            << label << " -j " << jobs;
        EXPECT_TRUE(result.out == sequential.out)
            << label << " -j " << jobs << ": the log differs from -j 1's; first at byte "
            << std::distance(result.out.begin(),
                             std::mismatch(result.out.begin(), result.out.end(),
                                           sequential.out.begin(), sequential.out.end())
                                 .first);
      }
    }
  }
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
      {{"--help"}, 0, "  -j, --jobs N ", ""},
      {{"-j", "0", tree.Root()}, 2, "", "must be 1 to 32, not '0'"},
      {{"--jobs=33", tree.Root()}, 2, "", "must be 1 to 32, not '33'"},
      {{"-jx", tree.Root()}, 2, "", "not 'x'"},
      {{"-j", "-1", tree.Root()}, 2, "", "not '-1'"},
      {{tree.Root(), "--jobs"}, 2, "", "option '--jobs' needs a number"},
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

// The summary's kilobytes are those read: a stopped run over a 1 TiB sparse file shows what came
// before the stop, the JSON summary's bytes in whole kilobytes, not the file's size.
TEST(Checker, TheKilobytesOfAStoppedRunAreThoseRead) {
  TempTree tree;
  const int fd = open(tree.Path("huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const std::uint64_t size = 1ull << 40;
  const bool sparse = ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  ProcessOptions options;
  options.signal = SIGINT;
  options.signal_after = 300ms;
  options.time_limit = 20s;
  const ProcessResult result = RunProcess({kChecker, "--json", tree.Root()}, options);
  ASSERT_EQ(result.exit_code, 130) << result.err;
  const std::size_t bytes_at = result.out.find("\"bytes\":");
  ASSERT_NE(bytes_at, std::string::npos) << result.out;
  const std::uint64_t bytes = std::stoull(result.out.substr(bytes_at + 8));
  const std::size_t kilobytes_at = result.err.find("kilobytes ");
  const std::size_t kilobytes_end = result.err.find(", elapsed", kilobytes_at);
  ASSERT_NE(kilobytes_end, std::string::npos) << result.err;
  std::string digits;
  for (std::size_t i = kilobytes_at + 10; i < kilobytes_end; ++i) {
    if (result.err[i] >= '0' && result.err[i] <= '9') digits.push_back(result.err[i]);
  }
  ASSERT_FALSE(digits.empty()) << result.err;
  EXPECT_EQ(std::stoull(digits), bytes / 1024) << result.err << result.out;
  EXPECT_LT(bytes, size / 16) << "read far more than 300 ms allow";
}

// A working directory without a full path must never be replaced by another directory (it once
// became "/", and the whole system was checked).
TEST(Checker, RefusesARelativeDirectoryWhenTheWorkingDirectoryHasNoFullPath) {
  TempTree tree;
  tree.MakeDirectory("gone");
  ProcessOptions options;
  const std::string gone = tree.Path("gone");
  options.in_child = [&gone] {
    if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) _exit(126);
  };
  const ProcessResult result = RunProcess({kChecker, "."}, options);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("working directory has no full path"), std::string::npos)
      << result.err;
}

// A working directory deeper than one page of path is still named in full.
TEST(Checker, ChecksAWorkingDirectoryLongerThanAPage) {
  TempTree tree;
  const std::string part(200, 'd');
  std::string relative;
  for (int level = 0; level < 25; ++level) relative += (level == 0 ? "" : "/") + part;
  // Made a level at a time: the whole path is too long for one call.
  int dir = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 25 && dir >= 0; ++level) {
    ASSERT_EQ(mkdirat(dir, part.c_str(), 0755), 0);
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(dir);
    dir = next;
  }
  ASSERT_GE(dir, 0);
  const int fd = openat(dir, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  close(dir);
  ASSERT_GE(fd, 0);
  close(fd);
  ProcessOptions options;
  const std::string deep = tree.Path(relative);
  options.in_child = [&deep] {
    // Step by step: the whole path is too long for one chdir.
    if (chdir("/") != 0) _exit(126);
    std::size_t at = 1;
    while (at < deep.size()) {
      const std::size_t end = std::min(deep.find('/', at), deep.size());
      if (chdir(deep.substr(at, end - at).c_str()) != 0) _exit(126);
      at = end + 1;
    }
  };
  const ProcessResult result = RunProcess({kChecker, "."}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, ">>>" + deep + "\nleaf\t0\n**** Готово ****\n");
}

// Names long enough that the output outgrows the checker's buffer and a pipe's many times over.
void MakeManyLongNames(const TempTree& tree, int count) {
  for (int i = 0; i < count; ++i) {
    tree.MakeFile(std::to_string(i) + std::string(200, 'n'), 0);
  }
}

TEST(Checker, StopsAtTheFirstFailedWriteAndSaysWhy) {
  TempTree tree;
  MakeManyLongNames(tree, 2000);
  ProcessOptions options;
  options.in_child = [] {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(126);
  };
  const ProcessResult result = RunProcess({kChecker, tree.Root()}, options);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_NE(result.err.find("cannot write standard output (No space left on device)"),
            std::string::npos)
      << result.err;
  // The first write fails once 64 KiB of lines have gathered, a few hundred files in.
  EXPECT_EQ(result.err.find("files 2,000"), std::string::npos) << "read on after the failure";
  EXPECT_EQ(result.err.find("files 2000"), std::string::npos) << "read on after the failure";
}

// A reader that stopped reading leaves the checker blocked in a write: a stop still ends it.
TEST(Checker, AStopSignalEndsARunBlockedOnAFullPipeWithinASecond) {
  TempTree tree;
  MakeManyLongNames(tree, 2000);
  ProcessOptions options;
  options.read_out = false;
  options.signal = SIGTERM;
  options.signal_after = 500ms;
  options.time_limit = 10s;
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = RunProcess({kChecker, tree.Root()}, options);
  EXPECT_EQ(result.exit_code, 130) << result.err;
  EXPECT_NE(result.err.find("(stopped)"), std::string::npos) << result.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, options.signal_after + 1200ms);
}

// An access time far before the modification time: relatime moves such a one on any listing or
// read.
constexpr time_t kOldAccess = 1'000'000'000;

bool SetOldAccessTime(const std::string& path) {
  const timespec times[2] = {{kOldAccess, 0}, {UTIME_OMIT, UTIME_OMIT}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

time_t AccessTime(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_atim.tv_sec : -1;
}

// A checksum list found on the disc, and the source folder of a compare, are read as the checked
// files are: without moving an access time.
TEST(Checker, ChecksumListsAndTheCompareSourceKeepTheirAccessTimes) {
  TempTree tree;
  for (const char* dir : {"disc", "disc/sub", "source", "source/sub"}) {
    tree.MakeDirectory(dir);
  }
  for (const char* file : {"disc/sub/hello", "source/sub/hello"}) {
    std::ofstream(tree.Path(file)) << "hello\n";
  }
  std::ofstream(tree.Path("disc/md5sum.txt")) << "b1946ac92492d2347c6235b4d2611184  sub/hello\n";
  // The premise: a plain read moves an access time on this file system.
  ASSERT_TRUE(SetOldAccessTime(tree.Path("disc/sub/hello")));
  std::ifstream(tree.Path("disc/sub/hello")).get();
  if (AccessTime(tree.Path("disc/sub/hello")) == kOldAccess) {
    GTEST_SKIP() << "this file system keeps no access times";
  }
  const std::vector<std::string> kept = {"disc",   "disc/sub",   "disc/sub/hello", "disc/md5sum.txt",
                                         "source", "source/sub", "source/sub/hello"};
  const std::vector<std::vector<std::string>> runs = {
      {kChecker, "--sums", "auto", tree.Path("disc")},
      {kChecker, "--sums", tree.Path("disc/md5sum.txt"), tree.Path("disc")},
      {kChecker, "--compare", tree.Path("source"), tree.Path("disc")},
  };
  for (const std::vector<std::string>& argv : runs) {
    SCOPED_TRACE(argv[1] + " " + argv[2]);
    for (const std::string& path : kept) ASSERT_TRUE(SetOldAccessTime(tree.Path(path))) << path;
    const ProcessResult result = RunProcess(argv);
    EXPECT_NE(result.err.find("files 2,"), std::string::npos) << result.err;
    for (const std::string& path : kept) {
      EXPECT_EQ(AccessTime(tree.Path(path)), kOldAccess) << path << " was touched";
    }
  }
}

#ifdef QUORBIN_HAVE_FAULTFS
// A read that no signal ends (a FUSE file system that ignores interrupts, like a stuck device;
// 3 s stand for the minutes a scratched disc can take, far past the 1 s the stop may take):
// the checker ends anyway, with the stopped line last and the stop's exit status.
TEST(Checker, StopSignalsEndARunWhoseReadNeverReturnsWithinASecond) {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  testing::FaultFsMount fs;
  std::string error;
  // With threads, so that the second run is served while the first run's read still hangs.
  ASSERT_TRUE(fs.Mount(QUORBIN_FAULTFS, {"--hang-ms=3000"}, error, false)) << error;
  for (const int signal_number : {SIGINT, SIGTERM}) {
    ProcessOptions options;
    options.signal = signal_number;
    options.signal_after = 500ms;
    options.time_limit = 10s;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = RunProcess({kChecker, fs.Path("hang")}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_code, 130) << signal_number << " " << result.err;
    EXPECT_EQ(result.out, ">>>" + fs.Path("hang") + "\nhang.bin\t1048576\n**** Прервано ****\n");
    EXPECT_NE(result.err.find("(stopped)"), std::string::npos) << result.err;
    EXPECT_LT(took, options.signal_after + 1200ms) << signal_number;
  }
  EXPECT_TRUE(fs.Unmount(&error)) << error;
}

// On a terminal a person watches the log as it comes: the file's line shows while its read still
// hangs, not in one batch when the run ends.
TEST(Checker, OnATerminalEachLineShowsAsItIsWritten) {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  testing::FaultFsMount fs;
  std::string error;
  ASSERT_TRUE(fs.Mount(QUORBIN_FAULTFS, {"--hang-ms=3000"}, error, false)) << error;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(kChecker.c_str(), kChecker.c_str(), fs.Path("hang").c_str(), nullptr);
    _exit(127);
  }
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 2500ms;
  while (seen.find("hang.bin\t1048576") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) != 1) continue;
    char chunk[512];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_NE(seen.find(">>>" + fs.Path("hang")), std::string::npos) << seen;
  EXPECT_NE(seen.find("hang.bin\t1048576"), std::string::npos)
      << "the file's line did not show while its read hung: " << seen;
  kill(child, SIGINT);
  // Drained, so the checker's last lines never wait on a full terminal.
  for (;;) {
    char chunk[512];
    if (read(terminal, chunk, sizeof chunk) <= 0) break;
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_TRUE(fs.Unmount(&error)) << error;
}

// Files and failures after subdirectories: the directory's line comes again before them, and an
// open error names its file, at any depth of reading.
TEST(Checker, EveryLineBelongsToTheDirectoryLineAboveIt) {
  if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  testing::FaultFsMount fs;
  std::string error;
  ASSERT_TRUE(fs.Mount(QUORBIN_FAULTFS, {"--mixed"}, error)) << error;
  for (const char* jobs : {"1", "4"}) {
    const ProcessResult result = RunProcess({kChecker, "-j", jobs, fs.Path("mixed")});
    EXPECT_EQ(result.exit_code, 1) << jobs << " " << result.err;
    EXPECT_EQ(result.out, Expected("mixed_faults.txt", fs.Path("mixed"))) << "-j " << jobs;
    // Kilobytes of what was read: 3 + 3 + 3 bytes and bad.bin up to its bad block.
    EXPECT_NE(result.err.find("files 5, errors 3, kilobytes 64,"), std::string::npos)
        << result.err;
  }
  EXPECT_TRUE(fs.Unmount(&error)) << error;
}
#endif

}  // namespace
}  // namespace quorbin
