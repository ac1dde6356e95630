/*
 * Makes a unique scratch directory under TMPDIR (or /tmp) and builds directories, files, symlinks
 * and FIFOs by paths relative to it. On destruction it deletes everything beneath it through
 * directory descriptors, then the root itself.
 */
#include "tests/support/temp_tree.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace quorbin::testing {
namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Removes everything under `fd` by names relative to it, so that paths of any length go too.
void RemoveContents(int fd) {
  // fdopendir takes over `fd`; if it fails, `fd` is closed here, since closedir will never run.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Flag 0 removes anything but a directory; when that fails, the entry is opened as a directory
    // without following links, emptied recursively, then removed with AT_REMOVEDIR.
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) continue;
    const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (child >= 0) {
      RemoveContents(child);
      unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
  }
  closedir(dir);
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/quorbin-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  Check(mkdtemp(buffer.data()) != nullptr, "mkdtemp");
  root_ = buffer.data();
}

TempTree::~TempTree() {
  const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  // If the root cannot be opened, rmdir still removes it when it is empty.
  if (fd >= 0) RemoveContents(fd);
  rmdir(root_.c_str());
}

void TempTree::MakeDirectory(const std::string& relative) const {
  Check(mkdir(Path(relative).c_str(), 0755) == 0, "mkdir " + relative);
}

void TempTree::MakeFile(const std::string& relative, std::uint64_t size) const {
  MakeFileAt(Path(relative), size);
}

void TempTree::MakeFileAt(const std::string& path, std::uint64_t size) {
  const std::string& relative = path;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "create " + relative);
  std::vector<char> chunk(1 << 16);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + 1);
  while (size > 0) {
    // Writes in chunks of at most 65536 bytes: for a size of 100000, it writes 65536 and then
    // 34464.
    const std::size_t part = size < chunk.size() ? static_cast<std::size_t>(size) : chunk.size();
    // A short write counts as a failure and throws.
    Check(write(fd, chunk.data(), part) == static_cast<ssize_t>(part), "write " + relative);
    size -= part;
  }
  close(fd);
}

void TempTree::MakeSymlink(const std::string& target, const std::string& relative) const {
  Check(symlink(target.c_str(), Path(relative).c_str()) == 0, "symlink " + relative);
}

void TempTree::MakeFifo(const std::string& relative) const {
  Check(mkfifo(Path(relative).c_str(), 0644) == 0, "mkfifo " + relative);
}

}  // namespace quorbin::testing
