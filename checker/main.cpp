// quorbin32-check [OPTION]... DIRECTORY (or DEVICE, a drive: its mounted medium's root): the scan
// engine without a window. Writes the results-log lines of one run to standard output and a
// summary (and, on a terminal, a progress line) to standard error. The options verify what the
// run reads (checksum lists, a manifest, a compare with a source folder, JSON Lines output);
// verify/ holds that part, fed by the engine's ScanObserver.
//
// Exit status: 0 no error counted, 1 at least one error (mismatches and missing files included),
// 2 wrong usage or no directory to check (or an output could not be written), 130 stopped by
// SIGINT or SIGTERM.
//
// A stop must end the program within a second whatever the worker is waiting on. SIGINT and
// SIGTERM are blocked in every thread and taken by the main thread, which then stops the worker
// (TWork::Terminate interrupts a blocked read or write) and waits for it a little. A worker
// that a read still holds cannot be waited for. Not even ending the process ends every such
// wait: a FUSE read that its file system has taken on is waited out by the kernel, exit or not.
// So the run goes on in a child process, and the process the caller started only supervises it:
//
//   caller's process (supervisor)        runner (child)
//   forwards SIGINT/SIGTERM as SIGTERM   stops the worker, waits for it up to 0.7 s
//                                        worker ended: flushes, summary, exits 130
//   exits with the runner's status  <-   (plain exit)
//                                        worker held: writes the stopped line and summary,
//   exits 130 at once               <-   sends SIGUSR1, closes its output and ends; the
//                                        kernel lets it go when the read does
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <string>
#include <string_view>

#include "checker/drive_argument.h"
#include "checker/rescue/fan_out.h"
#include "engine/log_lines.h"
#include "engine/number_text.h"
#include "checker/verify/plan.h"
#include "engine/path_text.h"
#include "engine/posix_files.h"
#include "checker/progress_meter.h"
#include "checker/rescue/rescue_observer.h"
#include "engine/scan_session.h"
#include "checker/stream_surface.h"
#include "checker/verify/verifier.h"
#include "engine/work.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

constexpr const char* kProgram = "quorbin32-check";

