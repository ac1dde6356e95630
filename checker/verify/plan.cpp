/*
 * BuildPlan turns a VerifyRequest into a VerifyPlan, checking the option combinations in a fixed
 * order and stopping at the first error, which it reports through `error`. Each list, whether
 * named or found by --sums auto, goes through AddList. AddList reads the list, turns its malformed
 * lines into warnings, and adds the list's own path to plan.skipped when InsideTree places it
 * below the resolved start directory. With --write-sums the target is checked by
 * ManifestFile::Check against a freshly opened descriptor of the start directory. With --compare
 * the source must be a directory that neither contains nor lies within the checked one, as
 * DirectoryWithin judges.
 */
#include "checker/verify/plan.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/path_text.h"
#include "checker/verify/tree_identity.h"

namespace quorbin::verify {
namespace {

// The real path of an existing directory; empty when it has none.
std::string RealDirectory(const std::string& path) {
  // realpath fails for a path that does not exist or cannot be resolved; the empty result then
  // means "unknown" to every caller.
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Where `file` (existing or not) lies below `real_start`: its relative path, or nullopt when it is
// outside. The file's own directory is resolved, so links and ".." cannot hide it.
std::optional<std::string> InsideTree(const std::string& file, const std::string& real_start) {
  const std::optional<std::string> working = CurrentDirectory();
  // A relative name needs the current directory to be placed; without one the list is simply not
  // skipped.
  if (file.empty() || (file[0] != '/' && !working)) return std::nullopt;
  const std::string absolute = NormalizeDirectoryPath(file, working ? *working : "/");
  const std::size_t slash = absolute.rfind('/');
  // Only the parent is resolved, so the file itself need not exist: "/a/b/SUMS" resolves "/a/b",
  // while "/SUMS" (slash at 0) resolves "/".
  const std::string parent = RealDirectory(slash == 0 ? "/" : absolute.substr(0, slash));
  if (parent.empty() || real_start.empty()) return std::nullopt;
  // A parent of "/" contributes nothing, so "/SUMS" stays "/SUMS" rather than "//SUMS".
  const std::string real = (parent == "/" ? "" : parent) + absolute.substr(slash);
  // The trailing slash keeps "/mnt/disc2/x" from counting as inside "/mnt/disc"; a start of "/"
  // contains every absolute path.
  const std::string prefix = real_start == "/" ? "/" : real_start + "/";
  if (real.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // For example, with real_start "/mnt/disc" and real "/mnt/disc/sub/SUMS", the result is
  // "sub/SUMS".
  return real.substr(prefix.size());
}

bool AddList(const std::string& path, const std::string& real_start, VerifyPlan& plan,
             std::string& error, std::string& warnings) {
  SumList list;
  if (!ReadSumList(path, list, error)) return false;
  for (const int line : list.malformed_lines) {
    warnings += "'" + path + "', line " + std::to_string(line) + ": not a checksum line\n";
  }
  // A list made only of comments, blanks or malformed lines is refused, since it would verify
  // nothing.
  if (list.Size() == 0) {
    error = "no checksum lines in '" + path + "'";
    return false;
  }
  // A list outside the checked tree adds nothing to skipped.
  if (auto inside = InsideTree(path, real_start)) plan.skipped.push_back(std::move(*inside));
  plan.lists.push_back(std::move(list));
  return true;
}

}  // namespace

bool BuildPlan(const VerifyRequest& request, const std::string& start, VerifyPlan& plan,
               std::string& error, std::string& warnings) {
  // Empty when start cannot be resolved; InsideTree then never places a list, so no list file is
  // skipped.
  const std::string real_start = RealDirectory(start);
  plan.start = start;
  plan.json = request.json;
  plan.strict = request.strict;

  if (request.strict && request.sums.empty()) {
    error = "--strict needs --sums";
    return false;
  }
  if (!request.hash.empty()) {
    plan.hash = AlgorithmFromName(request.hash);
    if (!plan.hash) {
      error = "unknown digest '" + request.hash +
              "' (md5, sha1, sha224, sha256, sha384, sha512, crc32)";
      return false;
    }
    // --hash alone would have no output to affect, so it is refused.
    if (request.write_sums.empty() && !request.json) {
      error = "--hash needs --write-sums or --json";
      return false;
    }
  }

  if (!request.write_sums.empty()) {
    if (!plan.hash) plan.hash = Algorithm::kSha256;
    // The manifest's lines carry no tag from which CRC32 could be told apart, so that digest is
    // refused even when named explicitly.
    if (*plan.hash == Algorithm::kCrc32) {
      error = "--write-sums writes md5sum-style lists: use md5, sha1, sha224, sha256, sha384 or "
              "sha512";
      return false;
    }
    const posix::OpenedDirectory checked = posix::OpenDirectoryPath(start);
    if (!checked.fd.Valid()) {
      error = "cannot open directory '" + start + "': " + std::strerror(checked.error);
      return false;
    }
    plan.manifest = std::make_shared<ManifestFile>();
    if (!plan.manifest->Check(request.write_sums, checked.fd.Get(), error)) return false;
  }

  // Every list given is used: a file that two lists name must match both.
  for (const std::string& sums : request.sums) {
    if (sums != "auto") {
      if (!AddList(sums, real_start, plan, error, warnings)) return false;
      continue;
    }
    // Only the start directory itself is searched; each found name is joined to start, with "/"
    // handled so the path does not begin "//".
    const std::vector<std::string> found = FindDistributionLists(start);
    if (found.empty()) {
      error = "--sums auto: no md5sum.txt, MD5SUMS, SHA1SUMS, SHA256SUMS, SHA512SUMS or *.sfv in '" +
              start + "'";
      return false;
    }
    for (const std::string& name : found) {
      if (!AddList((start == "/" ? "" : start) + "/" + name, real_start, plan, error, warnings)) {
        return false;
      }
    }
  }

  if (!request.compare.empty()) {
    struct stat info;
    // stat follows links, so a link to a directory is accepted as the source.
    if (stat(request.compare.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = "--compare: '" + request.compare + "' is not a directory";
      return false;
    }
    // A tree compared with itself, or with a part of itself, proves nothing.
    const posix::OpenedDirectory source = posix::OpenDirectoryPath(request.compare);
    const posix::OpenedDirectory checked = posix::OpenDirectoryPath(start);
    // When either directory cannot be opened, the containment test is passed over and the source
    // is kept.
    if (source.fd.Valid() && checked.fd.Valid() &&
        (DirectoryWithin(source.fd.Get(), checked.fd.Get()) ||
         DirectoryWithin(checked.fd.Get(), source.fd.Get()))) {
      error = "--compare: the source '" + request.compare +
              "' is the checked directory, or lies inside or above it; compare with another copy";
      return false;
    }
    plan.compare_source = request.compare;
  }
  return true;
}

}  // namespace quorbin::verify
