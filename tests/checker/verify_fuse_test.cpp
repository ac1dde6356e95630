// The verification modes against real kernel errors from faultfs: where a read failed, and what
// an unreadable file does to a list check and to a manifest.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuse/faultfs_mount.h"
#include "tests/checker/run_process.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using namespace std::chrono_literals;
using testing::FaultFsMount;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

const std::string kChecker = QUORBIN_CHECKER;

class VerifyFuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse does not exist";
  }
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(fs_.Unmount(&error)) << error;
  }
  void MountWith(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS, options, error)) << error;
  }
  FaultFsMount fs_;
};

struct OffsetCase {
  int bad_at;
  int block_offset;  // where the failed 32,768-byte block starts
};

// bad.bin is 200,000 bytes; EIO from byte bad_at on.
TEST_F(VerifyFuseTest, AReadErrorCarriesTheOffsetOfTheFailedBlock) {
  for (const OffsetCase c : {OffsetCase{0, 0}, OffsetCase{40000, 32768}, OffsetCase{65536, 65536},
                             OffsetCase{199000, 196608}}) {
    SCOPED_TRACE(c.bad_at);
    ASSERT_NO_FATAL_FAILURE(MountWith({"--bad-size=200000", "--bad-at=" + std::to_string(c.bad_at)}));
    const std::string dir = fs_.Path("read_error");
    const std::string offset = std::to_string(c.block_offset);

    ProcessResult result = RunProcess({kChecker, "--json", dir});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("{\"event\":\"error\",\"kind\":\"read\",\"path\":\"bad.bin\",\"errno\":5,"
                              "\"errno_name\":\"EIO\",\"message\":\"Input/output error\",\"offset\":" +
                              offset + "}\n"),
              std::string::npos)
        << result.out;

    TempTree elsewhere;
    const std::string manifest = elsewhere.Path("m.sha");
    result = RunProcess({kChecker, "--write-sums", manifest, dir});
    EXPECT_EQ(result.exit_code, 1) << "an unreadable file fails the manifest's run";
    EXPECT_NE(result.out.find("bad.bin\t200000\nRead error, code=5\nRead error, offset=" + offset +
                              "\n"),
              std::string::npos)
        << result.out;
    // A manifest without the file that could not be read would look whole: none is written,
    // and nothing is left beside where it would have been.
    EXPECT_NE(result.err.find("no manifest written to '" + manifest + "'"), std::string::npos)
        << result.err;
    EXPECT_EQ(RunProcess({"/bin/ls", "-A", elsewhere.Root()}).out, "");

    std::string error;
    ASSERT_TRUE(fs_.Unmount(&error)) << error;
  }
}

// A large file read through the page cache, where the kernel is asked to fetch it ahead of the
// reads: the fetch meets the bad sector first and fails; the read of that block must still fail,
// at that block, in every run (plain, one reader, several) and in the digest's run, and no
// digest is given for the file.
TEST_F(VerifyFuseTest, AFailureTheFetchAheadMetFirstStillFailsTheReadOfItsBlock) {
  constexpr int kSize = 8 << 20;
  for (const OffsetCase c : {OffsetCase{0, 0}, OffsetCase{(6 << 20) + 1000, 6 << 20},
                             OffsetCase{kSize - 600, kSize - 32768}}) {
    SCOPED_TRACE(c.bad_at);
    ASSERT_NO_FATAL_FAILURE(MountWith({"--bad-size=" + std::to_string(kSize),
                                       "--bad-at=" + std::to_string(c.bad_at), "--bad-cached"}));
    const std::string dir = fs_.Path("read_error");
    for (const char* jobs : {"1", "2", "0"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs);
      std::vector<std::string> command = {kChecker, "--json", "--hash", "sha256", dir};
      if (std::string(jobs) != "0") command.insert(command.begin() + 1, {"-j", jobs});
      const ProcessResult result = RunProcess(command);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.out.find("{\"event\":\"file\",\"path\":\"bad.bin\",\"size\":" +
                                std::to_string(kSize) + "}\n{\"event\":\"error\",\"kind\":\"read\","
                                "\"path\":\"bad.bin\",\"errno\":5,\"errno_name\":\"EIO\","
                                "\"message\":\"Input/output error\",\"offset\":" +
                                std::to_string(c.block_offset) + "}\n"),
                std::string::npos)
          << result.out;
    }
    std::string error;
    ASSERT_TRUE(fs_.Unmount(&error)) << error;
  }
}

