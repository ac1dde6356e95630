// The rescue map file read back: every path exactly (names are bytes), every range with its code
// and whether it was tried; and a file that is no map of this program's is never taken for one,
// since a map is what allows a later run to write into the destination.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "checker/rescue/rescue_target.h"

namespace quorbin::rescue {
namespace {

TEST(RescueMapFile, ReadsBackWhatItWroteWhateverTheNames) {
  RescueMap map;
  map.source = "/media/disc \xff";
  map.files.push_back({"plain.bin", 100, {}});
  map.files.push_back({"dir/a\nb \"quoted\" \\ tab\there", 5000,
                       {{0, 1024, EIO, true}, {4096, 904, ENODATA, true}}});
  map.files.push_back({"not-utf8-\xc3\x28.iso", 1ull << 40, {{1ull << 39, 2048, EBADMSG, false}}});
  map.files.push_back({"\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0", 1,
                       {{0, 1, EIO, true}}});
  const std::string text = MapFileText(map);
  RescueMap back;
  ASSERT_TRUE(ParseMapFile(text, back)) << text;
  EXPECT_EQ(back.source, map.source);
  ASSERT_EQ(back.files.size(), map.files.size());
  for (std::size_t i = 0; i < map.files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.files[i].path, map.files[i].path);
    EXPECT_EQ(back.files[i].size, map.files[i].size);
    EXPECT_EQ(back.files[i].ranges, map.files[i].ranges);
  }
  // One object per line, so a line break in a name must not break its line.
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 1 + map.files.size());
}

TEST(RescueMapFile, TakesNothingElseForAMap) {
  const RescueMap empty;
  const std::string ours = MapFileText(empty);
  RescueMap parsed;
  EXPECT_TRUE(ParseMapFile(ours, parsed));
  for (const std::string& text : {
           std::string(),
           std::string("{}\n"),
           std::string("{\"event\":\"rescue-map\",\"program\":\"another-tool\",\"source_hex\":\"\"}\n"),
           std::string("not json at all\n"),
           ours + "{\"path\":\"x\",\"size\":1,\"ranges\":[]}\n",  // no path_hex
           ours + "{\"path_hex\":\"7g\",\"size\":1,\"ranges\":[]}\n",  // not hex
           ours + "{\"path_hex\":\"78\",\"size\":1}\n",  // no ranges
           ours + "{\"path_hex\":\"78\",\"size\":1,\"ranges\":[{\"offset\":0,\"length\":1,"
                  "\"code\":5,\"tried\":maybe}]}\n",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseMapFile(text, parsed));
  }
}

}  // namespace
}  // namespace quorbin::rescue
