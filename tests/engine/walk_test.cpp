// The directory walk against real temporary trees.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/posix_files.h"
#include "tests/support/scan_fixture.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using testing::ScanFixture;
using testing::TempTree;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kDone = "**** Готово ****";

// The lines a run must write, from a listing made independently of the engine (directory
// iteration yields entries in the order the system lists them). For trees of plain files and
// directories only. A file listed after a subdirectory gets its directory's line again first.
void ExpectedLines(const fs::path& directory, const std::string& shown, Lines& out) {
  out.push_back(">>>" + shown);
  bool returned = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      ExpectedLines(entry.path(), shown == "/" ? "/" + name : shown + "/" + name, out);
      returned = true;
    } else {
      if (returned) out.push_back(">>>" + shown);
      returned = false;
      out.push_back(name + "\t" + std::to_string(entry.file_size()));
    }
  }
}

TEST(Walk, DepthFirstInListingOrderWithFilesAndDirectoriesInterleaved) {
  TempTree tree;
  tree.MakeFile("top1", 10);
  tree.MakeDirectory("a");
  tree.MakeFile("a/inner", 20);
  tree.MakeDirectory("a/b");
  tree.MakeFile("a/b/deep", 30);
  tree.MakeDirectory("a/b/c");
  tree.MakeFile("a/after", 40);
  tree.MakeDirectory("empty");
  tree.MakeFile("top2", 50);
  tree.MakeDirectory("z");
  for (int i = 0; i < 30; ++i) tree.MakeFile("z/f" + std::to_string(i), i);

  Lines expected;
  ExpectedLines(tree.Root(), tree.Root(), expected);
  expected.push_back(kDone);
  ScanFixture scan(tree.Root(), "");
  EXPECT_EQ(scan.Run(), expected);
  EXPECT_EQ(scan.session.counters.FileCount, 35u);
  EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
}

TEST(Walk, PathFormsForAStartWithAndWithoutTrailingSlash) {
  TempTree tree;
  tree.MakeDirectory("sub");
  tree.MakeFile("sub/file", 1);

  ScanFixture plain(tree.Root());
  EXPECT_EQ(plain.Run(), (Lines{">>>" + tree.Root(), ">>>" + tree.Root() + "/sub", "file\t1", kDone}));

  // A start that ends in "/" (as the root does) keeps it in its own line and gets no second "/"
  // before its entries.
  ScanFixture slashed(tree.Root() + "/");
  EXPECT_EQ(slashed.Run(),
            (Lines{">>>" + tree.Root() + "/", ">>>" + tree.Root() + "/sub", "file\t1", kDone}));
}

TEST(Walk, TheRootIsShownAsASingleSlash) {
  ScanFixture scan("/");
  // Stopped before the first entry: only the start's own line.
  EXPECT_EQ(scan.Run([](TWork& work) { work.Terminate(); }),
            (Lines{">>>/", "**** Прервано ****"}));
}

TEST(Walk, EmptyDirectoryAndDirectoriesOnlyLeaveTheReadoutsAlone) {
  TempTree tree;
  tree.MakeDirectory("a");
  tree.MakeDirectory("a/b");
  ScanFixture scan(tree.Root());
  const Lines lines = scan.Run();
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), kDone);
  for (const std::string& event : scan.surface.Events()) {
    EXPECT_TRUE(event.rfind("files", 0) != 0 && event.rfind("errors", 0) != 0 &&
                event.rfind("kilobytes", 0) != 0)
        << event;
  }
}

TEST(Walk, AMissingStartDirectoryIsAListError) {
  TempTree tree;
  const std::string missing = tree.Path("gone");
  ScanFixture scan(missing);
  EXPECT_EQ(scan.Run(), (Lines{">>>" + missing, "List error, code=2", kDone}));
  EXPECT_EQ(scan.session.counters.ErrorCount, 1u);
  EXPECT_EQ(scan.surface.ErrorsText(), "1");
}

TEST(Walk, APseudoFileSystemIsNeverListed) {
  ScanFixture scan("/proc");
  EXPECT_EQ(scan.Run(), (Lines{">>>/proc", "List error, code=95", kDone}));
}