// A large file, hashed block by block as it is read, read through the kernel (and its
// fetch-ahead): whole, it verifies at every depth; with a bad stretch in its middle, its reading
// fails at the block that holds the stretch, it gets no digest (so it is unreadable, never a
// mismatch), and the small file beside it still verifies.
TEST_F(VerifyFuseTest, ABadStretchInTheMiddleOfALargeFileLeavesItWithoutADigestAtEveryDepth) {
  constexpr long kSize = (5 << 20) + 12345;
  constexpr long kBadBlock = 2 << 20;  // the stretch lies inside the block from here
  const std::string size = "--ranged-size=" + std::to_string(kSize);
  TempTree elsewhere;
  const std::string list = elsewhere.Path("list");
  // Its true digest, from a mount where the only bad stretch lies past its end.
  ASSERT_NO_FATAL_FAILURE(MountWith({size, "--ranges=99999999-100000000"}));
  const ProcessResult real = RunProcess(
      {"/bin/sh", "-c", "cd '" + fs_.Path("ranged") + "' && sha256sum ranged.bin fine.bin > '" + list + "'"});
  ASSERT_EQ(real.exit_code, 0) << real.err;
  const std::vector<std::string> depths[] = {{"-j", "1"}, {"-j", "2"}, {"-j", "4"}, {}};
  for (const auto& depth : depths) {
    SCOPED_TRACE(depth.empty() ? "automatic depth" : "-j " + depth[1]);
    std::vector<std::string> command = {kChecker, "--sums", list, fs_.Path("ranged")};
    command.insert(command.begin() + 1, depth.begin(), depth.end());
    const ProcessResult result = RunProcess(command);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.err.find("; verified 2 of 2 listed files\n"), std::string::npos) << result.err;
  }
  std::string error;
  ASSERT_TRUE(fs_.Unmount(&error)) << error;

  ASSERT_NO_FATAL_FAILURE(MountWith({size, "--ranges=" + std::to_string(kBadBlock + 1000) + "-" +
                                               std::to_string(kBadBlock + 1100)}));
  for (const auto& depth : depths) {
    SCOPED_TRACE(depth.empty() ? "automatic depth" : "-j " + depth[1]);
    std::vector<std::string> command = {kChecker, "--json", "--sums", list, fs_.Path("ranged")};
    command.insert(command.begin() + 1, depth.begin(), depth.end());
    const ProcessResult result = RunProcess(command);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.out.find("{\"event\":\"file\",\"path\":\"ranged.bin\",\"size\":" +
                              std::to_string(kSize) + "}\n{\"event\":\"error\",\"kind\":\"read\","
                              "\"path\":\"ranged.bin\",\"errno\":5,\"errno_name\":\"EIO\","
                              "\"message\":\"Input/output error\",\"offset\":" +
                              std::to_string(kBadBlock) + "}\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("{\"event\":\"not-verified\",\"path\":\"ranged.bin\","
                              "\"reason\":\"read-error\"}\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("{\"event\":\"mismatch\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"verified\":1,\"mismatched\":0,"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"unreadable\":1,"), std::string::npos) << result.out;
  }
}