using namespace std::chrono_literals;
// From the stop signal: how long the worker may take to wind up, and when the output must be
// written or given up. Together they keep the end within a second of the signal.
constexpr auto kWorkerPatience = 700ms;
constexpr auto kOutputPatience = 900ms;

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [OPTION]... DIRECTORY\n"
               "       %s [-j N] DEVICE\n"
               "Reads every file under DIRECTORY from its first byte to its last, in blocks of\n"
               "32,768 bytes, and writes one line per directory, per file (name, tab, size) and\n"
               "per failed open, read or listing to standard output. Nothing is written to disk.\n"
               "\n"
               "The walk stays on DIRECTORY's file system and does not follow links to\n"
               "directories; named pipes, sockets and device nodes are never opened.\n"
               "\n"
               "A DEVICE (a block device such as /dev/sr0) stands for the root where its medium\n"
               "is mounted. Nothing is mounted here: for a medium that is not mounted the\n"
               "command that mounts it is named.\n"
               "\n"
               "  -j, --jobs N       read N files at once, ahead of the log (1 to 32); 1 reads\n"
               "                     one file after the other. Without it the depth is chosen\n"
               "                     during the run from how fast the medium answers: a disc\n"
               "                     or a spinning disk that slows down with more files at\n"
               "                     once stays at one. The log is the same whatever N is.\n"
               "  --progress         show the whole run's progress on standard error (bytes\n"
               "                     read of the total, share, speed, time left) even when it\n"
               "                     is not a terminal; with --json also a progress object in\n"
               "                     the output at most once a second\n"
               "  --no-progress      no progress line, even on a terminal\n"
               "\n"
               "Verifying what is read (every byte is still read once):\n"
               "  --sums FILE        check the files against a checksum list (md5sum, sha1sum,\n"
               "                     sha224sum ... sha512sum output; BSD-style tagged lines;\n"
               "                     openssl dgst; SFV); may be given more than once. A line\n"
               "                     that fits no format is an error\n"
               "  --sums auto        use md5sum.txt, MD5SUMS, SHA1SUMS, SHA256SUMS, SHA512SUMS\n"
               "                     and *.sfv found in DIRECTORY\n"
               "  --strict           with --sums: a file that no list names is an error\n"
               "  --write-sums FILE  write a list that sha256sum -c (run in DIRECTORY) accepts;\n"
               "                     FILE must be a regular file or new, outside DIRECTORY; it\n"
               "                     is written only when every file was read\n"
               "  --hash ALG         the manifest's digest, also shown by --json: md5, sha1,\n"
               "                     sha224, sha256 (default), sha384, sha512; crc32 with\n"
               "                     --json only\n"
               "  --compare SRC      compare every file with the file of the same name under SRC\n"
               "                     (a folder apart from DIRECTORY)\n"
               "  --json             one JSON object per event instead of the log lines\n"
               "\n"
               "Rescuing what can still be read:\n"
               "  --map              after a failed read, read on to the end of the file and\n"
               "                     give its unreadable ranges, to the medium's block\n"
               "  --retries N        after the whole tree, read each unreadable range again, up\n"
               "                     to N times (0 to 100; default 0); implies --map\n"
               "  --rescue-to DEST   copy every file to DEST, unreadable ranges left as holes\n"
               "                     (zeros), times kept, and a map of them in\n"
               "                     DEST/.quorbin-rescue.json; implies --map. DEST must not be\n"
               "                     on the checked medium; nothing in it is written over. Onto\n"
               "                     a DEST holding such a map, with --retries: read again only\n"
               "                     what its copies lack\n"
               "  --map-file PATH    with --rescue-to: keep the map at PATH instead\n"
               "\n"
               "  --help     show this help and exit\n"
               "  --version  show the version and exit\n"
               "\n"
               "Exit status: 0 no error, 1 at least one open, read or listing error, mismatch or\n"
               "missing file, 2 wrong usage, DIRECTORY is not a directory, DEVICE holds no\n"
               "mounted medium, a checksum list cannot be used, or standard output, the\n"
               "manifest or a rescue copy could not be written (the run stops at the first\n"
               "failed write),\n"
               "130 stopped by SIGINT or SIGTERM (within a second, even when a read hangs).\n",
               kProgram, kProgram);
}

constexpr int kMaxJobs = quorbin::ScanSession::kMaxReadAhead;

// 1 to kMaxJobs in decimal digits, else 0.
int ParseJobs(std::string_view text) {
  if (text.empty() || text.size() > 3) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kMaxJobs ? value : 0;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return kExitUsage;
}

// H:MM:SS.mmm for the closing summary; unlike the window's readout it keeps the hours.
std::string LongElapsedText(std::chrono::milliseconds elapsed) {
  const long long ms = elapsed.count();
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// True once SIGINT or SIGTERM is pending; takes it. The signals are blocked, so this is where
// they arrive.
bool StopSignalPending(const sigset_t& signals) {
  const timespec now{0, 0};
  return sigtimedwait(&signals, nullptr, &now) > 0;
}

// The runner's word to the supervisor that a read holds it past its end: exit 130 now. A signal,
// not a pipe, so that the runner has every descriptor it may open for the walk.
constexpr int kHeldSignal = SIGUSR1;

// The caller's process while the runner works: ends as the runner does, or at once when the
// runner reports that it is held by a read that outlasts it.
int Supervise(pid_t runner, const sigset_t& stop_signals) {
  sigset_t awaited = stop_signals;
  sigaddset(&awaited, kHeldSignal);
  sigaddset(&awaited, SIGCHLD);  // only wakes the wait at the runner's end
  bool forwarded = false;
  for (;;) {
    int status = 0;
    if (waitpid(runner, &status, WNOHANG) == runner) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Ended by a signal (SIGPIPE from a reader that went away, say): end the same way.
      const int signal_number = WTERMSIG(status);
      std::signal(signal_number, SIG_DFL);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal_number);
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      raise(signal_number);
      return 128 + signal_number;
    }
    const timespec patience{0, 200'000'000};  // then waitpid again, whatever woke us
    siginfo_t info{};
    const int got = sigtimedwait(&awaited, &info, &patience);
    if (got == kHeldSignal && info.si_pid == runner) return kExitStopped;
    if ((got == SIGINT || got == SIGTERM) && !forwarded) {
      kill(runner, SIGTERM);
      forwarded = true;
    }
  }
}

