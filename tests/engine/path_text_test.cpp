#include "path_text.h"

#include <gtest/gtest.h>

namespace quorbin {
namespace {

struct PathCase {
  const char* path;
  const char* working_directory;
  const char* expected;
};

TEST(PathText, NormalizesAsTheDirectoryListShowsPaths) {
  const PathCase cases[] = {
      {"/", "/home", "/"},
      {"///", "/home", "/"},
      {"/media/cdrom/", "/home", "/media/cdrom"},
      {"/a/./b/../c//", "/home", "/a/c"},
      {"data", "/home/user", "/home/user/data"},
      {".", "/home/user", "/home/user"},
      {"..", "/home/user", "/home"},
      {"../../..", "/home/user", "/"},
      {"/..", "/home", "/"},
      {"./x/..", "/", "/"},
      {"дом/файлы", "/", "/дом/файлы"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(NormalizeDirectoryPath(c.path, c.working_directory), c.expected)
        << c.path << " in " << c.working_directory;
  }
}

}  // namespace
}  // namespace quorbin
