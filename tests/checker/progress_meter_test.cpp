// The checker's progress figures: the moving speed, the time left, and the line that shows them.
#include "checker/progress_meter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "checker/stream_surface.h"

#include <string>
#include <vector>

namespace quorbin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressMeter, SpeedFollowsTheLastSecondsAndTimeLeftTheTotal) {
  ProgressMeter meter;
  EXPECT_FALSE(meter.BytesPerSecond());
  meter.Sample(milliseconds(0), 0);
  meter.Sample(milliseconds(100), 1'000'000);
  EXPECT_FALSE(meter.BytesPerSecond()) << "a tenth of a second says too little";
  // Ten seconds at 10 MB/s, then five at 2 MB/s: the speed is the recent one.
  std::uint64_t bytes = 1'000'000;
  for (int at = 250; at <= 10'000; at += 250) meter.Sample(milliseconds(at), bytes += 2'500'000);
  ASSERT_TRUE(meter.BytesPerSecond());
  EXPECT_NEAR(*meter.BytesPerSecond(), 10e6, 0.2e6);
  for (int at = 10'250; at <= 15'250; at += 250) meter.Sample(milliseconds(at), bytes += 500'000);
  ASSERT_TRUE(meter.BytesPerSecond());
  EXPECT_NEAR(*meter.BytesPerSecond(), 2e6, 0.2e6);

  const RunTotal final_total{bytes + 20'000'000, true};
  const auto left = meter.TimeLeft(bytes, final_total, false);
  ASSERT_TRUE(left);
  EXPECT_NEAR(static_cast<double>(left->count()), 10.0, 1.0);
  EXPECT_TRUE(meter.TimeLeft(bytes, {bytes + 1, false}, true)) << "an estimate gives a time";
  EXPECT_FALSE(meter.TimeLeft(bytes, {bytes + 1, false}, false)) << "a growing sum gives none";

  // Held: nothing more is read, so the speed falls to nothing and no time is promised.
  for (int at = 15'500; at <= 21'000; at += 250) meter.Sample(milliseconds(at), bytes);
  ASSERT_TRUE(meter.BytesPerSecond());
  EXPECT_EQ(*meter.BytesPerSecond(), 0.0);
  EXPECT_FALSE(meter.TimeLeft(bytes, final_total, false));
}

TEST(ProgressMeter, TheLineSaysHowMuchOfWhatIsKnown) {
  struct Case {
    const char* what;
    ProgressFigures figures;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a final total",
       {1'234'567, {4'700'000, true}, false, 31, 2, 1'500'000.0, seconds(3723), milliseconds(4'000)},
       "1,234,567 of 4,700,000 bytes   26%  1.5 MB/s  1:02:03 left  files 31  errors 2  00:04"},
      {"the file system's used space, before the walk has found every file",
       {500, {2'000, false}, true, 1, 0, 1'000.0, seconds(2), milliseconds(1'000)},
       "500 of ~2,000 bytes   25%  0.0 MB/s  0:00:02 left  files 1  errors 0  00:01"},
      {"a sum still growing: no share and no time",
       {1'000, {5'000, false}, false, 3, 0, std::nullopt, std::nullopt, milliseconds(62 * 60'000)},
       "1,000 of 5,000+ bytes  -- MB/s  files 3  errors 0  62:00"},
      {"an empty run is whole",
       {0, {0, true}, false, 0, 0, std::nullopt, std::nullopt, milliseconds(0)},
       "0 of 0 bytes  100%  -- MB/s  files 0  errors 0  00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(c.figures, ","), c.expected) << c.what;
  }
}

// The checker's readouts are not stored per file: the progress line and a summary written while
// the worker is stuck read them from the run's counts, the files and kilobytes with the thousands
// separator and the errors without, as the window shows them; before a run, or with no counts to
// read, "0".
TEST(StreamSurfaceReadouts, AreTheRunsCountsFormattedAsTheWindowShowsThem) {
  struct Case {
    const char* what;
    bool connected;
    std::uint64_t files, errors, kilobytes;
    const char* separator;
    ReadoutTexts expected;
  };
  const Case cases[] = {
      {"no counts to read", false, 5, 6, 7, ",", {"0", "0", "0"}},
      {"small", true, 7, 5, 264, ",", {"7", "5", "264"}},
      {"thousands", true, 1'234'567, 12'345, 2'397'764, ",",
       {"1,234,567", "12345", "2,397,764"}},
      {"a locale's separator", true, 100'000, 1'000, 1'000, "\u00A0",
       {"100\u00A0000", "1000", "1\u00A0000"}},
  };
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  for (const Case& c : cases) {
    StreamSurface surface(null);
    RunProgress progress;
    progress.Begin(0, false);
    progress.Counted(c.files, c.errors, c.kilobytes);
    if (c.connected) surface.CountsFrom(progress, c.separator);
    // What the engine would say of them per file changes nothing here.
    surface.SetFilesText("99");
    surface.SetErrorsText("99");
    surface.SetKilobytesText("99");
    const ReadoutTexts texts = surface.Readouts();
    EXPECT_EQ(texts.files, c.expected.files) << c.what;
    EXPECT_EQ(texts.errors, c.expected.errors) << c.what;
    EXPECT_EQ(texts.kilobytes, c.expected.kilobytes) << c.what;
  }
  close(null);
}

}  // namespace
}  // namespace quorbin
