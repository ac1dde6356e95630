/*
 * Tests NormalizeDirectoryPath against a given working directory, and CurrentDirectory both when
 * the working directory has been removed and when its path is longer than a page.
 * WorkingDirectoryChange keeps a descriptor of the starting directory so that each test can return
 * to it with fchdir.
 */
#include "engine/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

struct PathCase {
  const char* path;
  const char* working_directory;
  const char* expected;
};

TEST(PathText, NormalizesAsTheDirectoryListShowsPaths) {
  // Relative paths are joined to the working directory, and "." and ".." are resolved. ".." at the
  // root stays there, so "../../.." from /home/user gives "/".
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

// Moves the test into a directory for its lifetime and back out again afterwards.
class WorkingDirectoryChange {
 public:
  // The descriptor is opened before any Into, so it refers to the directory the test started in.
  // If the open fails, Into refuses every change.
  WorkingDirectoryChange() : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingDirectoryChange() {
    if (back_ >= 0 && fchdir(back_) == 0) close(back_);
  }
  bool Into(const std::string& path) { return back_ >= 0 && chdir(path.c_str()) == 0; }

 private:
  int back_;
};

TEST(CurrentDirectory, NeverGivesAnotherDirectoryInPlaceOfARemovedOne) {
  testing::TempTree tree;
  tree.MakeDirectory("gone");
  WorkingDirectoryChange cwd;
  ASSERT_TRUE(cwd.Into(tree.Path("gone")));
  ASSERT_EQ(rmdir(tree.Path("gone").c_str()), 0);
  // errno is cleared so that the ENOENT check below sees only what CurrentDirectory set.
  errno = 0;
  const std::optional<std::string> found = CurrentDirectory();
  // The message is built only when the expectation fails, which is exactly when a value is present
  // to dereference.
  EXPECT_FALSE(found.has_value()) << *found;
  EXPECT_EQ(errno, ENOENT);
}

TEST(CurrentDirectory, GivesAPathLongerThanOnePageWhole) {
  testing::TempTree tree;
  const std::string part(200, 'd');
  std::string expected = tree.Root();
  WorkingDirectoryChange cwd;
  ASSERT_TRUE(cwd.Into(tree.Root()));
  // Each level adds 201 bytes, a slash and 200 characters, so 25 levels add 5,025 bytes to the
  // root path. Each mkdir and Into uses a short relative name, so no single call is handed the
  // long path.
  for (int level = 0; level < 25; ++level) {  // 5,000 bytes and more
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_TRUE(cwd.Into(part));
    expected += "/" + part;
  }
  const std::optional<std::string> found = CurrentDirectory();
  ASSERT_TRUE(found.has_value()) << std::strerror(errno);
  EXPECT_EQ(*found, expected);
}

}  // namespace
}  // namespace quorbin
