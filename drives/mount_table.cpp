/*
 * Loads libmount on first use and reads a mount table into plain Mount records, then answers
 * questions over that vector. Those questions are path order, whether a mount point is hidden by a
 * later mount, and which mount best names a device. ReadMountTable produces the table. PathLess
 * feeds NamesDeviceBefore, which together with IsHidden drives MountNamingDevice.
 */
#include "drives/mount_table.h"

#include <libmount/libmount.h>

#include <algorithm>
#include <cstring>

#include "drives/c_library.h"

namespace quorbin::drives {
namespace {

// Each function pointer is bound by name from libmount, and loaded is true only when every one of
// them bound.
struct LibMount {
  decltype(&mnt_new_table) new_table = nullptr;
  decltype(&mnt_table_parse_file) parse_file = nullptr;
  decltype(&mnt_new_iter) new_iter = nullptr;
  decltype(&mnt_table_next_fs) next_fs = nullptr;
  decltype(&mnt_fs_get_target) get_target = nullptr;
  decltype(&mnt_fs_get_root) get_root = nullptr;
  decltype(&mnt_fs_get_devno) get_devno = nullptr;
  decltype(&mnt_fs_get_id) get_id = nullptr;
  decltype(&mnt_fs_get_fstype) get_fstype = nullptr;
  decltype(&mnt_fs_get_source) get_source = nullptr;
  decltype(&mnt_free_iter) free_iter = nullptr;
  decltype(&mnt_unref_table) unref_table = nullptr;
  bool loaded = false;

  LibMount() {
    // The library is opened once per process, when the first LibMount is built.
    static const CLibrary library("libmount.so.1");
    // The && chain stops at the first symbol that fails to bind, leaving the rest null and loaded
    // false.
    loaded = library.Bind(new_table, "mnt_new_table") &&
             library.Bind(parse_file, "mnt_table_parse_file") &&
             library.Bind(new_iter, "mnt_new_iter") &&
             library.Bind(next_fs, "mnt_table_next_fs") &&
             library.Bind(get_target, "mnt_fs_get_target") &&
             library.Bind(get_root, "mnt_fs_get_root") &&
             library.Bind(get_devno, "mnt_fs_get_devno") && library.Bind(get_id, "mnt_fs_get_id") &&
             library.Bind(get_fstype, "mnt_fs_get_fstype") &&
             library.Bind(get_source, "mnt_fs_get_source") &&
             library.Bind(free_iter, "mnt_free_iter") &&
             library.Bind(unref_table, "mnt_unref_table");
  }
};

// A null field becomes an empty string.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

// libmount reads the table as the kernel writes it: it undoes the octal escapes ("\040" for a
// space), skips the optional fields before "-", and splits the device number. It reads an
// mtab-style table (a FUSE tool's own list of its mounts) the same way.
std::vector<Mount> ReadMountTable(const std::string& path) {
  // Built on the first call; with no libmount, every call returns an empty table.
  static const LibMount mnt;
  std::vector<Mount> mounts;
  if (!mnt.loaded) return mounts;
  libmnt_table* table = mnt.new_table();
  if (table == nullptr) return mounts;
  if (mnt.parse_file(table, path.c_str()) == 0) {
    libmnt_iter* iter = mnt.new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (iter != nullptr && mnt.next_fs(table, iter, &fs) == 0) {
      const char* target = mnt.get_target(fs);
      // Only mounts on absolute mount points are kept.
      if (target == nullptr || target[0] != '/') continue;
      Mount mount;
      mount.id = mnt.get_id(fs);
      mount.number = mnt.get_devno(fs);
      mount.root = Text(mnt.get_root(fs));
      mount.target = target;
      mount.fs_type = Text(mnt.get_fstype(fs));
      mount.source = Text(mnt.get_source(fs));
      mounts.push_back(std::move(mount));
    }
    mnt.free_iter(iter);
  }
  mnt.unref_table(table);
  return mounts;
}

// Runs of slashes are skipped and parts are compared one at a time. For "/a/b" against "/a-b", "a"
// is compared with "a-b", and the shorter prefix orders first, so "/a/b" comes before "/a-b".
bool PathLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && a[i] == '/') ++i;
    while (j < b.size() && b[j] == '/') ++j;
    // When one path runs out, it is less only if the other still has a part: equal paths, or "/a"
    // against "/a/", are not less.
    if (i == a.size() || j == b.size()) return i == a.size() && j < b.size();
    const std::size_t end_a = std::min(a.find('/', i), a.size());
    const std::size_t end_b = std::min(b.find('/', j), b.size());
    const int order = a.compare(i, end_a - i, b, j, end_b - j);
    if (order != 0) return order < 0;
    i = end_a;
    j = end_b;
  }
}

// Only later entries count, since a later mount on the same point covers the earlier one; each
// call scans the rest of the table.
bool IsHidden(const std::vector<Mount>& table, std::size_t index) {
  return std::any_of(table.begin() + static_cast<std::ptrdiff_t>(index) + 1, table.end(),
                     [&](const Mount& later) { return later.target == table[index].target; });
}

bool NamesDeviceBefore(const Mount& a, const Mount& b) {
  const bool a_whole = a.root == "/";
  const bool b_whole = b.root == "/";
  if (a_whole != b_whole) return a_whole;
  return PathLess(a.target, b.target);
}

// Unhidden mounts beat hidden ones, and then NamesDeviceBefore decides. For one device on "/zz"
// and "/aaaa", both whole and unhidden, "/aaaa" wins. On a tie, the earlier entry is kept.
const Mount* MountNamingDevice(const std::vector<Mount>& table, dev_t number) {
  const Mount* best = nullptr;
  bool best_hidden = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].number != number) continue;
    const bool hidden = IsHidden(table, i);
    if (best == nullptr || (best_hidden && !hidden) ||
        (best_hidden == hidden && NamesDeviceBefore(table[i], *best))) {
      best = &table[i];
      best_hidden = hidden;
    }
  }
  return best;
}

const Mount* MountWithId(const std::vector<Mount>& table, int id) {
  for (const Mount& mount : table) {
    if (mount.id == id) return &mount;
  }
  return nullptr;
}

}  // namespace quorbin::drives
