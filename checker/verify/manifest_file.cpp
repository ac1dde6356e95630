/*
 * Writes the manifest beside its target under a random temporary name and puts it in place only by
 * rename, so the target holds either its old contents or the finished list. Check splits the path,
 * holds the directory open, and refuses a target that is not a regular file or that lies inside
 * the checked tree. Create then makes the temporary file, and Commit flushes, syncs and renames
 * it. Discard, which the destructor also runs, deletes a temporary file that was never committed.
 * Every later step works through the directory_ that Check opened.
 */
#include "checker/verify/manifest_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "checker/verify/file_kind.h"
#include "checker/verify/tree_identity.h"

namespace quorbin::verify {
namespace {

// A name in the manifest's directory that nobody can foresee: 72 random bits.
std::string UnforeseeableName() {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[12];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string name = ".quorbin32-";
  // Each of the 12 bytes picks one of 64 characters by its low 6 bits: 12 × 6 = 72 bits.
  for (const unsigned char byte : bytes) name.push_back(kDigits[byte & 63]);
  return name + ".partial";
}

}  // namespace

ManifestFile::~ManifestFile() { Discard(); }

bool ManifestFile::Check(const std::string& path, int start_fd, std::string& error) {
  path_ = path;
  const std::size_t slash = path.rfind('/');
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  // "out.txt" lives in ".", "/m" in "/", and "dir/" has an empty name, which is refused below.
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (name_.empty() || name_ == "." || name_ == "..") {
    error = "the manifest '" + path + "' is a directory; name a file";
    return false;
  }
  directory_ = posix::UniqueFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_.Valid()) {
    error = "cannot open the manifest's directory '" + directory + "': " + std::strerror(errno);
    return false;
  }
  struct stat info;
  // A missing manifest is fine; an existing one must be a regular file to be replaced.
  if (fstatat(directory_.Get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = "the manifest '" + path + "' exists and is " + KindOfMode(info.st_mode) +
              "; only a regular file is replaced";
      return false;
    }
  } else if (errno != ENOENT) {
    error = "cannot look at the manifest '" + path + "': " + std::strerror(errno);
    return false;
  }
  // The checked tree is only read: a manifest inside it would be a write to it, and would list
  // itself half-written.
  if (DirectoryWithin(directory_.Get(), start_fd)) {
    error = "the manifest '" + path + "' would be inside the checked directory; write it elsewhere";
    return false;
  }
  return true;
}

bool ManifestFile::Create(std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UnforeseeableName();
    // O_EXCL with O_NOFOLLOW either creates a new file or fails, never opening an existing file or
    // a link; EEXIST tries another name, up to 100.
    const int fd = openat(directory_.Get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = "cannot create a file beside '" + path_ + "': " + std::strerror(errno);
      return false;
    }
    partial_ = name;
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
      error = "cannot write '" + path_ + "': " + std::strerror(errno);
      close(fd);
      // stream_ is still null here, so Discard only deletes the new file.
      Discard();
      return false;
    }
    return true;
  }
  error = "cannot create a file beside '" + path_ + "': every name tried was taken";
  return false;
}

bool ManifestFile::Commit(std::string& error) {
  if (stream_ == nullptr) {
    error = "cannot write '" + path_ + "': it was never created";
    return false;
  }
  int failure = 0;
  // ferror sets no errno, so EIO is reported when errno is 0; the first failure among flush, fsync
  // and close is the one kept.
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failure = errno != 0 ? errno : EIO;
  if (failure == 0 && fsync(fileno(stream_)) != 0) failure = errno;
  if (std::fclose(stream_) != 0 && failure == 0) failure = errno;
  stream_ = nullptr;
  struct stat info;
  // Swapped for something else during the run: not replaced by surprise.
  if (failure == 0 && fstatat(directory_.Get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    error = "the manifest '" + path_ + "' became " + KindOfMode(info.st_mode) +
            " during the run; not replaced";
    Discard();
    return false;
  }
  // The rename replaces the target in one step.
  if (failure == 0 &&
      renameat(directory_.Get(), partial_.c_str(), directory_.Get(), name_.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    error = "cannot write '" + path_ + "': " + std::strerror(failure);
    Discard();
    return false;
  }
  // Cleared so that a later Discard does not delete a file of that name.
  partial_.clear();
  // The rename lasts only once the directory is on the disk too.
  if (fsync(directory_.Get()) != 0 && errno != EINVAL && errno != EROFS) {
    error = "cannot write '" + path_ + "' to the disk: " + std::strerror(errno);
    return false;
  }
  return true;
}

void ManifestFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  Abandon();
  partial_.clear();
}

void ManifestFile::Abandon() {
  if (!partial_.empty()) unlinkat(directory_.Get(), partial_.c_str(), 0);
}

}  // namespace quorbin::verify
