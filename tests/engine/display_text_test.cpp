#include "engine/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorbin {
namespace {

struct DisplayCase {
  std::string bytes;
  std::string shown;
};

TEST(DisplayText, KeepsTextAndEscapesWhatWouldBreakALine) {
  const DisplayCase cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"Проверка диска", "Проверка диска"},
      {"emoji \xF0\x9F\x92\xBF disc", "emoji \xF0\x9F\x92\xBF disc"},
      {"back\\slash", "back\\\\slash"},
      {"\\", "\\\\"},
      {std::string("line\nbreak"), "line\\x0Abreak"},
      {std::string("tab\there"), "tab\\x09here"},
      {std::string("cr\r"), "cr\\x0D"},
      {std::string("del\x7F"), "del\\x7F"},
      {std::string("latin1 \xE9t\xE9"), "latin1 \\xE9t\\xE9"},          // not UTF-8
      {std::string("cut \xD0"), "cut \\xD0"},                           // sequence cut short
      {std::string("overlong \xC0\xAF"), "overlong \\xC0\\xAF"},        // overlong "/"
      {std::string("surrogate \xED\xA0\x80"), "surrogate \\xED\\xA0\\x80"},
      {std::string("c1 \xC2\x85"), "c1 \\xC2\\x85"},                    // NEL, a C1 control
      {std::string("too high \xF4\x90\x80\x80"), "too high \\xF4\\x90\\x80\\x80"},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.shown;
  }
}

// Names that differ must be shown differently, or the log could not tell which file it means.
TEST(DisplayText, NamesThatLookAlikeWhenEscapedStayApart) {
  const std::pair<std::string, std::string> look_alikes[] = {
      {"a\nb", "a\\x0Ab"},        // a line break, and a name that spells its escape
      {"\xE9", "\\xE9"},          // a byte that is not UTF-8, and its escape spelled out
      {"a\\x0Ab", "a\\\\x0Ab"},  // one backslash, and two
  };
  for (const auto& [first, second] : look_alikes) {
    EXPECT_NE(DisplayText(first), DisplayText(second)) << DisplayText(first);
  }
}

}  // namespace
}  // namespace quorbin
