#include "plan.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "path_text.h"

namespace quorbin::verify {
namespace {

// The real path of an existing directory; empty when it has none.
std::string RealDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Where `file` (existing or not) lies below `real_start`: its relative path, or nullopt when it is
// outside. The file's own directory is resolved, so links and ".." cannot hide it.
std::optional<std::string> InsideTree(const std::string& file, const std::string& real_start) {
  const std::optional<std::string> working = CurrentDirectory();
  if (file.empty() || (file[0] != '/' && !working)) return std::nullopt;
  const std::string absolute = NormalizeDirectoryPath(file, working ? *working : "/");
  const std::size_t slash = absolute.rfind('/');
  const std::string parent = RealDirectory(slash == 0 ? "/" : absolute.substr(0, slash));
  if (parent.empty() || real_start.empty()) return std::nullopt;
  const std::string real = (parent == "/" ? "" : parent) + absolute.substr(slash);
  const std::string prefix = real_start == "/" ? "/" : real_start + "/";
  if (real.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return real.substr(prefix.size());
}

bool AddList(const std::string& path, const std::string& real_start, VerifyPlan& plan,
             std::string& error, std::string& warnings) {
  SumList list;
  if (!ReadSumList(path, list, error)) return false;
  for (const int line : list.malformed_lines) {
    warnings += "'" + path + "', line " + std::to_string(line) + ": not a checksum line\n";
  }
  if (list.entries.empty()) {
    error = "no checksum lines in '" + path + "'";
    return false;
  }
  if (auto inside = InsideTree(path, real_start)) plan.skipped.push_back(std::move(*inside));
  plan.lists.push_back(std::move(list));
  return true;
}

}  // namespace

bool BuildPlan(const VerifyRequest& request, const std::string& start, VerifyPlan& plan,
               std::string& error, std::string& warnings) {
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
      error = "unknown digest '" + request.hash + "' (md5, sha1, sha256, sha512, crc32)";
      return false;
    }
    if (request.write_sums.empty() && !request.json) {
      error = "--hash needs --write-sums or --json";
      return false;
    }
  }

  if (!request.write_sums.empty()) {
    if (!plan.hash) plan.hash = Algorithm::kSha256;
    if (*plan.hash == Algorithm::kCrc32) {
      error = "--write-sums writes md5sum-style lists: use md5, sha1, sha256 or sha512";
      return false;
    }
    // The checked tree is only read: a manifest inside it would be a write to it, and would list
    // itself half-written.
    if (InsideTree(request.write_sums, real_start)) {
      error = "the manifest '" + request.write_sums +
              "' would be inside the checked directory; write it elsewhere";
      return false;
    }
    plan.manifest_path = request.write_sums;
  }

  if (request.sums == "auto") {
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
  } else if (!request.sums.empty()) {
    if (!AddList(request.sums, real_start, plan, error, warnings)) return false;
  }

  if (!request.compare.empty()) {
    struct stat info;
    if (stat(request.compare.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      error = "--compare: '" + request.compare + "' is not a directory";
      return false;
    }
    plan.compare_source = request.compare;
  }
  return true;
}

}  // namespace quorbin::verify
