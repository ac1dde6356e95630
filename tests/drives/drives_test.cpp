// The drive layer read from fixture tables and images in a temporary folder, and from the
// running system's table with an image mounted through a loop device and through fuseiso.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "drives/mount_table.h"
#include "drives/volume_label.h"
#include "tests/support/disc_image.h"
#include "tests/support/temp_tree.h"

namespace quorbin {
namespace {

using drives::LabelPlaces;
using drives::Mount;

// Checks the stream after writing, before it is closed. Being inside a void helper, a failing
// ASSERT returns only from this function, and the calling test goes on.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  ASSERT_TRUE(file.good()) << path;
}

// Writes the text to one fixed file, "mountinfo", in the tree and parses it, so a second call in
// the same tree replaces the first table.
std::vector<Mount> TableOf(const testing::TempTree& tree, const std::string& text) {
  const std::string path = tree.Path("mountinfo");
  WriteText(path, text);
  return drives::ReadMountTable(path);
}

// Lines in mountinfo form: id, parent, major:minor, root, target, options, any number of optional
// fields, "-", type, source, super options. The second line has two optional fields, so the parser
// must find the "-" rather than count columns. Octal escapes like \040 and \011 in targets must
// come back as a space and a tab.
TEST(MountTable, ReadsEveryFieldUnescaped) {
  testing::TempTree tree;
  const std::vector<Mount> table = TableOf(
      tree,
      "25 1 254:1 / / rw shared:1 - ext4 /dev/vda1 rw\n"
      "41 25 11:0 /sub /media/u/MY\\040DISC ro,nosuid shared:40 master:2 - iso9660 /dev/sr0 ro\n"
      "45 25 0:40 / /home/u/a\\011tab rw - fuse.fuseiso fuseiso rw,user_id=0\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].id, 41);
  // "11:0" in the third field becomes the dev_t made from major 11 and minor 0.
  EXPECT_EQ(table[1].number, makedev(11, 0));
  EXPECT_EQ(table[1].root, "/sub");
  EXPECT_EQ(table[1].target, "/media/u/MY DISC");
  EXPECT_EQ(table[1].fs_type, "iso9660");
  EXPECT_EQ(table[1].source, "/dev/sr0");
  EXPECT_EQ(table[2].target, "/home/u/a\ttab");
  EXPECT_EQ(table[2].source, "fuseiso");
  EXPECT_EQ(table[2].number, makedev(0, 40));
}

// A table that cannot be opened gives an empty list, not an error.
TEST(MountTable, MissingTableIsEmpty) {
  EXPECT_TRUE(drives::ReadMountTable("/nonexistent/mountinfo").empty());
}

// PathLess compares part by part, with bytes inside a part. "/media/a/b" against "/media/a-b"
// compares "a" with "a-b", and the shorter prefix wins, although whole strings compared by byte
// would put '-' (before '/') first. Empty parts from doubled or trailing slashes are ignored, so
// neither spelling of /media/disc is less than the other.
TEST(MountTable, PathOrderGoesPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"/", "/media", true},
      {"/media", "/", false},
      {"/media", "/media", false},
      {"/media", "/media/disc", true},          // a folder before what it holds
      {"/media/a/b", "/media/a-b", true},       // although '-' sorts before '/'
      {"/media/a-b", "/media/a/b", false},
      {"/aaaa", "/zz", true},                   // not the shorter first
      {"/zz", "/aaaa", false},
      {"/media//disc/", "/media/disc", false},  // the same parts
      {"/media/disc", "/media//disc/", false},
      {"/media/Disc", "/media/disc", true},     // bytes, upper case first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drives::PathLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

// Which mount names the root of a device: the checker's answer for a device argument and the
// window's for an optical drive.
TEST(MountTable, MountNamingDevice) {
  // Each row is a whole mountinfo text and the id of the mount MountNamingDevice must return for
  // device 11:0.
  struct Case {
    const char* name;
    const char* table;
    int id;  // of the mount expected; 0 for none
  };
  // Taken together, the rows require that only mounts of 11:0 count. A mount of the root "/" is
  // preferred over one of a subfolder. Among equals, the target first by PathLess wins. A tmpfs
  // over a target does not hide the mount beneath it.
  const Case cases[] = {
      {"siblings: the first in path order, not the shortest",
       "40 1 11:0 / /zz ro - iso9660 /dev/sr0 ro\n"
       "41 1 11:0 / /aaaa ro - iso9660 /dev/sr0 ro\n",
       41},
      {"nested: the outer one",
       "40 1 11:0 / /media/disc/inner ro - iso9660 /dev/sr0 ro\n"
       "41 1 11:0 / /media/disc ro - iso9660 /dev/sr0 ro\n",
       41},
      {"part-wise, not character order",
       "40 1 11:0 / /media/a-b ro - iso9660 /dev/sr0 ro\n"
       "41 1 11:0 / /media/a/b ro - iso9660 /dev/sr0 ro\n",
       41},
      {"the whole file system before a part of it",
       "40 1 11:0 /sub /aaaa ro - udf /dev/sr0 ro\n"
       "41 1 11:0 / /zz ro - iso9660 /dev/sr0 ro\n",
       41},
      {"only a part mounted: the first part in path order",
       "40 1 11:0 /b /mnt/y ro - iso9660 /dev/sr0 ro\n"
       "41 1 11:0 /a /mnt/x ro - iso9660 /dev/sr0 ro\n",
       41},
      {"a mount point mounted over: the mount still reached",
       "40 1 11:0 / /aaaa ro - iso9660 /dev/sr0 ro\n"
       "41 1 11:0 / /zz ro - iso9660 /dev/sr0 ro\n"
       "42 1 0:50 / /aaaa rw - tmpfs tmpfs rw\n",
       41},
      {"only a mount point mounted over: still named",
       "40 1 11:0 / /aaaa ro - iso9660 /dev/sr0 ro\n"
       "42 1 0:50 / /aaaa rw - tmpfs tmpfs rw\n",
       40},
      {"another device's mounts are not its",
       "40 1 11:1 / /aaaa ro - iso9660 /dev/sr1 ro\n"
       "41 1 11:0 / /zz ro - iso9660 /dev/sr0 ro\n",
       41},
      {"not mounted", "40 1 11:1 / /aaaa ro - iso9660 /dev/sr1 ro\n", 0},
  };
  // A fresh tree for each row, so no row reads another's table file.
  for (const Case& c : cases) {
    testing::TempTree tree;
    const std::vector<Mount> table = TableOf(tree, c.table);
    const Mount* mount = drives::MountNamingDevice(table, makedev(11, 0));
    // No mount maps to 0, which no row uses as an id.
    EXPECT_EQ(mount == nullptr ? 0 : mount->id, c.id) << c.name;
  }
}

// A fixture system: a /dev and a /sys in the temporary folder, fuseiso's list beside, and one
// labelled image standing in for every medium.
class VolumeLabel : public ::testing::Test {
 protected:
  // Builds a 3000-byte file into an ISO labelled MYDISC. When the helper gives a reason instead of
  // an empty string, the whole test is skipped. GTEST_SKIP here also keeps the test body from
  // running.
  void SetUp() override {
    tree_.MakeDirectory("content");
    tree_.MakeFile("content/file.bin", 3000);
    image_ = tree_.Path("disc.iso");
    const std::string why_not = testing::MakeIsoImage(tree_.Path("content"), "MYDISC", image_);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    // Stands in for /sys/block/loopN/loop, where each loop device's backing_file is looked up.
    for (const char* dir : {"dev", "sys", "sys/block", "sys/block/loop7", "sys/block/loop7/loop",
                            "sys/block/loop8", "sys/block/loop8/loop"}) {
      tree_.MakeDirectory(dir);
    }
    // Points the device root, the sys root and the fuseiso list at the tree, so the cases below
    // read only fixtures.
    places_ = {tree_.Path("dev"), tree_.Path("sys"), tree_.Path("mtab.fuseiso")};
  }

  testing::TempTree tree_;
  std::string image_;
  LabelPlaces places_;
};

TEST_F(VolumeLabel, ReadFromTheMediumTheMountNames) {
  // The device node, an ordinary file here: what blkid reads is the same bytes.
  ASSERT_EQ(std::system(("cp '" + image_ + "' '" + tree_.Path("dev/sdb1") + "'").c_str()), 0);
  // 70000 bytes of pattern, a file with no file system for blkid to find a label in.
  tree_.MakeFile("not-an-image", 70000);
  tree_.MakeFifo("fifo");
  // loop7 is backed by the labelled image, loop8 by the unlabelled file. The trailing newline is
  // as sysfs writes it.
  WriteText(tree_.Path("sys/block/loop7/loop/backing_file"), image_ + "\n");
  WriteText(tree_.Path("sys/block/loop8/loop/backing_file"), tree_.Path("not-an-image") + "\n");
  // fuseiso's list gives, per line, the image and then the mount point. A "fuseiso" source is
  // matched to its image through its target.
  WriteText(tree_.Path("mtab.fuseiso"),
            image_ + " /media/u/fused fuseiso defaults 0 0\n" +
                tree_.Path("not-an-image") + " /media/u/other fuseiso defaults 0 0\n");

  struct Case {
    const char* name;
    Mount mount;
    std::string file;  // what the label is read from first
    const char* label;
  };
  // `file` is what MediumFileOf returns: sources under /dev are moved under the tree's dev root
  // even when no node exists there, as for loop7, whose label still comes from its backing file.
  // An empty `file` means nothing is looked up, as for network shares, tmpfs, a FIFO or a fuseiso
  // target missing from the list.
  const Case cases[] = {
      {"a device node", {1, 0, "/", "/media/u/stick", "iso9660", "/dev/sdb1"},
       tree_.Path("dev/sdb1"), "MYDISC"},
      {"an image a FUSE tool names", {2, 0, "/", "/mnt/image", "fuse.someiso", image_}, image_,
       "MYDISC"},
      {"fuseiso: the image from its list", {3, 0, "/", "/media/u/fused", "fuse.fuseiso", "fuseiso"},
       image_, "MYDISC"},
      {"fuseiso: a mount its list does not hold",
       {4, 0, "/", "/media/u/elsewhere", "fuse.fuseiso", "fuseiso"}, "", ""},
      {"fuseiso: an image with no file system",
       {5, 0, "/", "/media/u/other", "fuse.fuseiso", "fuseiso"}, tree_.Path("not-an-image"), ""},
      {"a loop device the user cannot open: its backing file",
       {6, 0, "/", "/media/loop", "iso9660", "/dev/loop7"}, tree_.Path("dev/loop7"), "MYDISC"},
      {"a loop device backed by no image", {7, 0, "/", "/media/loop8", "ext4", "/dev/loop8"},
       tree_.Path("dev/loop8"), ""},
      {"a device node that is missing", {8, 0, "/", "/media/gone", "ext4", "/dev/sdz1"},
       tree_.Path("dev/sdz1"), ""},
      {"a FIFO is never read", {9, 0, "/", "/mnt/fifo", "fuse.odd", tree_.Path("fifo")}, "", ""},
      {"a network share", {10, 0, "/", "/mnt/nfs", "nfs4", "server:/export"}, "", ""},
      {"a memory file system", {11, 0, "/", "/tmp", "tmpfs", "tmpfs"}, "", ""},
  };
  for (const Case& c : cases) {
    // Both the file chosen and the label read from it are checked for every case.
    EXPECT_EQ(drives::MediumFileOf(c.mount, places_), c.file) << c.name;
    EXPECT_EQ(drives::MountLabel(c.mount, places_), c.label) << c.name;
  }
}

TEST_F(VolumeLabel, ProbesOnlyFilesThatCanHoldOne) {
  tree_.MakeFifo("fifo");
  // A zero-length regular file, which cannot hold a label.
  tree_.MakeFile("empty", 0);
  EXPECT_EQ(drives::ProbeLabel(image_), "MYDISC");
  EXPECT_EQ(drives::ProbeLabel(tree_.Path("fifo")), "");  // returns: no wait for a writer
  EXPECT_EQ(drives::ProbeLabel(tree_.Path("empty")), "");
  EXPECT_EQ(drives::ProbeLabel(tree_.Path("missing")), "");
  EXPECT_EQ(drives::ProbeLabel("/dev/null"), "");  // a character device
  EXPECT_EQ(drives::ProbeLabel(""), "");
}

// The mount of `point` in the running system's table.
const Mount* MountAt(const std::vector<Mount>& table, const std::string& point) {
  // Walks from the end, so where several entries share the target, the one listed last is
  // returned.
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->target == point) return &*it;
  }
  // Null when no entry has this target.
  return nullptr;
}

