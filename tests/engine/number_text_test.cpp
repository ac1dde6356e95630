/*
 * Tests the engine's number formatting: thousands grouping with a caller-given separator, signed
 * decimal text, the separator of the current numeric locale, and elapsed time as minutes and
 * seconds. Each table row is checked separately, and the value streamed after each expectation
 * names the failing row.
 */
#include "engine/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

namespace quorbin {
namespace {

struct ThousandsCase {
  std::uint64_t value;
  const char* separator;
  const char* expected;
};

TEST(NumberText, ThousandsGroupsOfThreeWithTheGivenSeparator) {
  const ThousandsCase cases[] = {
      {0, ",", "0"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {32768, ",", "32,768"},
      {1234567, " ", "1 234 567"},
      {1234567, "", "1234567"},
      {100000, "\u00A0", "100\u00A0000"},  // a separator of more than one byte
      {5ull << 30, ",", "5,368,709,120"},    // past 2^32: no wrap
      {std::numeric_limits<std::uint64_t>::max(), ".", "18.446.744.073.709.551.615"},
  };
  for (const ThousandsCase& c : cases) {
    EXPECT_EQ(ThousandsText(c.value, c.separator), c.expected) << c.value;
  }
}

TEST(NumberText, DecimalHasNoSeparator) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(123456), "123456");
  EXPECT_EQ(DecimalText(-5), "-5");
  // The most negative int64 has no positive counterpart in the same type, so this row checks that
  // the sign and all nineteen digits still come out.
  EXPECT_EQ(DecimalText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumberText, CLocaleHasNoThousandsSeparator) {
  // This sets the numeric locale for the whole process, so later tests in the same binary run
  // under "C" too.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(LocaleThousandsSeparator(), "");
}

struct ElapsedCase {
  std::int64_t ms;
  const char* separator;
  const char* expected;
};

TEST(NumberText, ElapsedShowsMinutesPastTheHourAndWholeSeconds) {
  // Minutes are never wrapped into hours and seconds are truncated: 3,723,000 ms is 3,723 s, which
  // gives 62 minutes and 3 seconds, "62:03". A negative time shows as "00:00", and minutes keep at
  // least two digits.
  const ElapsedCase cases[] = {
      {0, ":", "00:00"},
      {999, ":", "00:00"},
      {1000, ":", "00:01"},
      {59'999, ":", "00:59"},
      {60'000, ":", "01:00"},
      {599'999, ":", "09:59"},
      {600'000, ":", "10:00"},
      {3'599'999, ":", "59:59"},
      {3'600'000, ":", "60:00"},
      {(1 * 3600 + 2 * 60 + 3) * 1000, ":", "62:03"},  // a Blu-ray's hour is kept
      {5'999'999, ":", "99:59"},
      {6'000'000, ":", "100:00"},
      {25LL * 3'600'000 + 61'000, ":", "1501:01"},  // a whole day too
      {-5000, ":", "00:00"},
      {83'000, ".", "01.23"},
      {3'723'000, ".", "62.03"},
  };
  for (const ElapsedCase& c : cases) {
    EXPECT_EQ(ElapsedText(c.ms, c.separator), c.expected) << c.ms;
  }
}

}  // namespace
}  // namespace quorbin
