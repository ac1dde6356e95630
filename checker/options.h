// The checker's command line, read into one value before anything is opened: which directory,
// which verification and rescue modes, how many files at once, whether to show progress.
// Reading it prints nothing and ends nothing, so every answer can be checked in-process; main()
// turns the outcome into output and an exit status.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "checker/rescue/rescue_observer.h"
#include "checker/verify/plan.h"

namespace quorbin::checker {

constexpr const char* kProgram = "quorbin32-check";

// The exit statuses the command line promises (see --help).
constexpr int kExitClean = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

struct CheckerOptions {
  std::string directory;          // DIRECTORY or DEVICE as given, never empty
  verify::VerifyRequest verify;   // --sums, --strict, --write-sums, --hash, --compare, --json
  rescue::RescueRequest rescue;   // --map, --retries, --rescue-to, --map-file
  int jobs = 0;                   // -j N; 0: the run chooses
  // --progress and --no-progress; without either, a progress line when standard error is a
  // terminal.
  std::optional<bool> progress;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;  // with kUsageError: what is wrong, in a sentence for the user
  CheckerOptions options;
};

// argv[0] is the program's name and is passed over. The first usage error ends the reading.
CommandLine ParseCommandLine(int argc, char** argv);

// What the program ends with when it does not run: 0 for --help and --version, 2 for wrong usage.
int ExitStatusOf(CommandLine::Action action);

void PrintUsage(std::FILE* out);
// The usage error's two lines on standard error; returns kExitUsage.
int ReportUsageError(const std::string& message);

}  // namespace quorbin::checker