TEST_F(VolumeLabel, LoopMountedImage) {
  testing::ImageMount mounted;
  // An empty string means the image is attached to a loop device, which `mounted` owns.
  const std::string no_loop = mounted.AttachLoop(image_);
  if (!no_loop.empty()) GTEST_SKIP() << no_loop;
  // As a user who cannot open the device would read it: from the image behind it.
  LabelPlaces no_devices;
  no_devices.dev_root = tree_.Path("dev");
  // Describes the attached device before anything is mounted, so the label must come from the
  // device or its backing file, not a table entry.
  const Mount attached{1, 0, "/", tree_.Path("mnt"), "iso9660", mounted.Device()};
  EXPECT_EQ(drives::ProbeLabel(mounted.Device()), "MYDISC");
  EXPECT_EQ(drives::MountLabel(attached), "MYDISC");
  EXPECT_EQ(drives::MountLabel(attached, no_devices), "MYDISC");

  tree_.MakeDirectory("mnt");
  const std::string no_mount = mounted.MountLoop(tree_.Path("mnt"));
  if (!no_mount.empty()) GTEST_SKIP() << no_mount;
  // Without an argument, the running system's table is read, which must now list the loop mount.
  const std::vector<Mount> table = drives::ReadMountTable();
  const Mount* mount = MountAt(table, tree_.Path("mnt"));
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(mount->source, mounted.Device());
  EXPECT_EQ(drives::MountLabel(*mount), "MYDISC");
  EXPECT_EQ(drives::MountLabel(*mount, no_devices), "MYDISC");
}

TEST_F(VolumeLabel, FuseisoMountedImage) {
  // An empty path from UserFuseisoTable means fuseiso's list cannot be located, so the label could
  // not be traced from a "fuseiso" source.
  if (LabelPlaces::UserFuseisoTable().empty()) GTEST_SKIP() << "HOME is not set: fuseiso keeps no list";
  tree_.MakeDirectory("mnt");
  testing::ImageMount mounted;
  const std::string why_not = mounted.MountFuseiso(image_, tree_.Path("mnt"));
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const std::vector<Mount> table = drives::ReadMountTable();
  const Mount* mount = MountAt(table, tree_.Path("mnt"));
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(mount->fs_type, "fuse.fuseiso");
  // The entry's source is just "fuseiso". The label can only be found by matching the target in
  // the user's fuseiso list to the image.
  EXPECT_EQ(drives::MountLabel(*mount), "MYDISC");
}

}  // namespace
}  // namespace quorbin
