// Runs a program for a test and collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorbin::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Runs in the child before exec (set limits, say).
  std::function<void()> in_child;
  // Sent once `signal_after` has passed, if the program still runs (0: none).
  int signal = 0;
  std::chrono::milliseconds signal_after{0};
  // Killed after this, so a hanging program fails the test instead of hanging it.
  std::chrono::milliseconds time_limit{60'000};
  std::vector<std::string> environment{"LC_ALL=C.UTF-8"};
  // False: standard output is a pipe that nobody reads, as a reader that stopped reading leaves
  // it; `out` stays empty.
  bool read_out = true;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace quorbin::testing
