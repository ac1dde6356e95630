// Where the checker starts, found in-process: a directory named by its full path whatever form it
// was given in, and each refusal with the sentence the user sees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "checker/start_directory.h"
#include "tests/support/temp_tree.h"

namespace quorbin::checker {
namespace {

using testing::TempTree;

// Runs with the working directory in the tree and puts the old one back.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : old_(get_current_dir_name()) {
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
  }
  ~InDirectory() {
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char* old_;
};

TEST(StartDirectory, FoundOrRefusedWithTheReason) {
  TempTree tree;
  tree.MakeDirectory("disc");
  tree.MakeDirectory("disc/sub");
  tree.MakeFile("disc/file", 10);
  const std::string root = tree.Path("disc");

  struct Case {
    std::string argument;  // "@" stands for the tree's "disc"
    bool found;
    std::string text;      // the start path, or the error; "@" as above
  };
  const Case cases[] = {
      {"@", true, "@"},
      {"@/", true, "@"},
      {"@//sub/", true, "@/sub"},
      {"@/sub/..", true, "@"},
      {"@/./sub", true, "@/sub"},
      {"sub", true, "@/sub"},    // relative to the working directory, which is "@"
      {".", true, "@"},
      {"./sub/../..", true, tree.Root()},
      {"/", true, "/"},
      {"@/file", false, "'@/file' is not a directory"},
      {"file", false, "'@/file' is not a directory"},
      {"@/none", false, "cannot open directory '@/none': No such file or directory"},
      {"none/deeper", false,
       "cannot open directory '@/none/deeper': No such file or directory"},
      {"/proc", false,
       "'/proc' is on a pseudo file system (such as /proc or /sys), which holds no stored "
       "files to check"},
      {"/sys/kernel", false,
       "'/sys/kernel' is on a pseudo file system (such as /proc or /sys), which holds no "
       "stored files to check"},
  };
  const auto with_root = [&](std::string text) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
    return text;
  };
  InDirectory in(root);
  for (const Case& c : cases) {
    StartDirectory start;
    std::string error;
    const std::string argument = with_root(c.argument);
    const bool found = FindStartDirectory(argument, start, error);
    EXPECT_EQ(found, c.found) << argument << ": " << error;
    EXPECT_EQ(found ? start.path : error, with_root(c.text)) << argument;
    EXPECT_EQ(start.mount, 0u) << argument << ": only a drive's medium is held to its mount";
  }
}

}  // namespace
}  // namespace quorbin::checker
