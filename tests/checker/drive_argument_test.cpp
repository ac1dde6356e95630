// A drive given to the checker in place of a directory: the mounted medium's root found in a
// mount table, the messages for an empty drive and for a medium nobody mounted, and the checker
// itself on a real block device that is not mounted.
#include "checker/drive_argument.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/checker/run_process.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using checker::DriveRoot;
using checker::FindDriveRoot;
using drives::Tray;

constexpr const char* kTable =
    "25 1 254:1 / / rw shared:1 - ext4 /dev/vda1 rw\n"
    "40 25 11:0 /sub /srv/part ro - iso9660 /dev/sr0 ro\n"
    "41 25 11:0 / /media/u/MY\\040DISC ro,nosuid shared:40 - iso9660 /dev/sr0 ro\n"
    "42 25 11:0 / /media/u/MY\\040DISC/deeper ro - iso9660 /dev/sr0 ro\n"
    "43 25 8:17 /photos /mnt/photos rw - vfat /dev/sdb1 rw\n"
    "44 25 11:2 / /zz ro - iso9660 /dev/sr2 ro\n"
    "45 25 11:2 / /aaaa ro - iso9660 /dev/sr2 ro\n";

struct Case {
  const char* name;
  dev_t number;
  Tray tray;
  const char* root;
  const char* message;
  int mount_id;  // of the mount found: what the walk holds the root to
};

TEST(DriveArgument, RootOrMessage) {
  testing::TempTree tree;
  const std::string table = tree.Path("mountinfo");
  std::ofstream(table) << kTable;
  const Case cases[] = {
      {"mounted disc: the first whole mount in path order", makedev(11, 0), Tray::kDisc,
       "/media/u/MY DISC", "", 41},
      {"two mounts side by side: the first in path order, as the window lists them",
       makedev(11, 2), Tray::kDisc, "/aaaa", "", 45},
      {"only part of the file system mounted", makedev(8, 17), Tray::kUnknown, "/mnt/photos", "",
       43},
      {"disc in, not mounted", makedev(11, 1), Tray::kDisc, "",
       "'/dev/sr1' is not mounted; mount it with: udisksctl mount -b /dev/sr1", 0},
      {"tray says nothing", makedev(11, 1), Tray::kUnknown, "",
       "'/dev/sr1' is not mounted; mount it with: udisksctl mount -b /dev/sr1", 0},
      {"empty drive", makedev(11, 1), Tray::kNoDisc, "", "no medium in '/dev/sr1'", 0},
  };
  for (const Case& c : cases) {
    std::string asked;
    const DriveRoot drive =
        FindDriveRoot("/dev/sr1", c.number, table, [&](const std::string& device) {
          asked = device;
          return c.tray;
        });
    EXPECT_EQ(drive.root, c.root) << c.name;
    EXPECT_EQ(drive.message, c.message) << c.name;
    EXPECT_EQ(drive.mount_id, c.mount_id) << c.name;
    // The tray is asked only when the table has no answer.
    EXPECT_EQ(asked, *c.root == '\0' ? "/dev/sr1" : "") << c.name;
  }
}

// A loop device nothing is mounted from, as the checker sees it from the command line.
TEST(DriveArgument, CheckerNamesTheMountCommand) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  const std::string table((std::istreambuf_iterator<char>(mountinfo)), {});
  std::string device;
  for (int i = 0; i < 64 && device.empty(); ++i) {
    const std::string candidate = "/dev/loop" + std::to_string(i);
    struct stat info;
    if (stat(candidate.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) continue;
    const std::string number =
        " " + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)) + " ";
    if (table.find(number) == std::string::npos) device = candidate;
  }
  if (device.empty()) GTEST_SKIP() << "no loop device node that is not mounted";
  const testing::ProcessResult result = testing::RunProcess({QUORBIN_CHECKER, device});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("udisksctl mount -b " + device), std::string::npos) << result.err;
}

// A medium's root is held to the mount the table named for it: a directory that stands at that
// path on another mount (here one mounted over it, as a disc unmounted and its mount point
// reused would leave) is refused as no medium, never checked as the disc. Root only: a loop
// device and an ext4 image.
TEST(DriveArgument, CheckerHoldsTheRootToTheMediumsMount) {
  testing::TempTree tree;
  tree.MakeDirectory("medium");
  const std::string image = tree.Path("medium.img");
  const std::string point = tree.Path("medium");
  if (std::system(("truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image +
                   "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "cannot make an ext4 image here";
  }
  std::string device;
  {
    FILE* losetup = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char line[256] = {};
    if (losetup != nullptr && std::fgets(line, sizeof line, losetup) != nullptr) device = line;
    if (losetup != nullptr) pclose(losetup);
    while (!device.empty() && device.back() == '\n') device.pop_back();
  }
  if (device.empty()) GTEST_SKIP() << "no loop device here";
  struct Teardown {
    std::string point, device;
    ~Teardown() {
      umount2(point.c_str(), MNT_DETACH);
      umount2(point.c_str(), MNT_DETACH);
      [[maybe_unused]] const int detached = std::system(("losetup -d '" + device + "'").c_str());
    }
  } teardown{point, device};
  if (mount(device.c_str(), point.c_str(), "ext4", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount the image: " << std::strerror(errno);
  }
  testing::TempTree::MakeFileAt(point + "/on-medium", 3);

  const testing::ProcessResult medium = testing::RunProcess({QUORBIN_CHECKER, device});
  EXPECT_EQ(medium.exit_code, 0) << medium.out << medium.err;
  EXPECT_EQ(medium.out.rfind(">>>" + point + "\n", 0), 0u) << medium.out;
  EXPECT_NE(medium.out.find("\non-medium\t3\n"), std::string::npos) << medium.out;

  ASSERT_EQ(mount("quorbin-other", point.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  testing::TempTree::MakeFileAt(point + "/not-the-medium", 5);
  const testing::ProcessResult covered = testing::RunProcess({QUORBIN_CHECKER, device});
  EXPECT_EQ(covered.exit_code, 1) << covered.err;
  EXPECT_EQ(covered.out, ">>>" + point + "\nList error, code=123\n**** Готово ****\n");
}

}  // namespace
}  // namespace quorbin