// Back to the start of the terminal's line and erase it.
constexpr const char* kClearLine = "\r\033[K";

// For the few lines written outside the surface; a write that fails is left at that.
void WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Digits only: the readouts carry the locale's thousands separator.
std::uint64_t CountOf(const std::string& text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The whole run's progress: a line on standard error rewritten in place, and with --json
// --progress an object in the output at most once a second.
class ProgressReport {
 public:
  ProgressReport(bool line, bool json, const quorbin::RunProgress& progress,
                 std::string separator)
      : line_(line), json_(json), progress_(progress), separator_(std::move(separator)) {}

  void Show(quorbin::StreamSurface& surface, std::chrono::milliseconds elapsed) {
    const std::uint64_t read = progress_.BytesRead();
    meter_.Sample(elapsed, read);
    if (!line_ && !json_) return;
    const quorbin::ReadoutTexts texts = surface.Readouts();
    quorbin::ProgressFigures figures;
    figures.bytes_read = read;
    figures.total = progress_.Total();
    figures.total_is_estimate = !figures.total.final && progress_.Estimate() >= figures.total.bytes;
    figures.files = CountOf(texts.files);
    figures.errors = CountOf(texts.errors);
    figures.bytes_per_second = meter_.BytesPerSecond();
    figures.time_left = meter_.TimeLeft(read, figures.total, figures.total_is_estimate);
    figures.elapsed = elapsed;
    if (line_) {
      std::fprintf(stderr, "%s%s", kClearLine, quorbin::ProgressText(figures, separator_).c_str());
      std::fflush(stderr);
      shown_ = true;
    }
    if (json_ && (last_json_ < std::chrono::milliseconds(0) ||
                  elapsed - last_json_ >= std::chrono::seconds(1))) {
      last_json_ = elapsed;
      quorbin::verify::JsonLine json;
      json.Begin("progress");
      json.Number("bytes", read);
      json.Number("total", figures.total.bytes);
      json.Flag("total_final", figures.total.final);
      json.Number("files", figures.files);
      json.Number("errors", figures.errors);
      json.Seconds("elapsed_seconds", std::chrono::duration<double>(elapsed).count());
      surface.AppendOutput(json.End());
    }
  }

  // The run is over: its last state stays on screen, above the summary.
  void Finish(quorbin::StreamSurface& surface, std::chrono::milliseconds elapsed) {
    if (!line_) return;
    json_ = false;
    Show(surface, elapsed);
    std::fputs("\n", stderr);
    shown_ = false;
  }

  // For an end with no time to spare: the line goes.
  void Clear() {
    if (!shown_) return;
    std::fputs(kClearLine, stderr);
    shown_ = false;
  }

 private:
  const bool line_;
  bool json_;
  const quorbin::RunProgress& progress_;
  const std::string separator_;
  quorbin::ProgressMeter meter_;
  std::chrono::milliseconds last_json_{-1};
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");

  const char* directory_argument = nullptr;
  quorbin::verify::VerifyRequest request;
  quorbin::rescue::RescueRequest rescue_request;
  std::string rescue_error;
  int rescue_used = 0;
  int jobs = 0;
  // --progress and --no-progress; without either, a progress line when standard error is a
  // terminal.
  std::optional<bool> progress_wanted;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string* value_of = nullptr;
    std::string_view option = argument;
    if (!options_done) {
      option = argument.substr(0, argument.find('='));
      if (option == "--sums") value_of = &request.sums.emplace_back();
      if (option == "--write-sums") value_of = &request.write_sums;
      if (option == "--hash") value_of = &request.hash;
      if (option == "--compare") value_of = &request.compare;
    }
    if (value_of != nullptr) {
      // One manifest, one digest, one source: a second would silently replace the first.
      if (!value_of->empty()) {
        return UsageError("option '" + std::string(option) + "' may be given only once");
      }
      if (option.size() < argument.size()) {
        value_of->assign(argument.substr(option.size() + 1));
      } else if (i + 1 < argc) {
        value_of->assign(argv[++i]);
      } else {
        return UsageError("option '" + std::string(option) + "' needs a value");
      }
      if (value_of->empty()) return UsageError("option '" + std::string(option) + "' is empty");
    } else if (!options_done && (rescue_used = quorbin::rescue::ParseRescueOption(
                                     argc, argv, i, rescue_request, rescue_error)) != 0) {
      if (rescue_used < 0) return UsageError(rescue_error);
      i += rescue_used - 1;
    } else if (!options_done && argument == "--strict") {
      request.strict = true;
    } else if (!options_done && argument == "--progress") {
      progress_wanted = true;
    } else if (!options_done && argument == "--no-progress") {
      progress_wanted = false;
    } else if (!options_done && argument == "--json") {
      request.json = true;
    } else if (!options_done && (argument == "-j" || argument == "--jobs" ||
                                 argument.rfind("--jobs=", 0) == 0 ||
                                 (argument.size() > 2 && argument.rfind("-j", 0) == 0))) {
      std::string_view jobs_text;
      if (argument == "-j" || argument == "--jobs") {
        if (i + 1 >= argc) {
          return UsageError("option '" + std::string(argument) + "' needs a number");
        }
        jobs_text = argv[++i];
      } else if (argument.rfind("--jobs=", 0) == 0) {
        jobs_text = argument.substr(7);
      } else {
        jobs_text = argument.substr(2);
      }
      jobs = ParseJobs(jobs_text);
      if (jobs == 0) {
        return UsageError("the number of jobs must be 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + std::string(jobs_text) + "'");
      }
    } else if (!options_done && argument == "--") {
      options_done = true;
    } else if (!options_done && argument == "--help") {
      PrintUsage(stdout);
      return kExitClean;
    } else if (!options_done && argument == "--version") {
      std::printf("%s %s\n", kProgram, QUORBIN_VERSION);
      return kExitClean;
    } else if (!options_done && argument.size() > 1 && argument.front() == '-') {
      return UsageError("unknown option '" + std::string(argument) + "'");
    } else if (directory_argument != nullptr) {
      return UsageError("only one DIRECTORY may be given");
    } else {
      directory_argument = argv[i];
    }
  }
  if (directory_argument == nullptr) return UsageError("missing DIRECTORY");
  if (*directory_argument == '\0') return UsageError("DIRECTORY is empty");

  // The directory is opened by the path as given, and only then named: a working directory
  // without a full path (removed, say) must never turn into another directory.
  std::string start;
  // A drive's medium: the mount its root was found on, which the walk holds it to.
  quorbin::posix::MountKey drive_mount = 0;
  {
    quorbin::posix::OpenedDirectory probe = quorbin::posix::OpenDirectoryPath(directory_argument);
    if (directory_argument[0] == '/') {
      start = quorbin::NormalizeDirectoryPath(directory_argument, "/");
    } else if (const auto working_directory = quorbin::CurrentDirectory()) {
      start = quorbin::NormalizeDirectoryPath(directory_argument, *working_directory);
    } else {
      std::fprintf(stderr, "%s: the working directory has no full path (%s), so '%s' cannot be "
                   "named; give DIRECTORY as a full path\n",
                   kProgram, std::strerror(errno), directory_argument);
      return kExitUsage;
    }
    struct stat info;
    // A drive: looked at only once the path failed to open as a directory, so that the usual
    // start costs nothing more.
    if (!probe.fd.Valid() && stat(directory_argument, &info) == 0 && S_ISBLK(info.st_mode)) {
      const quorbin::checker::DriveRoot drive = quorbin::checker::FindDriveRoot(start, info.st_rdev);
      if (drive.root.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, drive.message.c_str());
        return kExitUsage;
      }
      start = drive.root;
      probe = quorbin::posix::OpenDirectoryPath(start);
      // Held to the mount the table named, so that a medium unmounted since (even between the
      // lookup and this open) is refused rather than its empty mount point checked.
      if (probe.fd.Valid()) {
        drive_mount = quorbin::posix::IsKernelMountId(probe.mount)
                          ? static_cast<quorbin::posix::MountKey>(drive.mount_id)
                          : probe.mount;
      }
    }
    if (!probe.fd.Valid()) {
      if (stat(directory_argument, &info) == 0 && !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "%s: '%s' is not a directory\n", kProgram, start.c_str());
      } else {
        std::fprintf(stderr, "%s: cannot open directory '%s': %s\n", kProgram, start.c_str(),
                     std::strerror(probe.error));
      }
      return kExitUsage;
    }
    if (quorbin::posix::IsPseudoFileSystem(probe.fd.Get())) {
      std::fprintf(stderr, "%s: '%s' is on a pseudo file system (such as /proc or /sys), "
                   "which holds no stored files to check\n", kProgram, start.c_str());
      return kExitUsage;
    }
  }

  quorbin::posix::RaiseOpenFileLimit();

  // Blocked before the runner and its worker start, so that they inherit the mask and only
  // sigtimedwait takes the signals.
  const sigset_t stop_signals = StopSignals();
  sigset_t blocked = stop_signals;
  sigaddset(&blocked, kHeldSignal);
  sigaddset(&blocked, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  std::fflush(nullptr);
  const pid_t runner = fork();
  if (runner < 0) {
    std::fprintf(stderr, "%s: cannot start the run: %s\n", kProgram, std::strerror(errno));
    return kExitUsage;
  }
  if (runner > 0) return Supervise(runner, stop_signals);
  const pid_t supervisor = getppid();
  // A supervisor that is killed outright takes the run with it, as a stop.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != supervisor) return kExitStopped;
  // A closed output is a failed write like any other, so that the run can clean up after it (a
  // manifest's unfinished file) before it ends the way SIGPIPE ends a program.
  std::signal(SIGPIPE, SIG_IGN);

  const bool on_terminal = isatty(STDERR_FILENO) == 1;
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
  };

  // The lists are read here, where a stop is obeyed as during the walk: a list on a medium
  // that does not answer is a read like any other.
  quorbin::verify::VerifyPlan plan;
  if (request.Any()) {
    std::string error, warnings;
    std::atomic<bool> planned{false};
    bool plan_usable = false;
    std::thread planner([&] {
      plan_usable = quorbin::verify::BuildPlan(request, start, plan, error, warnings);
      planned.store(true, std::memory_order_release);
    });
    while (!planned.load(std::memory_order_acquire)) {
      if (StopSignalPending(stop_signals)) {
        // The planner may be held by a read that no signal ends: end without it.
        std::string stopped;
        if (request.json) {
          quorbin::verify::VerifyPlan json_only;
          json_only.json = true;
          stopped = quorbin::verify::Verifier(std::move(json_only), nullptr)
                        .SummaryText({0, 0, std::chrono::duration<double>(elapsed()).count(), true});
        } else {
          stopped = std::string(quorbin::log_lines::kStopped) + "\n";
        }
        WriteWhole(STDOUT_FILENO, stopped);
        std::fprintf(stderr, "%s: files 0, errors 0, kilobytes 0, elapsed %s (stopped)\n", kProgram,
                     LongElapsedText(elapsed()).c_str());
        std::fflush(stderr);
        kill(supervisor, kHeldSignal);
        // The ending process may wait for the held read: its output ends now.
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        _exit(kExitStopped);
      }
      std::this_thread::sleep_for(20ms);
    }
    planner.join();
    std::fputs(warnings.c_str(), stderr);
    if (!plan_usable) return UsageError(error);
  }

  quorbin::TWork* running_work = nullptr;
  // The first failed write ends the run: the output is what the run is for.
  quorbin::StreamSurface surface(STDOUT_FILENO, start, [&running_work] {
    if (running_work != nullptr) running_work->Terminate();
  });
  // A person watching a slow run sees each line as it comes, not a 64 KiB batch at the end.
  if (isatty(STDOUT_FILENO) == 1) surface.WriteEachLine(on_terminal ? kClearLine : "");
  surface.ExpectMount(drive_mount);
  quorbin::ScanSession session(surface);
  session.thousands_separator = quorbin::LocaleThousandsSeparator();
  session.read_ahead = jobs;
  // Nothing shows the readouts per file here: the progress line and the summary format the counts.
  session.readouts_shown = false;
  surface.CountsFrom(session.progress, session.thousands_separator);
  std::optional<quorbin::verify::Verifier> verifier;
  if (request.Any()) {
    // With --json the verifier writes every event; the log's lines would only be in the way.
    if (request.json) surface.DropLogLines();
    verifier.emplace(std::move(plan),
                     [&surface](std::string_view text) { surface.AppendOutput(text); });
    std::string error;
    if (!verifier->Prepare(error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return kExitUsage;
    }
    session.observer = &*verifier;
  }
  // --map, --retries, --rescue-to: beside the verification, each with its own sinks.
  std::optional<quorbin::rescue::RescueObserver> rescue;
  std::optional<quorbin::rescue::FanOut> both;
  if (rescue_request.Any()) {
    quorbin::rescue::RescueSettings settings;
    settings.start = start;
    settings.request = rescue_request;
    settings.json = request.json;
    settings.thousands_separator = session.thousands_separator;
    rescue.emplace(
        std::move(settings), [&surface](std::string_view text) { surface.AppendOutput(text); },
        [&running_work] {
          if (running_work != nullptr) running_work->Terminate();
        });
    std::string error;
    if (!rescue->Prepare(error)) return UsageError(error);
    if (verifier) {
      both.emplace(*verifier, *rescue);
      session.observer = &*both;
    } else {
      session.observer = &*rescue;
    }
  }
  const auto count_of = CountOf;
  const bool progress_line = progress_wanted.value_or(on_terminal);
  const bool progress_json = request.json && progress_wanted.value_or(false);
  // The total the line measures against: the walk then takes every file's size as it finds it.
  session.count_total = progress_line || progress_json;
  ProgressReport progress(progress_line, progress_json, session.progress,
                          session.thousands_separator);
  const auto print_summary = [&](const quorbin::ReadoutTexts& counts, bool stopped,
                                  const std::string& rescue_part = {}) {
    // With lists, what the run proved of them follows.
    const std::string verified = verifier ? verifier->VerifiedText() : std::string();
    const double seconds = std::chrono::duration<double>(elapsed()).count();
    const std::string speed =
        seconds > 0 ? quorbin::SpeedText(static_cast<double>(session.progress.BytesRead()) / seconds)
                    : std::string("-- MB/s");
    std::fprintf(stderr, "%s: files %s, errors %s, kilobytes %s%s, elapsed %s, %s%s%s%s\n",
                 kProgram, counts.files.c_str(), counts.errors.c_str(), counts.kilobytes.c_str(),
                 rescue_part.c_str(), LongElapsedText(elapsed()).c_str(), speed.c_str(),
                 stopped ? " (stopped)" : "", verified.empty() ? "" : "; ", verified.c_str());
  };

  if (rescue && rescue->FillingIn()) {
    // A second pass onto a rescue: only the ranges its map lists as missing are read.
    bool fill_in_stopped = false;
    rescue->FillIn([&] {
      fill_in_stopped = fill_in_stopped || StopSignalPending(stop_signals);
      return fill_in_stopped;
    });
    std::string error;
    const bool map_written = rescue->Finish(error);
    if (!map_written) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    std::string summary = verifier ? verifier->SummaryText({0, rescue->Errors(),
                                         std::chrono::duration<double>(elapsed()).count(),
                                         fill_in_stopped})
                                   : std::string();
    rescue->AddToJsonSummary(summary);
    surface.AppendOutput(summary);
    surface.Finish();
    std::fprintf(stderr, "%s: errors %llu%s, elapsed %s\n", kProgram,
                 static_cast<unsigned long long>(rescue->Errors()), rescue->SummaryPart().c_str(),
                 LongElapsedText(elapsed()).c_str());
    if (fill_in_stopped) return kExitStopped;
    if (surface.WriteError() != 0 || !map_written || rescue->WriteFailed()) return kExitUsage;
    return rescue->Errors() > 0 || rescue->UnreadableBytes() > 0 ? kExitErrors : kExitClean;
  }

  quorbin::TWork work(session);
  running_work = &work;
  session.log.BeginRun();
  work.Release();
  bool stopped_by_signal = false;
  for (int round = 0; !work.WaitFinished(50ms); ++round) {
    if (StopSignalPending(stop_signals)) {
      stopped_by_signal = true;
      break;
    }
    if (round % 5 == 0) {
      session.ElapsedTime.store(elapsed().count(), std::memory_order_relaxed);
      progress.Show(surface, elapsed());
    }
  }
  if (stopped_by_signal) {
    const auto signalled = std::chrono::steady_clock::now();
    surface.Abandon(signalled + kOutputPatience);
    work.Terminate();
    // A call the signal did not reach (it came between two calls) is interrupted again.
    while (!work.WaitFinished(50ms)) {
      if (std::chrono::steady_clock::now() - signalled >= kWorkerPatience) {
        // The worker is held by a wait that no signal ends; ending the process ends it.
        progress.Clear();
        quorbin::ReadoutTexts counts = surface.Readouts();
        if (verifier) {
          // The worker still owns the verifier's state: only its thread-safe parts are used.
          verifier->AbandonManifest();
          const std::uint64_t errors = count_of(counts.errors) + verifier->Errors();
          counts.errors = std::to_string(errors);
          surface.AppendFinalLine(quorbin::log_lines::kStopped);
          surface.AppendFinalOutput(verifier->SummaryText(
              {count_of(counts.files), errors,
               std::chrono::duration<double>(elapsed()).count(), true}));
        } else {
          surface.AppendFinalLine(quorbin::log_lines::kStopped);
        }
        print_summary(counts, true);
        std::fflush(stderr);
        kill(supervisor, kHeldSignal);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        _exit(kExitStopped);
      }
      work.Terminate();
    }
  }
  work.Join();
  running_work = nullptr;
  progress.Finish(surface, elapsed());

  const quorbin::ScanCounters& counters = session.counters;
  std::uint64_t errors = counters.ErrorCount;
  bool rescue_map_written = true;
  if (rescue) {
    std::string error;
    rescue_map_written = rescue->Finish(error);
    if (!rescue_map_written) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    errors += rescue->Errors();
  }
  if (verifier) {
    errors += verifier->Errors();
    std::string summary = verifier->SummaryText(
        {counters.FileCount, errors, std::chrono::duration<double>(elapsed()).count(),
         stopped_by_signal});
    if (rescue) rescue->AddToJsonSummary(summary);
    surface.AppendOutput(summary);
  }
  surface.Finish();
  const int write_error = surface.WriteError();
  // The manifest is put in place only after the output is known to be whole: a run that ended
  // any other way leaves no list that looks complete.
  bool manifest_failed = false;
  if (verifier) {
    std::string incomplete;
    if (stopped_by_signal) {
      incomplete = "the run was stopped";
    } else if (write_error != 0) {
      incomplete = "the run ended at a failed write of standard output";
    } else if (counters.ErrorCount > 0) {
      incomplete = "files that could not be opened, read or listed are not in it";
    }
    std::string error;
    if (!verifier->Finish(incomplete, error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      manifest_failed = incomplete.empty();
    }
  }
  // A reader that went away (| head): the run ends as any program ends that writes to a closed
  // pipe, now that nothing is left behind.
  if (write_error == EPIPE && !stopped_by_signal) {
    std::fflush(stderr);
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
  }
  const std::string& separator = session.thousands_separator;
  print_summary({quorbin::ThousandsText(counters.FileCount, separator),
                 quorbin::ThousandsText(errors, {}),
                 quorbin::ThousandsText(counters.TotalKB, separator)},
                stopped_by_signal, rescue ? rescue->SummaryPart() : std::string());
  // A stop may have cost the output its end (a reader that stopped reading): still a stop.
  if (stopped_by_signal) return kExitStopped;
  if (write_error != 0) {
    std::fprintf(stderr, "%s: cannot write standard output (%s): the run was stopped there\n",
                 kProgram, std::strerror(write_error));
    return kExitUsage;
  }
  if (manifest_failed) return kExitUsage;
  // A copy that could not be written: the run ended there, and no copy looks whole.
  if (rescue && (rescue->WriteFailed() || !rescue_map_written)) return kExitUsage;
  return errors > 0 ? kExitErrors : kExitClean;
}
