// quorbin32-check [OPTION]... DIRECTORY: the scan engine without a window. Writes the results-log
// lines of one run to standard output and a summary (and, on a terminal, a progress line) to
// standard error. The options verify what the run reads (checksum lists, a manifest, a compare
// with a source folder, JSON Lines output); verify/ holds that part.
//
// Exit status: 0 no error counted, 1 at least one error (mismatches and missing files included),
// 2 wrong usage or no directory to check (or an output could not be written), 130 stopped by
// SIGINT or SIGTERM.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "number_text.h"
#include "plan.h"
#include "path_text.h"
#include "posix_files.h"
#include "scan_session.h"
#include "stream_surface.h"
#include "verifier.h"
#include "work.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

constexpr const char* kProgram = "quorbin32-check";

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [OPTION]... DIRECTORY\n"
               "Reads every file under DIRECTORY from its first byte to its last, in blocks of\n"
               "32,768 bytes, and writes one line per directory, per file (name, tab, size) and\n"
               "per failed open, read or listing to standard output. DIRECTORY is only read.\n"
               "\n"
               "The walk stays on DIRECTORY's file system and does not follow links to\n"
               "directories; named pipes, sockets and device nodes are never opened.\n"
               "\n"
               "Verifying what is read (every byte is still read once):\n"
               "  --sums FILE        check the files against a checksum list (md5sum, sha1sum,\n"
               "                     sha256sum, sha512sum output; BSD-style tagged lines; SFV)\n"
               "  --sums auto        use md5sum.txt, MD5SUMS, SHA1SUMS, SHA256SUMS, SHA512SUMS\n"
               "                     and *.sfv found in DIRECTORY\n"
               "  --strict           with --sums: a file that no list names is an error\n"
               "  --write-sums FILE  write a list that sha256sum -c (run in DIRECTORY) accepts;\n"
               "                     FILE must lie outside DIRECTORY\n"
               "  --hash ALG         the manifest's digest, also shown by --json: md5, sha1,\n"
               "                     sha256 (default), sha512; crc32 with --json only\n"
               "  --compare SRC      compare every file with the file of the same name under SRC\n"
               "  --json             one JSON object per event instead of the log lines\n"
               "\n"
               "  --help     show this help and exit\n"
               "  --version  show the version and exit\n"
               "\n"
               "Exit status: 0 no error, 1 at least one open, read or listing error, mismatch or\n"
               "missing file, 2 wrong usage, DIRECTORY is not a directory or an output could not\n"
               "be written, 130 stopped by SIGINT or SIGTERM.\n",
               kProgram);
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

// SIGINT and SIGTERM act as Stop: the handler only sets the worker's terminate flag (a lock-free
// atomic store), which the walk sees at its next safe point.
quorbin::TWork* running_work = nullptr;
volatile std::sig_atomic_t stop_signal_seen = 0;

