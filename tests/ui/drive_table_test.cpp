// The drive table read from a made-up system: a mount table, a /sys tree and a /dev tree, all
// in a temporary folder.
#include "ui/drive_table.h"

#include <sys/sysmacros.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <string>

#include "checker/drive_argument.h"
#include "tests/support/disc_image.h"
#include "tests/support/temp_tree.h"
#include "ui/mount_table_watcher.h"

using quorbin::testing::TempTree;
using quorbin::ui::Drive;
using quorbin::ui::DriveLabels;
using quorbin::ui::DriveTableSource;
using quorbin::ui::DriveType;
using quorbin::ui::ReadDriveTable;

Q_DECLARE_METATYPE(DriveType)

namespace {

// Opening with WriteOnly truncates any earlier content, so each call replaces the whole file. A
// failing QVERIFY2 or QCOMPARE here returns only from this helper: the failure is recorded, but
// the calling test keeps running.
void WriteText(const std::string& path, const QByteArray& text) {
  QFile file(QString::fromStdString(path));
  QVERIFY2(file.open(QIODevice::WriteOnly), path.c_str());
  QCOMPARE(file.write(text), text.size());
}

// A system of disks as /sys and /dev show them, with a mount table beside.
class FakeSystem {
 public:
  // Lists each folder after its parent, so the /sys and /dev skeletons exist before any disk, link
  // or label is added beneath them.
  FakeSystem() {
    for (const char* dir :
         {"sys", "sys/block", "sys/dev", "sys/dev/block", "dev", "dev/disk", "dev/disk/by-label"}) {
      tree_.MakeDirectory(dir);
    }
  }

  // Gives the mount table path, the /sys root and the /dev root, in that order. The mount table
  // file need not exist yet: NoMountTableStillGivesRoot reads a source whose table was never
  // written.
  DriveTableSource Source() const {
    return {QString::fromStdString(tree_.Path("mountinfo")),
            QString::fromStdString(tree_.Path("sys")), QString::fromStdString(tree_.Path("dev"))};
  }
  const TempTree& Tree() const { return tree_; }

  // Each call rewrites the whole table. The method is const because the files, not this object,
  // change.
  void SetMountTable(const QByteArray& text) const { WriteText(tree_.Path("mountinfo"), text); }

  // A whole disk; `number` is "MAJ:MIN".
  void AddDisk(const std::string& name, const std::string& number, bool removable) const {
    const std::string dir = "sys/block/" + name;
    tree_.MakeDirectory(dir);
    WriteText(tree_.Path(dir + "/dev"), QByteArray::fromStdString(number + "\n"));
    WriteText(tree_.Path(dir + "/removable"), removable ? "1\n" : "0\n");
    tree_.MakeSymlink("../../block/" + name, "sys/dev/block/" + number);
  }
  // The partition folder sits inside its disk's folder and has no removable file of its own. So
  // the removable type that KindsOfDrives expects for sdb1 (8:17) can only come from following the
  // link to sys/block/sdb/sdb1 and looking at the enclosing disk.
  void AddPartition(const std::string& disk, const std::string& name,
                    const std::string& number) const {
    const std::string dir = "sys/block/" + disk + "/" + name;
    tree_.MakeDirectory(dir);
    WriteText(tree_.Path(dir + "/partition"), "1\n");
    tree_.MakeSymlink("../../block/" + disk + "/" + name, "sys/dev/block/" + number);
  }
  // In the mixed system the value written for sdd makes that whole disk count as an optical drive:
  // KindsOfDrives expects kCdRom and Order lists it with the optical drives.
  void SetScsiType(const std::string& disk, const QByteArray& type) const {
    tree_.MakeDirectory("sys/block/" + disk + "/device");
    WriteText(tree_.Path("sys/block/" + disk + "/device/type"), type);
  }
  // The trailing newline matches how the kernel writes the file. The backing file's name decides
  // the loop device's type: loop2's upper-case .ISO gives kCdRom, while loop3's .img gives kFixed.
  void SetLoopBacking(const std::string& loop, const QByteArray& file) const {
    tree_.MakeDirectory("sys/block/" + loop + "/loop");
    WriteText(tree_.Path("sys/block/" + loop + "/loop/backing_file"), file + "\n");
  }
  // The label is given escaped as udev names its links; "My\x20Disc" is expected back as "My
  // Disc". The link target is relative to dev/disk/by-label, so "../../sr0" lands on dev/sr0.
  void AddLabel(const std::string& escaped_label, const std::string& device) const {
    tree_.MakeSymlink("../../" + device, "dev/disk/by-label/" + escaped_label);
  }