// Entries that hold no data of their own on the disc, or lead out of the tree.
TEST(Walk, SpecialEntriesAndLinks) {
  TempTree tree;
  tree.MakeFile("target", 2000);
  tree.MakeDirectory("dir");
  tree.MakeFile("dir/inside", 5);
  tree.MakeSymlink("target", "link-to-file");
  tree.MakeSymlink("dir", "link-to-dir");
  tree.MakeSymlink("nowhere", "dangling");
  tree.MakeSymlink("/etc/hostname", "link-elsewhere");  // another file system here? maybe
  tree.MakeSymlink("/dev/null", "link-to-device");
  tree.MakeFifo("pipe");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tree.Path("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool have_device = mknod(tree.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  ScanFixture scan(tree.Root());
  const Lines lines = scan.Run();
  close(sock);

  // Read: the file itself, and the link to it (under the link's name).
  EXPECT_NE(std::find(lines.begin(), lines.end(), "target\t2,000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "link-to-file\t2,000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "inside\t5"), lines.end());
  // Entered once, never through the link.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ">>>" + tree.Path("dir")), 1);
  for (const std::string& line : lines) {
    for (const char* passed_over : {"dangling", "link-to-dir", "link-to-device", "pipe",
                                    "socket", "null"}) {
      EXPECT_EQ(line.find(passed_over), std::string::npos) << line;
    }
  }
  const std::uint64_t elsewhere =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("link-elsewhere", 0) == 0;
      }) != lines.end();
  struct stat here, there;
  ASSERT_EQ(stat(tree.Root().c_str(), &here), 0);
  const bool same_file_system = stat("/etc/hostname", &there) == 0 && S_ISREG(there.st_mode) &&
                                there.st_dev == here.st_dev;
  EXPECT_EQ(elsewhere, same_file_system ? 1u : 0u) << "a link is read only on the same file system";
  EXPECT_EQ(scan.session.counters.FileCount, 3u + elsewhere);
  EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
  if (!have_device) GTEST_LOG_(INFO) << "no device node made (not root): that row was not tried";
}

TEST(Walk, NamesThatWouldBreakALineAreEscaped) {
  TempTree tree;
  tree.MakeFile("two\nlines", 3);
  tree.MakeFile("tab\there", 4);
  tree.MakeFile("not utf8 \xE9", 5);
  tree.MakeFile("two\\x0Alines", 6);  // spells the first name's escape with a real backslash
  tree.MakeDirectory("dir\nname");
  ScanFixture scan(tree.Root());
  const Lines lines = scan.Run();
  for (const char* expected : {"two\\x0Alines\t3", "tab\\x09here\t4", "not utf8 \\xE9\t5",
                               "two\\\\x0Alines\t6"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), ">>>" + tree.Root() + "/dir\\x0Aname"),
            lines.end());
}

TEST(Walk, PathsLongerThanPathMax) {
  TempTree tree;
  std::string relative;
  const std::string part(200, 'd');
  for (int level = 0; level < 15; ++level) {  // 3,000 characters, within PATH_MAX
    relative += (relative.empty() ? "" : "/") + part;
    ASSERT_EQ(mkdirat(AT_FDCWD, tree.Path(relative).c_str(), 0755), 0)
        << "level " << level << ": " << std::strerror(errno);
  }
  // Creating deeper paths by name runs into PATH_MAX; go on relative to a descriptor.
  const int fd = open(tree.Path(relative).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) GTEST_SKIP() << "this system cannot open the fixture's own path";
  std::string deeper;
  int current = fd;
  for (int level = 0; level < 15; ++level) {
    ASSERT_EQ(mkdirat(current, part.c_str(), 0755), 0);
    const int next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(current);
    current = next;
    deeper += "/" + part;
  }
  const int file = openat(current, "bottom", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(file, "x", 1), 1);
  close(file);
  close(current);

  ScanFixture scan(tree.Root());
  const Lines lines = scan.Run();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], ">>>" + tree.Path(relative) + deeper);
  EXPECT_GT(lines[lines.size() - 3].size(), 6000u);
  EXPECT_EQ(lines[lines.size() - 2], "bottom\t1");
  EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
}

// Another file system mounted inside the tree is not walked (root only: it mounts a tmpfs).
TEST(Walk, StaysOnTheStartDirectorysFileSystem) {
  TempTree tree;
  tree.MakeDirectory("mnt");
  tree.MakeFile("before", 1);
  if (mount("quorbin-test", tree.Path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  {
    TempTree::MakeFileAt(tree.Path("mnt/on-other-fs"), 7);
    ScanFixture scan(tree.Root());
    const Lines lines = scan.Run();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("mnt") != std::string::npos ||
                                                                 line.find("on-other-fs") != std::string::npos; }),
              0);
    EXPECT_EQ(scan.session.counters.FileCount, 1u);
  }
  umount2(tree.Path("mnt").c_str(), MNT_DETACH);
}

