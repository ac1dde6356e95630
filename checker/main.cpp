// quorbin32-check [OPTION]... DIRECTORY (or DEVICE, a drive: its mounted medium's root): the scan
// engine without a window. Writes the results-log lines of one run to standard output and a
// summary (and, on a terminal, a progress line) to standard error. The options verify what the
// run reads (checksum lists, a manifest, a compare with a source folder, JSON Lines output);
// verify/ holds that part, fed by the engine's ScanObserver; rescue/ the maps and copies of
// damaged files.
//
// Exit status: 0 no error counted, 1 at least one error (mismatches and missing files included),
// 2 wrong usage or no directory to check (or an output could not be written), 130 stopped by
// SIGINT or SIGTERM.
//
// The parts, in the order main() uses them:
//   options.*            the command line, read into one value
//   start_directory.*    DIRECTORY or DEVICE to the directory the run starts from
//   supervisor.*         the caller's process stays behind as a supervisor, the run goes on in a
//                        child that a stop can leave behind (why: supervisor.h)
//   runner.*             the run: lists, observers, the worker watched, the summary
//   progress_report.*    the progress line and JSON progress objects
//   stream_surface.*     the engine's window surface on standard output
#include <clocale>
#include <cstdio>
#include <string>

#include "checker/options.h"
#include "checker/runner.h"
#include "checker/start_directory.h"
#include "checker/supervisor.h"
#include "engine/posix_files.h"

int main(int argc, char** argv) {
  using namespace quorbin::checker;
  std::setlocale(LC_ALL, "");

  const CommandLine command_line = ParseCommandLine(argc, argv);
  switch (command_line.action) {
    case CommandLine::Action::kRun:
      break;
    case CommandLine::Action::kHelp:
      PrintUsage(stdout);
      return ExitStatusOf(command_line.action);
    case CommandLine::Action::kVersion:
      std::printf("%s %s\n", kProgram, QUORBIN_VERSION);
      return ExitStatusOf(command_line.action);
    case CommandLine::Action::kUsageError:
      ReportUsageError(command_line.error);
      return ExitStatusOf(command_line.action);
  }

  StartDirectory start;
  std::string error;
  if (!FindStartDirectory(command_line.options.directory, start, error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return kExitUsage;
  }
  quorbin::posix::RaiseOpenFileLimit();

  // From here on two processes: the caller's returns the runner's status, the runner runs.
  RunnerLink link;
  if (const int status = StartRunner(link); status != kInRunner) return status;
  return RunCheck(command_line.options, start, link);
}