 private:
  // Owns the temporary folder for the life of the FakeSystem. The const methods above write
  // through it, so the TempTree calls they use must be const.
  TempTree tree_;
};

// One system with a drive of every kind, and the mounts that must not show, in no useful order.
void BuildMixedSystem(const FakeSystem& system) {
  system.AddDisk("sda", "8:0", false);
  system.AddPartition("sda", "sda1", "8:1");
  system.AddDisk("sdb", "8:16", true);
  system.AddPartition("sdb", "sdb1", "8:17");
  system.AddDisk("sdc", "8:32", false);
  system.AddPartition("sdc", "sdc1", "8:33");
  system.AddDisk("sdd", "8:48", true);  // a DVD-RAM drive on SCSI, formatted with ext2
  system.SetScsiType("sdd", "5\n");
  system.AddDisk("sdf", "8:80", true);
  system.AddPartition("sdf", "sdf1", "8:81");
  system.AddDisk("sr0", "11:0", true);  // optical drives say removable as well
  system.AddDisk("sr1", "11:1", true);  // no disc
  system.AddDisk("loop2", "7:2", false);
  system.SetLoopBacking("loop2", "/home/u/Mac Disc.ISO");
  system.AddDisk("loop3", "7:3", false);
  system.SetLoopBacking("loop3", "/home/u/disk.img");
  system.AddLabel("system", "sda1");
  system.AddLabel("My\\x20Disc", "sr0");
  system.AddLabel("Elsewhere", "sde1");  // a disk that is not mounted
  // Each line follows the kernel's mountinfo layout: mount id, parent id, MAJ:MIN, root within the
  // filesystem, mount point, options, optional fields up to "-", filesystem type, source, and
  // superblock options. Line order matters, not mount id. The ext4 line with id 44 at /mnt/nfs
  // comes before the nfs4 line with id 31, and the nfs4 mount is the one expected there. The
  // escapes \040, \134 and \011 must decode to a space, a backslash and a tab.
  system.SetMountTable(
      "21 1 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
      "22 1 0:21 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
      "23 22 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw,nsdelegate\n"
      "24 1 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=4000k,mode=755\n"
      "44 1 8:1 / /mnt/nfs rw - ext4 /dev/sda1 rw\n"
      "32 1 0:51 / /tmp rw,nosuid,nodev shared:20 - tmpfs tmpfs rw,size=8000k\n"
      "26 1 8:17 / /media/stick rw,relatime shared:30 - vfat /dev/sdb1 rw,fmask=0022\n"
      "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "31 1 0:50 / /mnt/nfs rw,relatime shared:31 - nfs4 server:/export rw,vers=4.2\n"
      "27 1 11:0 / /media/cdrom ro,relatime shared:32 - iso9660 /dev/sr0 ro,nojoliet\n"
      "28 1 0:40 / /media/fuse-iso rw shared:33 - fuse.fuseiso fuseiso rw,user_id=1000\n"
      "29 1 7:2 / /media/mac-disc ro shared:34 - hfsplus /dev/loop2 ro\n"
      "30 1 7:3 / /media/image rw shared:35 - ext4 /dev/loop3 rw\n"
      "33 1 8:33 / /media/my\\040disc rw shared:36 - ext4 /dev/sdc1 rw\n"
      "34 1 0:24 / /run rw,nosuid shared:5 - tmpfs tmpfs rw,mode=755\n"
      "35 24 0:23 / /dev/shm rw shared:9 - tmpfs tmpfs rw\n"
      "36 1 8:1 /home/u/shared /srv/shared rw shared:1 - ext4 /dev/sda1 rw\n"
      "37 1 0:52 / /mnt/share rw shared:37 - cifs //nas/music rw,vers=3.1.1\n"
      "38 1 0:53 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw,lowerdir=/l\n"
      "39 1 0:54 / /home/u/remote rw,nosuid - fuse.sshfs u@host:/home rw,user_id=1000\n"
      "40 34 8:81 / /run/media/u/CAMERA rw shared:40 - vfat /dev/sdf1 rw\n"
      "41 1 8:48 / /media/dvd-ram rw shared:41 - ext2 /dev/sdd rw\n"
      "42 1 0:45 /@data /data rw shared:42 - btrfs /dev/sdg1 rw,subvol=/@data\n"
      "43 1 0:45 /@data/inner /srv/inner rw shared:42 - btrfs /dev/sdg1 rw,subvol=/@data\n"
      "45 1 8:33 / /media/a\\134b\\011c rw shared:43 - ext4 /dev/sdc1 rw\n"
      "46 1 0:55 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
      "47 1 0:56 / /mnt/auto rw - autofs systemd-1 rw,fd=29\n");
}

// Returns the first match, or nullptr. The pointer is valid only while `drives` lives and is not
// resized.
const Drive* FindByRoot(const std::vector<Drive>& drives, const QString& root) {
  for (const Drive& drive : drives) {
    if (drive.root == root) return &drive;
  }
  return nullptr;
}

// Unmounted drives have an empty root, so their device names them instead. This lets order checks
// and failure messages show "/dev/sr1" rather than a blank.
QStringList Roots(const std::vector<Drive>& drives) {
  QStringList roots;
  for (const Drive& drive : drives) roots.append(drive.mounted ? drive.root : drive.device);
  return roots;
}

}  // namespace

