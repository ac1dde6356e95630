// From the command line's verification options to a VerifyPlan: lists read (or found, with
// --sums auto), the lists' own files left out of the check, a manifest refused where it would
// land inside the checked tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checker/verify/digest.h"
#include "checker/verify/manifest_file.h"
#include "checker/verify/sum_list.h"

namespace quorbin::verify {

// What one run verifies, fixed before the walk starts.
struct VerifyPlan {
  std::string start;  // the checked directory, absolute
  std::vector<SumList> lists;
  // Paths below the checked directory that are not checked: the lists' own files.
  std::vector<std::string> skipped;
  bool strict = false;                    // a file no list names is an error
  std::optional<Algorithm> hash;          // --hash: the manifest's digest, shown in JSON
  // --write-sums: the target, checked; null for none.
  std::shared_ptr<ManifestFile> manifest;
  std::string compare_source;             // --compare; empty for none
  bool json = false;
};

struct VerifyRequest {
  std::vector<std::string> sums;  // each --sums FILE, or "auto"; every one is used
  bool strict = false;       // --strict
  std::string write_sums;    // --write-sums FILE
  std::string hash;          // --hash ALG
  std::string compare;       // --compare SRC
  bool json = false;         // --json

  bool Any() const {
    return !sums.empty() || strict || !write_sums.empty() || !hash.empty() || !compare.empty() ||
           json;
  }
};

// `start` is the checked directory, absolute and normalized. False with a message for the user
// (a usage error) when the request cannot be carried out. `warnings` gets lines to show on
// standard error (malformed list lines).
bool BuildPlan(const VerifyRequest& request, const std::string& start, VerifyPlan& plan,
               std::string& error, std::string& warnings);

}  // namespace quorbin::verify