// Mounts made for one test inside its temporary tree, taken down again (innermost first) however
// the test ends. Root only: a test skips when mounting is not permitted.
class MountsInTree {
 public:
  ~MountsInTree() {
    for (auto at = mounted_.rbegin(); at != mounted_.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
  }
  // False when mounting is not permitted here; fails the test on any other refusal.
  bool Mount(const char* source, const std::string& target, const char* type,
             unsigned long flags, const std::string& options = {}) {
    if (mount(source, target.c_str(), type, flags,
              options.empty() ? nullptr : options.c_str()) != 0) {
      refusal_ = std::string(type != nullptr ? type : "bind") + ": " + std::strerror(errno);
      return false;
    }
    mounted_.push_back(target);
    return true;
  }
  const std::string& Refusal() const { return refusal_; }

 private:
  std::vector<std::string> mounted_;
  std::string refusal_;
};

// The run's total: at the root of a mount the file system's used space stands for it from the
// start, before a file is found; elsewhere only what the walk has found. Once the walk has found
// every file the total is their sizes' sum, and the bytes read come to it, at any depth.
TEST(Walk, TheRunsTotalIsTheUsedSpaceAtFirstAndTheFoundSizesInTheEnd) {
  TempTree tree;
  tree.MakeDirectory("mnt");
  MountsInTree mounts;
  if (!mounts.Mount("quorbin-progress", tree.Path("mnt"), "tmpfs", 0, "size=4m")) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << mounts.Refusal();
  }
  tree.MakeDirectory("mnt/sub");
  tree.MakeFile("mnt/a", 100'000);
  tree.MakeFile("mnt/sub/b", 70'000);
  tree.MakeFile("mnt/sub/c", 0);
  struct statvfs space;
  ASSERT_EQ(statvfs(tree.Path("mnt").c_str(), &space), 0);
  const std::uint64_t used = (space.f_blocks - space.f_bfree) * space.f_frsize;
  ASSERT_GT(used, 170'000u);

  struct Case {
    const char* start;
    int depth;
    std::uint64_t estimate;  // in force before the first file is found
    std::uint64_t found;
  };
  const Case cases[] = {{"mnt", 1, used, 170'000},
                        {"mnt", 4, used, 170'000},
                        {"mnt/sub", 1, 0, 70'000},
                        {"mnt/sub", 4, 0, 70'000}};
  for (const Case& c : cases) {
    testing::ScanFixture scan(tree.Path(c.start));
    scan.session.count_total = true;
    scan.request.read_ahead = c.depth;
    std::optional<RunTotal> at_first_line;
    scan.surface.on_append = [&](const std::string&) {
      if (!at_first_line) at_first_line = scan.session.progress.Total();
    };
    scan.Run();
    const std::string what = std::string(c.start) + " -j " + std::to_string(c.depth);
    ASSERT_TRUE(at_first_line) << what;
    // Reading ahead, the walk may have found every file of so small a tree before the first
    // line is written; one file at a time, the start directory's line comes before any listing.
    if (c.depth == 1) {
      EXPECT_EQ(at_first_line->bytes, c.estimate) << what;
      EXPECT_FALSE(at_first_line->final) << what;
    }
    EXPECT_EQ(scan.session.progress.Estimate(), c.estimate) << what;
    const RunTotal total = scan.session.progress.Total();
    EXPECT_EQ(total.bytes, c.found) << what;
    EXPECT_TRUE(total.final) << what;
    EXPECT_EQ(scan.session.progress.BytesRead(), c.found) << what;
    EXPECT_FALSE(scan.session.progress.Running()) << what;
  }
}

// The counts a front end reads as numbers while a run goes on (the checker's progress line, and
// its summary when the worker cannot be waited for) are those the readouts show, and each run's
// own: one session, runs in turn, each from its own request.
TEST(Walk, TheCountsAsNumbersAreEachRunsOwn) {
  TempTree tree;
  tree.MakeDirectory("full");
  tree.MakeDirectory("full/sub");
  tree.MakeFile("full/a", 5'000);
  tree.MakeFile("full/sub/b", 70'000);
  tree.MakeDirectory("empty");

  struct Case {
    const char* start;
    int depth;
    std::uint64_t files, errors, kilobytes;
  };
  const Case cases[] = {
      {"full", 1, 2, 0, 73},  {"empty", 1, 0, 0, 0}, {"full", 4, 2, 0, 73},
      {"gone", 4, 0, 1, 0},   {"full", 0, 2, 0, 73}, {"empty", 0, 0, 0, 0},
  };
  testing::ScanFixture scan(tree.Root());
  for (const Case& c : cases) {
    scan.request.directory = tree.Path(c.start);
    scan.request.read_ahead = c.depth;
    const Lines lines = scan.Run();
    const std::string what = std::string(c.start) + " -j " + std::to_string(c.depth);
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines.front(), ">>>" + tree.Path(c.start)) << what << ": the request's directory";
    const RunProgress& progress = scan.session.progress;
    EXPECT_EQ(progress.Files(), c.files) << what;
    EXPECT_EQ(progress.Errors(), c.errors) << what;
    EXPECT_EQ(progress.Kilobytes(), c.kilobytes) << what;
    EXPECT_EQ(scan.session.counters.FileCount, c.files) << what;
    if (c.files > 0) {
      EXPECT_EQ(scan.surface.FilesText(), std::to_string(c.files)) << what;
      EXPECT_EQ(scan.surface.KilobytesText(), std::to_string(c.kilobytes)) << what;
    }
  }
}

// The sizes in the total come from the files' opens, the worker's or a reader's ahead of it: on a
// tree with enough files for the readers to take some, each size is counted once, and the total
// is final only once the walk and every open are done. Without counting it never is.
TEST(Walk, TheTotalSumsEveryOpenedFileOnceWhoeverOpensIt) {
  TempTree tree;
  std::uint64_t sum = 0;
  for (int d = 0; d < 4; ++d) {
    const std::string dir = "d" + std::to_string(d);
    tree.MakeDirectory(dir);
    for (int f = 0; f < 60; ++f) {
      const std::uint64_t size = static_cast<std::uint64_t>(d * 60 + f) * 1'237 % 70'001;
      tree.MakeFile(dir + "/f" + std::to_string(f), size);
      sum += size;
    }
  }
  struct Case {
    bool count_total;
    int depth;
  };
  const Case cases[] = {{true, 1}, {true, 2}, {true, 4}, {true, 8}, {false, 4}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.count_total ? "counting" : "not counting") +
                             ", -j " + std::to_string(c.depth);
    testing::ScanFixture scan(tree.Root());
    scan.session.count_total = c.count_total;
    scan.request.read_ahead = c.depth;
    scan.Run();
    const RunTotal total = scan.session.progress.Total();
    EXPECT_EQ(scan.session.progress.BytesRead(), sum) << what;
    EXPECT_EQ(total.final, c.count_total) << what;
    // Never below what was read; counting, exactly the sizes.
    EXPECT_EQ(total.bytes, sum) << what;
    EXPECT_EQ(scan.session.progress.Files(), 240u) << what;
  }
}

// A directory chosen on a medium that is unmounted before the run: what stands at its path now
// (the empty mount point, or nothing for a folder of the medium) is refused as no medium, never
// checked as an empty disc. Without a mount to hold it to, the walk takes the path as it is.
TEST(Walk, AStartDirectoryWhoseMediumWasUnmountedIsNoMedium) {
  struct Case {
    const char* name;
    const char* start;  // in the tree; "mnt" is the medium's mount point
    bool unmount;
    bool expect_mount;
    std::vector<std::string> after_directory_line;  // the run's lines between it and the done line
  };
  const Case cases[] = {
      {"still mounted", "mnt", false, true, {"file\t5", ">>>@/mnt/sub", "inner\t3"}},
      {"still mounted, a folder of it", "mnt/sub", false, true, {"inner\t3"}},
      {"unmounted: the mount point is another mount's", "mnt", true, true,
       {"List error, code=123"}},
      {"unmounted: the folder is gone", "mnt/sub", true, true, {"List error, code=123"}},
      {"no mount expected: the empty mount point", "mnt", true, false, {}},
      {"no mount expected: the folder is gone", "mnt/sub", true, false, {"List error, code=2"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.MakeDirectory("mnt");
    MountsInTree mounts;
    if (!mounts.Mount("quorbin-medium", tree.Path("mnt"), "tmpfs", 0, "size=1m")) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << mounts.Refusal();
    }
    tree.MakeFile("mnt/file", 5);
    tree.MakeDirectory("mnt/sub");
    tree.MakeFile("mnt/sub/inner", 3);
    const std::string start = tree.Path(c.start);
    const posix::OpenedDirectory chosen = posix::OpenDirectoryPath(start);
    ASSERT_TRUE(chosen.fd.Valid()) << c.name;
    ASSERT_NE(chosen.mount, 0u) << c.name;
    if (c.unmount) {
      ASSERT_EQ(umount2(tree.Path("mnt").c_str(), MNT_DETACH), 0) << c.name;
    }

    ScanFixture scan(start);
    if (c.expect_mount) scan.request.mount = chosen.mount;
    Lines want{">>>" + start};
    for (std::string line : c.after_directory_line) {
      if (line.rfind(">>>@", 0) == 0) line = ">>>" + tree.Root() + line.substr(4);
      want.push_back(line);
    }
    want.push_back(kDone);
    Lines got = scan.Run();
    if (!c.unmount) {
      // The listing order of a tmpfs is its own: compare as sets. When it lists the
      // subdirectory first, the start directory's line comes again before the file.
      std::sort(want.begin() + 1, want.end() - 1);
      if (got.size() > 2) {
        std::sort(got.begin() + 1, got.end() - 1);
        got.erase(std::unique(got.begin(), got.end()), got.end());
      }
    }
    EXPECT_EQ(got, want) << c.name;
    const bool listing_failed = c.after_directory_line.size() == 1 &&
                                c.after_directory_line[0].rfind("List error", 0) == 0;
    EXPECT_EQ(scan.session.counters.ErrorCount, listing_failed ? 1u : 0u) << c.name;
    if (listing_failed) {
      EXPECT_EQ(scan.surface.ErrorsText(), "1") << c.name;
    }
  }
}

// An overlay gives each file the device of the layer it comes from, unlike its directories: the
// walk must still take the overlay's files as its own.
TEST(Walk, ReadsAnOverlayWhoseLayersLieOnOtherFileSystems) {
  TempTree tree;
  for (const char* dir : {"lower", "rw", "merged"}) tree.MakeDirectory(dir);
  MountsInTree mounts;
  if (!mounts.Mount("quorbin-lower", tree.Path("lower"), "tmpfs", 0, "size=1m") ||
      !mounts.Mount("quorbin-rw", tree.Path("rw"), "tmpfs", 0, "size=1m")) {
    GTEST_SKIP() << "cannot mount here: " << mounts.Refusal();
  }
  tree.MakeDirectory("lower/sub");
  tree.MakeFile("lower/from-lower", 3);
  tree.MakeFile("lower/sub/deeper", 4);
  tree.MakeDirectory("rw/upper");
  tree.MakeDirectory("rw/work");
  tree.MakeFile("rw/upper/from-upper", 5);
  const std::string options = "lowerdir=" + tree.Path("lower") + ",upperdir=" +
                              tree.Path("rw/upper") + ",workdir=" + tree.Path("rw/work");
  if (!mounts.Mount("quorbin-overlay", tree.Path("merged"), "overlay", 0, options)) {
    GTEST_SKIP() << "cannot mount an overlay here: " << mounts.Refusal();
  }
  struct stat file_info, dir_info;
  ASSERT_EQ(stat(tree.Path("merged/from-lower").c_str(), &file_info), 0);
  ASSERT_EQ(stat(tree.Path("merged").c_str(), &dir_info), 0);
  ASSERT_NE(file_info.st_dev, dir_info.st_dev) << "the premise: a lower file's device differs";

  ScanFixture scan(tree.Path("merged"));
  Lines lines = scan.Run();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kDone);
  std::sort(lines.begin(), lines.end());
  // The merged directory's line comes again when a file of it is listed after "sub".
  const std::string merged_line = ">>>" + tree.Path("merged");
  lines.erase(std::unique(lines.begin(), lines.end(),
                          [&](const std::string& a, const std::string& b) {
                            return a == b && a == merged_line;
                          }),
              lines.end());
  EXPECT_EQ(lines, (Lines{kDone, ">>>" + tree.Path("merged"), ">>>" + tree.Path("merged/sub"),
                          "deeper\t4", "from-lower\t3", "from-upper\t5"}));
  EXPECT_EQ(scan.session.counters.FileCount, 3u);
  EXPECT_EQ(scan.session.counters.ErrorCount, 0u);
}

// A bind mount inside the tree shows part of the same file system a second time: it is another
// mount, passed over like any other, so nothing is read twice.
TEST(Walk, PassesOverABindMountOfTheSameFileSystem) {
  TempTree tree;
  tree.MakeDirectory("data");
  tree.MakeFile("data/once", 6);
  tree.MakeDirectory("again");
  MountsInTree mounts;
  if (!mounts.Mount(tree.Path("data").c_str(), tree.Path("again"), nullptr, MS_BIND)) {
    GTEST_SKIP() << "cannot bind-mount here: " << mounts.Refusal();
  }
  ScanFixture scan(tree.Root());
  const Lines lines = scan.Run();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "once\t6"), 1) << "read through both names";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ">>>" + tree.Path("again")), 0);
  EXPECT_EQ(scan.session.counters.FileCount, 1u);
}

// An access time far before the modification time: relatime moves such a one on any listing or
// read, strictatime moves every one.
constexpr time_t kOldAccess = 1'000'000'000;

bool SetOldAccessTime(const std::string& path) {
  const timespec times[2] = {{kOldAccess, 0}, {UTIME_OMIT, UTIME_OMIT}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

time_t AccessTime(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_atim.tv_sec : -1;
}

// Whether listing a directory the usual way moves its access time here: a file system mounted
// noatime keeps none to protect.
bool ListingMovesAccessTime(const std::string& directory) {
  if (!SetOldAccessTime(directory)) return false;
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  char entries[4096];
  while (syscall(SYS_getdents64, fd, entries, sizeof entries) > 0) {
  }
  close(fd);
  return AccessTime(directory) != kOldAccess;
}

// Neither listing a directory nor reading a file changes its access time, in the sequential
// engine or with read-ahead: on the temporary directory's own file system (relatime, as a rule)
// and on a tmpfs mounted strictatime, which moves the time on every access it is not told to
// leave alone.
TEST(Walk, ListingAndReadingChangeNoAccessTime) {
  TempTree tree;
  tree.MakeDirectory("plain");
  tree.MakeDirectory("strict");
  MountsInTree mounts;
  std::vector<std::string> places{tree.Path("plain")};
  if (mounts.Mount("quorbin-strictatime", tree.Path("strict"), "tmpfs", MS_STRICTATIME,
                   "size=4m")) {
    places.push_back(tree.Path("strict"));
  } else {
    std::printf("no strictatime tmpfs (%s): the temporary directory only\n",
                mounts.Refusal().c_str());
  }
  const std::vector<std::string> directories = {"", "/a", "/a/b", "/a/b/c", "/z"};
  const std::vector<std::string> files = {"/top", "/a/one", "/a/b/two", "/a/b/c/three",
                                          "/a/after", "/z/last"};
  int checked = 0;
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    for (std::size_t i = 1; i < directories.size(); ++i) {
      ASSERT_EQ(mkdir((place + directories[i]).c_str(), 0755), 0);
    }
    std::uint64_t size = 1;
    for (const std::string& file : files) TempTree::MakeFileAt(place + file, size *= 7);
    ASSERT_EQ(mkdir((place + "/probe").c_str(), 0755), 0);
    if (!ListingMovesAccessTime(place + "/probe")) {
      std::printf("%s keeps no access times: nothing to protect there\n", place.c_str());
      continue;
    }
    ASSERT_EQ(rmdir((place + "/probe").c_str()), 0);
    for (const int depth : {1, 4}) {
      SCOPED_TRACE("depth " + std::to_string(depth));
      for (const auto* names : {&directories, &files}) {
        for (const std::string& name : *names) ASSERT_TRUE(SetOldAccessTime(place + name));
      }
      ScanFixture scan(place);
      scan.request.read_ahead = depth;
      scan.Run();
      EXPECT_EQ(scan.session.counters.FileCount, files.size());
      for (const auto* names : {&directories, &files}) {
        for (const std::string& name : *names) {
          EXPECT_EQ(AccessTime(place + name), kOldAccess) << name << " was touched";
        }
      }
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no file system here keeps access times";
}

}  // namespace
}  // namespace quorbin