// Each slot builds its own FakeSystem, so no test sees files written by another.
class DriveTableTest : public QObject {
  Q_OBJECT

 private slots:
  // For network mounts the label and the device are both the source field. For fuseiso the device
  // is the source field "fuseiso". sda1 is mounted three times, at /mnt/nfs (covered by nfs4), at
  // / and at /srv/shared, and is expected only at "/".
  void KindsOfDrives_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<DriveType>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("device");
    QTest::newRow("ext4 partition, labelled") << "/" << DriveType::kFixed << "system"
                                              << "/dev/sda1";
    QTest::newRow("vfat on a removable disk") << "/media/stick" << DriveType::kRemovable << ""
                                              << "/dev/sdb1";
    QTest::newRow("iso9660 on an optical drive, labelled")
        << "/media/cdrom" << DriveType::kCdRom << "My Disc"
        << "/dev/sr0";
    QTest::newRow("fuseiso") << "/media/fuse-iso" << DriveType::kCdRom << ""
                             << "fuseiso";
    QTest::newRow("loop device of an .ISO file") << "/media/mac-disc" << DriveType::kCdRom << ""
                                                 << "/dev/loop2";
    QTest::newRow("loop device of an .img file") << "/media/image" << DriveType::kFixed << ""
                                                 << "/dev/loop3";
    QTest::newRow("SCSI drive of type 5") << "/media/dvd-ram" << DriveType::kCdRom << ""
                                          << "/dev/sdd";
    QTest::newRow("nfs4 over an earlier mount")
        << "/mnt/nfs" << DriveType::kNetwork << "server:/export"
        << "server:/export";
    QTest::newRow("cifs") << "/mnt/share" << DriveType::kNetwork << "//nas/music"
                          << "//nas/music";
    QTest::newRow("sshfs") << "/home/u/remote" << DriveType::kNetwork << "u@host:/home"
                           << "u@host:/home";
    QTest::newRow("tmpfs") << "/tmp" << DriveType::kRamDisk << ""
                           << "tmpfs";
    QTest::newRow("escaped space") << "/media/my disc" << DriveType::kFixed << ""
                                   << "/dev/sdc1";
    QTest::newRow("escaped backslash and tab") << "/media/a\\b\tc" << DriveType::kFixed << ""
                                               << "/dev/sdc1";
    QTest::newRow("desktop mount under /run/media")
        << "/run/media/u/CAMERA" << DriveType::kRemovable << ""
        << "/dev/sdf1";
    QTest::newRow("btrfs subvolume") << "/data" << DriveType::kFixed << ""
                                     << "/dev/sdg1";
  }
  // Every row reads the full mixed system, so each expected drive is found among all the others
  // rather than alone.
  void KindsOfDrives() {
    QFETCH(QString, root);
    QFETCH(DriveType, type);
    QFETCH(QString, label);
    QFETCH(QString, device);
    FakeSystem system;
    BuildMixedSystem(system);
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    const Drive* drive = FindByRoot(drives, root);
    // On a miss, the message lists every root or device that was read, so the failure shows what
    // came back instead.
    QVERIFY2(drive != nullptr, qPrintable(Roots(drives).join(QStringLiteral(", "))));
    QCOMPARE(drive->type, type);
    QCOMPARE(drive->label, label);
    QCOMPARE(drive->device, device);
    QVERIFY(drive->mounted);
  }

  // Single lines of the kernel's table as they come in practice, each read beside a root mount.
  void MountinfoSamples_data() {
    // Prefixing a root mount to each sample means a count of two proves the sample line produced
    // exactly one drive.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("device");
    QTest::addColumn<DriveType>("type");
    // No /sys entries exist in these samples, so even vfat on sdb1 has no removable flag to find
    // and reads as kFixed.
    QTest::newRow("no optional field")
        << QByteArray("30 1 8:17 / /media/stick rw,relatime - vfat /dev/sdb1 rw")
        << "/media/stick" << "/dev/sdb1" << DriveType::kFixed;
    QTest::newRow("several optional fields")
        << QByteArray("31 1 8:18 / /media/x rw shared:7 master:2 propagate_from:3 unbindable - "
                      "ext4 /dev/sdb2 rw")
        << "/media/x" << "/dev/sdb2" << DriveType::kFixed;
    QTest::newRow("escaped spaces in mount point and image name")
        << QByteArray("32 1 0:40 / /media/my\\040iso rw,nosuid shared:9 - fuse.fuseiso "
                      "/home/u/Old\\040Disc.iso rw,user_id=0")
        << "/media/my iso" << "/home/u/Old Disc.iso" << DriveType::kCdRom;
    QTest::newRow("escaped newline") << QByteArray("33 1 8:19 / /media/a\\012b rw - ext4 /dev/sdb3 rw")
                                     << "/media/a\nb" << "/dev/sdb3" << DriveType::kFixed;
    QTest::newRow("bind mount of a folder of an unlisted disk")
        << QByteArray("34 1 8:20 /export/pub /srv/pub rw shared:3 - xfs /dev/sdb4 rw")
        << "/srv/pub" << "/dev/sdb4" << DriveType::kFixed;
    QTest::newRow("nfs") << QByteArray("35 1 0:50 / /mnt/n rw - nfs srv:/x rw,vers=3")
                         << "/mnt/n" << "srv:/x" << DriveType::kNetwork;
    QTest::newRow("fuse network") << QByteArray("36 1 0:51 / /mnt/s rw - fuse.sshfs u@h:/ rw")
                                  << "/mnt/s" << "u@h:/" << DriveType::kNetwork;
    // The subtype after "fuse." decides the type: fuse.sshfs is kNetwork, while fuse.faultfs falls
    // back to kFixed.
    QTest::newRow("fuse of our own") << QByteArray("37 1 0:52 / /mnt/f rw - fuse.faultfs faultfs rw")
                                     << "/mnt/f" << "faultfs" << DriveType::kFixed;
    // With no loop folder under /sys, the iso9660 and udf filesystem types alone give kCdRom.
    QTest::newRow("iso9660 image on a loop device")
        << QByteArray("38 1 7:9 / /media/iso ro - iso9660 /dev/loop9 ro")
        << "/media/iso" << "/dev/loop9" << DriveType::kCdRom;
    QTest::newRow("udf") << QByteArray("39 1 7:8 / /media/dvd ro - udf /dev/loop8 ro")
                         << "/media/dvd" << "/dev/loop8" << DriveType::kCdRom;
    QTest::newRow("ram disk") << QByteArray("40 1 0:53 / /scratch rw - ramfs none rw")
                              << "/scratch" << "none" << DriveType::kRamDisk;
  }
  void MountinfoSamples() {
    QFETCH(QByteArray, line);
    QFETCH(QString, root);
    QFETCH(QString, device);
    QFETCH(DriveType, type);
    FakeSystem system;
    system.SetMountTable("25 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n" + line + "\n");
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    QCOMPARE(drives.size(), std::size_t{2});
    const Drive* drive = FindByRoot(drives, root);
    QVERIFY2(drive != nullptr, qPrintable(Roots(drives).join(QStringLiteral(", "))));
    QCOMPARE(drive->device, device);
    QCOMPARE(drive->type, type);
    QVERIFY(drive->mounted);
    // The optical flag is about the drive, not the filesystem. Rows of type kCdRom still read as
    // not optical here, because no optical drive exists under /sys.
    QVERIFY(!drive->optical);
  }

  // An overlay is a container's root: listed as "/", and only there.
  void OverlayAsRoot() {
    // The overlay at "/" is kept with "overlay" as its device, and the overlay at a deeper path is
    // dropped.
    FakeSystem system;
    system.SetMountTable(
        "1 0 0:30 / / rw - overlay overlay rw,lowerdir=/l1:/l2,upperdir=/u\n"
        "2 1 0:31 / /var/lib/engine/merged rw - overlay overlay rw,lowerdir=/l\n");
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    QCOMPARE(Roots(drives), QStringList({"/"}));
    QCOMPARE(drives.front().device, QString("overlay"));
  }

  // Each path is mounted in BuildMixedSystem and must produce no drive at all.
  void LeftOut_data() {
    QTest::addColumn<QString>("root");
    QTest::newRow("proc") << "/proc";
    QTest::newRow("sysfs") << "/sys";
    QTest::newRow("cgroup2") << "/sys/fs/cgroup";
    QTest::newRow("devtmpfs") << "/dev";
    QTest::newRow("binfmt_misc") << "/proc/sys/fs/binfmt_misc";
    QTest::newRow("autofs") << "/mnt/auto";
    QTest::newRow("tmpfs of the system under /run") << "/run";
    QTest::newRow("tmpfs under /dev") << "/dev/shm";
    QTest::newRow("bind mount of a listed disk") << "/srv/shared";
    QTest::newRow("bind mount inside a listed subvolume") << "/srv/inner";
    QTest::newRow("overlay of a container engine") << "/var/lib/docker/overlay2/abc/merged";
  }
  // Only absence is checked, so a row passes even if the path is present in the table under
  // another device.
  void LeftOut() {
    QFETCH(QString, root);
    FakeSystem system;
    BuildMixedSystem(system);
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    QVERIFY2(FindByRoot(drives, root) == nullptr, qPrintable(root));
  }

  // Mounted drives part by part in path order, then every optical drive by device name, each
  // once: the DVD-RAM drive (sdd) and sr0 with their discs' mount points, sr1 empty.
  void Order() {
    // Sixteen drives in all. Indices 0 to 12 are the mounted drives that are not optical, sorted
    // by path, and index 12 is /tmp. Indices 13 to 15 are sdd, sr0 and sr1, ordered by device
    // name, even though /media/dvd-ram and /media/cdrom would fall among the paths.
    // /media/fuse-iso is kCdRom yet stays in path order, because no optical drive holds it.
    FakeSystem system;
    BuildMixedSystem(system);
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    const QStringList expected = {"/",
                                  "/data",
                                  "/home/u/remote",
                                  "/media/a\\b\tc",
                                  "/media/fuse-iso",
                                  "/media/image",
                                  "/media/mac-disc",
                                  "/media/my disc",
                                  "/media/stick",
                                  "/mnt/nfs",
                                  "/mnt/share",
                                  "/run/media/u/CAMERA",
                                  "/tmp",
                                  "/media/dvd-ram",
                                  "/media/cdrom",
                                  "/dev/sr1"};
    QCOMPARE(Roots(drives), expected);
    const QStringList devices = {drives[13].device, drives[14].device, drives[15].device};
    QCOMPARE(devices, QStringList({"/dev/sdd", "/dev/sr0", "/dev/sr1"}));
    for (std::size_t i = 13; i < drives.size(); ++i) {
      QVERIFY(drives[i].optical);
      QCOMPARE(drives[i].type, DriveType::kCdRom);
    }
    QVERIFY(!drives[12].optical);
    const Drive& empty = drives.back();
    QVERIFY(!empty.mounted);
    QCOMPARE(empty.root, QString());
  }

  // Paths that are parents of others sort before them even where a plain text order would not
  // ("/media/a b" would come before "/media/a/b" by characters).
  void OrderKeepsFoldersBeforeTheirContents() {
    // Comparing folder by folder, "a" is a prefix of "a b", so /media/a/b sorts before "/media/a
    // b". Comparing by characters, ' ' (0x20) sorts before '/' (0x2F) and would swap them. Parent
    // ids of 0 make every mount top level.
    FakeSystem system;
    system.SetMountTable(
        "1 0 8:1 / /media/a\\040b rw - ext4 /dev/sda1 rw\n"
        "2 0 8:2 / /media/a/b rw - ext4 /dev/sda2 rw\n"
        "3 0 8:3 / /media/a rw - ext4 /dev/sda3 rw\n"
        "4 0 8:4 / / rw - ext4 /dev/sda4 rw\n");
    QCOMPARE(Roots(ReadDriveTable(system.Source())),
             QStringList({"/", "/media/a", "/media/a/b", "/media/a b"}));
  }

  // Containers bind single files (/etc/hosts) from disks that are not otherwise mounted.
  void BoundFileLeftOut() {
    // The mount point is a real 10-byte file in the temporary tree, encoded the way the local file
    // system names it. vda1 appears nowhere else, so its line is the only candidate for a drive
    // besides "/".
    FakeSystem system;
    system.Tree().MakeFile("hosts", 10);
    const QByteArray hosts = QFile::encodeName(QString::fromStdString(system.Tree().Path("hosts")));
    system.SetMountTable(
        "1 0 0:30 / / rw - overlay overlay rw\n"
        "2 1 254:1 /containers/c1/hosts " +
        hosts + " rw - ext4 /dev/vda1 rw\n");
    QCOMPARE(Roots(ReadDriveTable(system.Source())), QStringList({"/"}));
  }

  // The mount table is never written. The fallback "/" still comes first and counts as mounted,
  // and sr0, known only from /sys, follows as an unmounted drive named by its device.
  void NoMountTableStillGivesRoot() {
    FakeSystem system;
    system.AddDisk("sr0", "11:0", true);
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    QCOMPARE(Roots(drives), QStringList({"/", "/dev/sr0"}));
    QVERIFY(drives.front().mounted);
  }

  // /proc files give a size of 0; the table must be read all the same. Every system mounts
  // something on "/" (only the fallback for a missing table has no device).
  void ReadsRunningSystem() {
    // The call without arguments reads the machine running the test. A non-empty device on "/"
    // tells a real read apart from the fallback, whose device is empty.
    const std::vector<Drive> drives = ReadDriveTable();
    const int root = quorbin::ui::DriveHolding(drives, "/");
    QVERIFY(root >= 0);
    QCOMPARE(drives[root].root, QString("/"));
    QVERIFY2(!drives[root].device.isEmpty(), "the mount table was not read");
  }

  // A table read from a file (the tests' seam) is watched as a file: a burst of rewrites is one
  // change, told within a second; a quiet table tells nothing.
  void FixtureTableIsWatched() {
    // The first 300 ms wait shows a quiet table emits nothing. The five rewrites then follow with
    // no pause between them. QTRY waits up to 1000 ms for exactly one signal, and the clock
    // confirms it arrived within a second. The second 300 ms wait shows no late second signal. The
    // last rewrite (i = 4) is what a fresh read sees, so /media/4 sorts last after "/".
    FakeSystem system;
    system.SetMountTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    quorbin::ui::MountTableWatcher watcher(system.Source().mountinfo);
    QVERIFY(watcher.Watching());
    QSignalSpy changes(&watcher, &quorbin::ui::MountTableWatcher::Changed);
    QTest::qWait(300);
    QCOMPARE(changes.count(), 0);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i) {
      system.SetMountTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / /media/" +
                           QByteArray::number(i) + " rw - vfat /dev/sdb1 rw\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 1000);
    QVERIFY(clock.elapsed() < 1000);
    QTest::qWait(300);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(ReadDriveTable(system.Source()).back().root, QString("/media/4"));
  }

  // The root that names an optical drive's disc in the picker is the one the checker names for
  // the same device, whatever order the table lists its mounts in.
  void OpticalRootAgreesWithChecker_data() {
    // Each row mounts the disc in sr0 more than once, and the picker's chosen root must match the
    // checker's. "siblings" and its reversal show that line order does not decide. In "part-wise
    // order", "/media/a/b" wins because "a" sorts before "a-b" folder by folder, although '-'
    // (0x2D) sorts before '/' by characters. "whole before a part" prefers root "/" at /zz over
    // "/sub" at /aaaa. In "one mounted over", the tmpfs on /aaaa hides the disc there, leaving
    // /zz.
    QTest::addColumn<QByteArray>("mounts");
    QTest::addColumn<QString>("root");
    QTest::newRow("siblings") << QByteArray("40 25 11:0 / /zz ro - iso9660 /dev/sr0 ro\n"
                                            "41 25 11:0 / /aaaa ro - iso9660 /dev/sr0 ro\n")
                              << "/aaaa";
    QTest::newRow("siblings, the other way") << QByteArray(
        "41 25 11:0 / /aaaa ro - iso9660 /dev/sr0 ro\n"
        "40 25 11:0 / /zz ro - iso9660 /dev/sr0 ro\n")
                                             << "/aaaa";
    QTest::newRow("part-wise order") << QByteArray(
        "40 25 11:0 / /media/a-b ro - iso9660 /dev/sr0 ro\n"
        "41 25 11:0 / /media/a/b ro - iso9660 /dev/sr0 ro\n")
                                     << "/media/a/b";
    QTest::newRow("nested") << QByteArray(
        "40 25 11:0 / /media/disc/inner ro - iso9660 /dev/sr0 ro\n"
        "41 25 11:0 / /media/disc ro - iso9660 /dev/sr0 ro\n")
                            << "/media/disc";
    QTest::newRow("whole before a part") << QByteArray(
        "40 25 11:0 /sub /aaaa ro - udf /dev/sr0 ro\n"
        "41 25 11:0 / /zz ro - iso9660 /dev/sr0 ro\n")
                                         << "/zz";
    QTest::newRow("one mounted over") << QByteArray(
        "40 25 11:0 / /aaaa ro - iso9660 /dev/sr0 ro\n"
        "41 25 11:0 / /zz ro - iso9660 /dev/sr0 ro\n"
        "42 25 0:50 / /aaaa rw - tmpfs tmpfs rw\n")
                                      << "/zz";
  }
  // The disc is always the last drive, since optical drives follow the mounted ones.
  void OpticalRootAgreesWithChecker() {
    QFETCH(QByteArray, mounts);
    QFETCH(QString, root);
    FakeSystem system;
    system.AddDisk("sr0", "11:0", true);
    system.SetMountTable("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + mounts);
    const std::vector<Drive> drives = ReadDriveTable(system.Source());
    QCOMPARE(drives.back().device, QString("/dev/sr0"));
    QCOMPARE(drives.back().root, root);
    // The checker is given the same device path, its number 11:0 as a dev_t, and the same table
    // file. Its tray callback answers kDisc for every device, so only the mounts decide its root.
    const quorbin::checker::DriveRoot checker = quorbin::checker::FindDriveRoot(
        "/dev/sr0", makedev(11, 0), system.Tree().Path("mountinfo"),
        [](const std::string&) { return quorbin::drives::Tray::kDisc; });
    QCOMPARE(QString::fromStdString(checker.root), root);
  }

  // A label udev has none for (a disc image mounted through FUSE or a loop device, a system
  // without udev) is read from the medium the mount names; udev's, where it has one, is kept.
  void LabelFromTheMedium_data() {
    // "fused" is listed in the fuseiso table written below, so its label is read from the image.
    // "/media/other" is not listed, so it gets none. sdb1 has no udev link, so its node's bytes
    // give MYDISC. sdc1's udev link wins over the medium. A share's label is its source.
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<QString>("label");
    QTest::newRow("fuseiso: the image in its list")
        << QByteArray("40 25 0:40 / /media/fused rw - fuse.fuseiso fuseiso rw\n") << "MYDISC";
    QTest::newRow("fuseiso: not in its list")
        << QByteArray("40 25 0:40 / /media/other rw - fuse.fuseiso fuseiso rw\n") << "";
    QTest::newRow("a device node udev did not name")
        << QByteArray("40 25 8:17 / /media/stick ro - iso9660 /dev/sdb1 ro\n") << "MYDISC";
    QTest::newRow("udev's name first")
        << QByteArray("40 25 8:33 / /media/named ro - iso9660 /dev/sdc1 ro\n") << "Udev Name";
    QTest::newRow("a network share")
        << QByteArray("40 25 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n") << "server:/export";
  }
  void LabelFromTheMedium() {
    QFETCH(QByteArray, mount);
    QFETCH(QString, label);
    FakeSystem system;
    const TempTree& tree = system.Tree();
    tree.MakeDirectory("content");
    const std::string image = tree.Path("disc.iso");
    // An empty string means the image was made. Any other text is the reason, and the test is
    // skipped rather than failed.
    const std::string why_not = quorbin::testing::MakeIsoImage(tree.Path("content"), "MYDISC", image);
    if (!why_not.empty()) QSKIP(why_not.c_str());
    // The device nodes hold the image's bytes, as a real node would give them.
    for (const char* node : {"dev/sdb1", "dev/sdc1"}) {
      // QFile::copy does not overwrite, which works here only because each row builds a fresh
      // tree. The nodes are plain files inside the fake dev tree.
      QVERIFY(QFile::copy(QString::fromStdString(image), QString::fromStdString(tree.Path(node))));
    }
    system.AddDisk("sdb", "8:16", true);
    system.AddPartition("sdb", "sdb1", "8:17");
    system.AddDisk("sdc", "8:32", true);
    system.AddPartition("sdc", "sdc1", "8:33");
    system.AddLabel("Udev\\x20Name", "sdc1");
    // One line per mount: image path, mount point, type, options and two numbers, in the manner of
    // fstab.
    WriteText(tree.Path("mtab.fuseiso"), QByteArray::fromStdString(image) +
                                            " /media/fused fuseiso defaults 0 0\n");
    system.SetMountTable("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + mount);
    DriveTableSource source = system.Source();
    source.fuseiso_table = QString::fromStdString(tree.Path("mtab.fuseiso"));
    const std::vector<Drive> drives = ReadDriveTable(source);
    QCOMPARE(drives.size(), std::size_t{2});
    QCOMPARE(drives.back().label, label);
    // The window's first look opens no medium: udev's names and a share's name only.
    const QString udev_only = ReadDriveTable(source, DriveLabels::kUdevOnly).back().label;
    QCOMPARE(udev_only, label == "MYDISC" ? QString() : label);
  }

  // The drive holding a path is the deepest root that is the path itself or ends at a '/' before
  // the rest of it. So "/media/disc2" falls back to "/" (index 0), "/media/disc/inner/z" picks
  // index 2 over index 1, and a relative path gives -1.
  void HoldingDrive_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");
    QTest::newRow("root itself") << "/" << 0;
    QTest::newRow("on the root drive") << "/home/u" << 0;
    QTest::newRow("a mount point") << "/media/disc" << 1;
    QTest::newRow("inside a mount") << "/media/disc/x/y" << 1;
    QTest::newRow("same start, other folder") << "/media/disc2" << 0;
    QTest::newRow("nested mount wins") << "/media/disc/inner/z" << 2;
    QTest::newRow("not absolute") << "media/disc" << -1;
  }
  void HoldingDrive() {
    QFETCH(QString, path);
    QFETCH(int, expected);
    std::vector<Drive> drives(4);
    drives[0].root = "/";
    drives[1].root = "/media/disc";
    drives[2].root = "/media/disc/inner";
    drives[3].device = "/dev/sr1";  // no medium: holds nothing
    drives[3].mounted = false;
    drives[3].optical = true;
    QCOMPARE(quorbin::ui::DriveHolding(drives, path), expected);
  }

  // With no "/" among the drives, a path under no listed root gives -1 instead of falling back to
  // a root.
  void HoldingDriveWithoutRootDrive() {
    std::vector<Drive> drives(1);
    drives[0].root = "/media/disc";
    QCOMPARE(quorbin::ui::DriveHolding(drives, "/home"), -1);
    QCOMPARE(quorbin::ui::DriveHolding(drives, "/media/disc/a"), 0);
  }
};

// Starts a QCoreApplication without a GUI. The event loop it provides lets qWait, QTRY and
// QSignalSpy receive the watcher's signal. The class sits in this .cpp file, so its moc output
// must be included at the end.
QTEST_GUILESS_MAIN(DriveTableTest)
#include "drive_table_test.moc"
