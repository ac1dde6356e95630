// The whole run's progress as a person and a script see it: a line rewritten in place on a
// terminal, nothing when standard error is no terminal, and JSON objects with --json --progress.
// A slow file (faultfs, each read taking its time) keeps the run going long enough to be seen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tests/fuse/faultfs_mount.h"
#include "tests/checker/run_process.h"

namespace quorbin {
namespace {

using namespace std::chrono_literals;

const std::string kChecker = QUORBIN_CHECKER;
constexpr std::uint64_t kSlowSize = 3u << 20;  // 96 reads of 32 KiB, 25 ms each: about 2.4 s

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    std::string error;
    ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS,
                          {"--slow-ms=25", "--slow-size=" + std::to_string(kSlowSize)}, error))
        << error;
  }
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(fs_.Unmount(&error)) << error;
  }
  testing::FaultFsMount fs_;
};

// On a terminal: bytes of the total, the share, the speed and the time left, rewritten in place;
// the last state stays above the summary, which gives the average speed.
TEST_F(ProgressTest, ATerminalSeesTheShareTheSpeedAndTheTimeLeft) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Reading ahead, the walk has found the one file before it is read: the total is final.
    execl(kChecker.c_str(), kChecker.c_str(), "-j", "2", fs_.Path("slow").c_str(), nullptr);
    _exit(127);
  }
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) == 1) {
      char chunk[512];
      const ssize_t got = read(terminal, chunk, sizeof chunk);
      if (got <= 0) break;  // the checker has ended
      seen.append(chunk, static_cast<std::size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;

  // A state in the middle: part of the total read, a speed, and the time that is left.
  const std::regex middle(
      "\r\x1b\\[K([0-9]+) of 3145728 bytes +([0-9]+)%  [0-9]+\\.[0-9] MB/s  0:00:0[0-9] left  "
      "files 0  errors 0  00:0[0-9]");
  bool middle_seen = false;
  for (std::sregex_iterator at(seen.begin(), seen.end(), middle), end; at != end; ++at) {
    const std::uint64_t read = std::stoull((*at)[1]);
    const int percent = std::stoi((*at)[2]);
    if (read > 0 && read < kSlowSize && percent == static_cast<int>(read * 100 / kSlowSize)) {
      middle_seen = true;
    }
  }
  EXPECT_TRUE(middle_seen) << seen;
  // The last state, kept on its own line above the summary.
  EXPECT_NE(seen.find("3145728 of 3145728 bytes  100%"), std::string::npos) << seen;
  EXPECT_TRUE(std::regex_search(seen, std::regex("files 1  errors 0  00:0[0-9]\r?\n")) ) << seen;
  EXPECT_TRUE(std::regex_search(
      seen, std::regex("files 1, errors 0, kilobytes 3072, elapsed [0-9:.]+, [0-9]+\\.[0-9] MB/s")))
      << seen;
}

// Without a terminal nothing is shown unless asked for; --no-progress silences a terminal too
// (here: --progress then --no-progress, the last one counts).
TEST_F(ProgressTest, NoLineWithoutATerminalUnlessAskedFor) {
  struct Case {
    std::vector<std::string> options;
    bool line;
  };
  const Case cases[] = {{{}, false}, {{"--progress"}, true}, {{"--progress", "--no-progress"}, false}};
  for (const Case& c : cases) {
    std::vector<std::string> argv{kChecker, "-j", "2"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(fs_.Path("slow"));
    const testing::ProcessResult result = testing::RunProcess(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find(" of 3145728 bytes") != std::string::npos, c.line)
        << ::testing::PrintToString(c.options) << result.err;
    EXPECT_EQ(result.out, ">>>" + fs_.Path("slow") + "\nslow.bin\t3145728\n**** Готово ****\n");
  }
}

// --json --progress: progress objects at most once a second, in order, with bytes that never go
// back, measured against the whole total; the summary still closes the output.
TEST_F(ProgressTest, JsonGivesProgressObjectsInOrder) {
  const testing::ProcessResult result =
      testing::RunProcess({kChecker, "-j", "2", "--json", "--progress", fs_.Path("slow")});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::regex object(
      "\\{\"event\":\"progress\",\"bytes\":([0-9]+),\"total\":([0-9]+),\"total_final\":(true|false),"
      "\"files\":([0-9]+),\"errors\":([0-9]+),\"elapsed_seconds\":([0-9.]+)\\}\n");
  std::vector<std::uint64_t> bytes;
  std::vector<double> seconds;
  for (std::sregex_iterator at(result.out.begin(), result.out.end(), object), end; at != end;
       ++at) {
    bytes.push_back(std::stoull((*at)[1]));
    seconds.push_back(std::stod((*at)[6]));
    EXPECT_EQ((*at)[2], "3145728");
    EXPECT_EQ((*at)[3], "true");
    EXPECT_EQ((*at)[5], "0");
  }
  ASSERT_GE(bytes.size(), 2u) << result.out;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    EXPECT_GE(bytes[i], bytes[i - 1]) << result.out;
    EXPECT_GE(seconds[i] - seconds[i - 1], 0.99) << result.out;
  }
  EXPECT_LT(bytes.front(), kSlowSize) << result.out;
  EXPECT_NE(result.out.rfind("{\"event\":\"summary\""), std::string::npos) << result.out;
  EXPECT_GT(result.out.rfind("{\"event\":\"summary\""), result.out.rfind("\"event\":\"progress\""));
}

}  // namespace
}  // namespace quorbin
