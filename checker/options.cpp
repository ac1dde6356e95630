#include "checker/options.h"

#include <string_view>

#include "engine/scan_session.h"

namespace quorbin::checker {
namespace {

constexpr int kMaxJobs = RunRequest::kMaxReadAhead;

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

bool IsJobsOption(std::string_view argument) {
  return argument == "-j" || argument == "--jobs" || argument.rfind("--jobs=", 0) == 0 ||
         (argument.size() > 2 && argument.rfind("-j", 0) == 0);
}

// Reads the command line into `line`, leaving at the first usage error or at --help or
// --version (the options after them are not looked at, as before).
class Reader {
 public:
  Reader(int argc, char** argv, CommandLine& line)
      : argc_(argc), argv_(argv), line_(line), options_(line.options) {}

  void Read() {
    const char* directory = nullptr;
    bool options_done = false;
    for (i_ = 1; i_ < argc_; ++i_) {
      const std::string_view argument = argv_[i_];
      if (options_done || argument == "-" || argument.empty() || argument.front() != '-') {
        if (directory != nullptr) {
          Fail("only one DIRECTORY may be given");
          return;
        }
        directory = argv_[i_];
        continue;
      }
      if (argument == "--") {
        options_done = true;
      } else if (!Option(argument)) {
        return;
      }
    }
    if (directory == nullptr) {
      Fail("missing DIRECTORY");
    } else if (*directory == '\0') {
      Fail("DIRECTORY is empty");
    } else {
      options_.directory = directory;
    }
  }

 private:
  // One option at argv_[i_]; false when the reading ends there.
  bool Option(std::string_view argument) {
    const std::string_view option = argument.substr(0, argument.find('='));
    std::string* value = nullptr;
    if (option == "--sums") value = &options_.verify.sums.emplace_back();
    if (option == "--write-sums") value = &options_.verify.write_sums;
    if (option == "--hash") value = &options_.verify.hash;
    if (option == "--compare") value = &options_.verify.compare;
    if (value != nullptr) return Value(argument, option, *value);
    std::string rescue_error;
    const int used = rescue::ParseRescueOption(argc_, argv_, i_, options_.rescue, rescue_error);
    if (used < 0) return Fail(rescue_error);
    if (used > 0) {
      i_ += used - 1;
      return true;
    }
    if (IsJobsOption(argument)) return Jobs(argument);
    if (argument == "--strict") {
      options_.verify.strict = true;
    } else if (argument == "--progress") {
      options_.progress = true;
    } else if (argument == "--no-progress") {
      options_.progress = false;
    } else if (argument == "--json") {
      options_.verify.json = true;
    } else if (argument == "--help") {
      line_.action = CommandLine::Action::kHelp;
      return false;
    } else if (argument == "--version") {
      line_.action = CommandLine::Action::kVersion;
      return false;
    } else {
      return Fail("unknown option '" + std::string(argument) + "'");
    }
    return true;
  }

  // An option with a text value, "--name=value" or "--name value".
  bool Value(std::string_view argument, std::string_view option, std::string& value) {
    // One manifest, one digest, one source: a second would silently replace the first.
    if (!value.empty()) {
      return Fail("option '" + std::string(option) + "' may be given only once");
    }
    if (option.size() < argument.size()) {
      value.assign(argument.substr(option.size() + 1));
    } else if (i_ + 1 < argc_) {
      value.assign(argv_[++i_]);
    } else {
      return Fail("option '" + std::string(option) + "' needs a value");
    }
    if (value.empty()) return Fail("option '" + std::string(option) + "' is empty");
    return true;
  }

  // "-j N", "--jobs N", "--jobs=N", "-jN".
  bool Jobs(std::string_view argument) {
    std::string_view text;
    if (argument == "-j" || argument == "--jobs") {
      if (i_ + 1 >= argc_) return Fail("option '" + std::string(argument) + "' needs a number");
      text = argv_[++i_];
    } else if (argument.rfind("--jobs=", 0) == 0) {
      text = argument.substr(7);
    } else {
      text = argument.substr(2);
    }
    options_.jobs = ParseJobs(text);
    if (options_.jobs == 0) {
      return Fail("the number of jobs must be 1 to " + std::to_string(kMaxJobs) + ", not '" +
                  std::string(text) + "'");
    }
    return true;
  }

  bool Fail(std::string message) {
    line_.action = CommandLine::Action::kUsageError;
    line_.error = std::move(message);
    return false;
  }

  const int argc_;
  char** const argv_;
  CommandLine& line_;
  CheckerOptions& options_;
  int i_ = 1;
};

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  Reader(argc, argv, line).Read();
  return line;
}

int ExitStatusOf(CommandLine::Action action) {
  switch (action) {
    case CommandLine::Action::kUsageError:
      return kExitUsage;
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
    case CommandLine::Action::kRun:
      break;
  }
  return kExitClean;
}

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return kExitUsage;
}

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

}  // namespace quorbin::checker