void OnStopSignal(int) {
  stop_signal_seen = 1;
  if (running_work != nullptr) running_work->Terminate();
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}

  void Show(const quorbin::StreamSurface& surface, std::chrono::milliseconds elapsed) {
    if (!enabled_) return;
    const quorbin::ReadoutTexts texts = surface.Readouts();
    std::fprintf(stderr, "\r\033[KFiles: %s  Errors: %s  Kilobytes: %s  File: %3d%%  %s",
                 texts.files.c_str(), texts.errors.c_str(), texts.kilobytes.c_str(),
                 surface.FilePercent(),
                 quorbin::ElapsedText(elapsed.count()).c_str());
    std::fflush(stderr);
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  const bool enabled_;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");

  const char* directory_argument = nullptr;
  quorbin::verify::VerifyRequest request;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string* value_of = nullptr;
    std::string_view option = argument;
    if (!options_done) {
      option = argument.substr(0, argument.find('='));
      if (option == "--sums") value_of = &request.sums;
      if (option == "--write-sums") value_of = &request.write_sums;
      if (option == "--hash") value_of = &request.hash;
      if (option == "--compare") value_of = &request.compare;
    }
    if (value_of != nullptr) {
      if (option.size() < argument.size()) {
        value_of->assign(argument.substr(option.size() + 1));
      } else if (i + 1 < argc) {
        value_of->assign(argv[++i]);
      } else {
        return UsageError("option '" + std::string(option) + "' needs a value");
      }
      if (value_of->empty()) return UsageError("option '" + std::string(option) + "' is empty");
    } else if (!options_done && argument == "--strict") {
      request.strict = true;
    } else if (!options_done && argument == "--json") {
      request.json = true;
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

  const std::string start =
      quorbin::NormalizeDirectoryPath(directory_argument, quorbin::CurrentDirectory());
  {
    quorbin::posix::OpenedDirectory probe = quorbin::posix::OpenDirectoryPath(start);
    if (!probe.fd.Valid()) {
      struct stat info;
      if (stat(start.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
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

  quorbin::verify::VerifyPlan plan;
  if (request.Any()) {
    std::string error, warnings;
    const bool planned = quorbin::verify::BuildPlan(request, start, plan, error, warnings);
    std::fputs(warnings.c_str(), stderr);
    if (!planned) return UsageError(error);
  }

  quorbin::posix::RaiseOpenFileLimit();

  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

  const bool on_terminal = isatty(STDERR_FILENO) == 1;
  // With --json the verifier writes every event; the log's lines would only be in the way.
  quorbin::StreamSurface surface(request.json ? nullptr : stdout, start, on_terminal);
  quorbin::ScanSession session(surface);
  session.thousands_separator = quorbin::LocaleThousandsSeparator();
  std::optional<quorbin::verify::Verifier> verifier;
  if (request.Any()) {
    verifier.emplace(std::move(plan), stdout);
    std::string error;
    if (!verifier->Prepare(error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return kExitUsage;
    }
    session.observer = &*verifier;
  }

  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
  };
  ProgressLine progress(on_terminal);

  quorbin::TWork work(session);
  running_work = &work;
  InstallStopHandler();
  session.log.BeginRun();
  work.Release();
  while (!work.WaitFinished(std::chrono::milliseconds(250))) {
    session.ElapsedTime.store(elapsed().count(), std::memory_order_relaxed);
    progress.Show(surface, elapsed());
  }
  work.Join();
  const bool stopped_by_signal = stop_signal_seen != 0;
  const auto total_time = elapsed();
  progress.Clear();

  const quorbin::ScanCounters& counters = session.counters;
  std::uint64_t errors = counters.ErrorCount;
  bool manifest_written = true;
  if (verifier) {
    std::string error;
    manifest_written = verifier->Finish(stopped_by_signal, error);
    if (!manifest_written) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    errors += verifier->Errors();
    verifier->WriteSummary({counters.FileCount, errors,
                            std::chrono::duration<double>(total_time).count(), stopped_by_signal});
  }

  const bool written = std::fflush(stdout) == 0 && surface.WriteOk() &&
                       (!verifier || verifier->WriteOk());
  const std::string& separator = session.thousands_separator;
  std::fprintf(stderr, "%s: files %s, errors %s, kilobytes %s, elapsed %s%s\n", kProgram,
               quorbin::ThousandsText(counters.FileCount, separator).c_str(),
               quorbin::ThousandsText(errors, {}).c_str(),
               quorbin::ThousandsText(counters.TotalKB, separator).c_str(),
               LongElapsedText(total_time).c_str(), stopped_by_signal ? " (stopped)" : "");
  if (!written) {
    std::fprintf(stderr, "%s: could not write standard output\n", kProgram);
    return kExitUsage;
  }
  if (stopped_by_signal) return kExitStopped;
  if (!manifest_written) return kExitUsage;
  return errors > 0 ? kExitErrors : kExitClean;
}