// A listed file that could not be read whole is not verified: the summary counts it so.
TEST_F(VerifyFuseTest, AListedFileThatCannotBeReadIsCountedUnreadable) {
  ASSERT_NO_FATAL_FAILURE(MountWith({"--bad-size=200000", "--bad-at=40000"}));
  TempTree elsewhere;
  {
    std::ofstream list(elsewhere.Path("list"));
    list << std::string(64, 'a') << "  bad.bin\n";
  }
  const ProcessResult result =
      RunProcess({kChecker, "--sums", elsewhere.Path("list"), fs_.Path("read_error")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("errors 1, kilobytes"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("; verified 0 of 1 listed files, 1 unreadable\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("mismatch"), std::string::npos) << result.out;
}

// A listed file that cannot be opened is an open error, not also a missing file.
TEST_F(VerifyFuseTest, AListedFileThatCannotBeOpenedIsOneError) {
  ASSERT_NO_FATAL_FAILURE(MountWith({}));
  TempTree elsewhere;
  {
    std::ofstream list(elsewhere.Path("list"));
    list << std::string(64, 'a') << "  denied.bin\n";
  }
  const ProcessResult result =
      RunProcess({kChecker, "--sums", elsewhere.Path("list"), fs_.Path("open_refused")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Open error, code=13\tdenied.bin\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Missing"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("mismatch"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("errors 1,"), std::string::npos) << result.err;
}

// Directories that cannot be listed: an error object with the directory's own path.
TEST_F(VerifyFuseTest, ListingFailuresAreErrorObjectsWithTheDirectorysPath) {
  ASSERT_NO_FATAL_FAILURE(MountWith({}));
  const ProcessResult result = RunProcess({kChecker, "--json", fs_.Root()});
  EXPECT_EQ(result.exit_code, 1);
  for (const char* expected :
       {"{\"event\":\"directory\",\"path\":\"unlistable\"}\n"
        "{\"event\":\"error\",\"kind\":\"list\",\"path\":\"unlistable\",\"errno\":13,"
        "\"errno_name\":\"EACCES\",\"message\":\"Permission denied\"}\n",
        "{\"event\":\"directory\",\"path\":\"list_fails\"}\n"
        "{\"event\":\"error\",\"kind\":\"list\",\"path\":\"list_fails\",\"errno\":5,",
        "{\"event\":\"file\",\"path\":\"part_listed/second.bin\",\"size\":20}\n"
        "{\"event\":\"error\",\"kind\":\"list\",\"path\":\"part_listed\",\"errno\":5,",
        "{\"event\":\"error\",\"kind\":\"open\",\"path\":\"open_refused/denied.bin\",\"errno\":13,"}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
}

// A read that no signal ends, in a verifying run: the stop still ends it within a second, with a
// stopped summary object last, and no manifest (whole or partial) is left.
TEST_F(VerifyFuseTest, AStopDuringAHeldReadEndsWithAStoppedSummaryAndNoManifest) {
  std::string error;
  ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS, {"--hang-ms=3000"}, error, false)) << error;
  TempTree elsewhere;
  const std::string manifest = elsewhere.Path("m.sha");
  ProcessOptions options;
  options.signal = SIGINT;
  options.signal_after = 500ms;
  options.time_limit = 10s;
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = RunProcess(
      {kChecker, "--json", "--write-sums", manifest, fs_.Path("hang")}, options);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exit_code, 130) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find("{\"event\":\"summary\"")),
            "{\"event\":\"directory\",\"path\":\"\"}\n");
  EXPECT_NE(result.out.find("{\"event\":\"summary\",\"files\":0,\"errors\":0,\"bytes\":0,"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 20), "\"result\":\"stopped\"}\n") << result.out;
  EXPECT_LT(took, options.signal_after + 1200ms);
  EXPECT_EQ(access(manifest.c_str(), F_OK), -1);
  EXPECT_EQ(access((manifest + ".partial").c_str(), F_OK), -1);
}

// The source side of a compare on a medium that fails: data that ends before its size and
// directories that cannot be listed are errors, as they are on the checked side.
TEST_F(VerifyFuseTest, TheSourcesReadAndListingFailuresAreErrors) {
  ASSERT_NO_FATAL_FAILURE(MountWith({"--cut-size=1000000", "--cut-at=500000"}));
  TempTree disc;
  {
    // faultfs's bytes, but for one past where the source's data ends.
    std::string bytes(1000000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    bytes[500000] ^= 0x55;
    std::ofstream file(disc.Path("cut.bin"), std::ios::binary);
    file << bytes;
  }
  ProcessResult result = RunProcess({kChecker, "--compare", fs_.Path("cut"), disc.Root()});
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("cut.bin\t1000000\nSource read error, code=61, offset=500000: cut.bin\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("errors 1,"), std::string::npos) << result.err;

  TempTree empty;
  result = RunProcess({kChecker, "--compare", fs_.Root(), empty.Root()});
  EXPECT_EQ(result.exit_code, 1);
  for (const char* line : {"Source list error, code=13: unlistable\n",
                           "Source list error, code=5: list_fails\n",
                           "Source list error, code=5: part_listed\n",
                           "Only in source: part_listed/first.bin\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
  }
}

// The list itself on a medium that fails: a read that fails is a list that cannot be used, and a
// read that hangs is stopped like every other read, within a second, with the stopped line.
TEST_F(VerifyFuseTest, AListThatFailsOrHangsIsAFailureOrAStopLikeAnyRead) {
  ASSERT_NO_FATAL_FAILURE(MountWith({"--bad-size=200000", "--bad-at=0"}));
  TempTree disc;
  disc.MakeFile("a", 10);
  ProcessResult result = RunProcess({kChecker, "--sums", fs_.Path("read_error/bad.bin"), disc.Root()});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("cannot read checksum list '" + fs_.Path("read_error/bad.bin") +
                            "' after line 0: Input/output error"),
            std::string::npos)
      << result.err;
  std::string error;
  ASSERT_TRUE(fs_.Unmount(&error)) << error;

  ASSERT_TRUE(fs_.Mount(QUORBIN_FAULTFS, {"--hang-ms=3000"}, error, false)) << error;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "log");
    ProcessOptions options;
    options.signal = SIGINT;
    options.signal_after = 500ms;
    options.time_limit = 10s;
    std::vector<std::string> command{kChecker, "--sums", fs_.Path("hang/hang.bin"), disc.Root()};
    if (json) command.insert(command.begin() + 1, "--json");
    const auto started = std::chrono::steady_clock::now();
    result = RunProcess(command, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_code, 130) << result.err;
    if (json) {
      EXPECT_EQ(result.out.rfind("{\"event\":\"summary\",\"files\":0,\"errors\":0,\"bytes\":0,", 0),
                0u)
          << result.out;
      EXPECT_NE(result.out.find("\"result\":\"stopped\"}\n"), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.out, "**** Прервано ****\n");
    }
    EXPECT_NE(result.err.find("(stopped)"), std::string::npos) << result.err;
    EXPECT_LT(took, options.signal_after + 1200ms);
  }
}

}  // namespace
}  // namespace quorbin
