// The checker's command line read in-process: every option in each of its spellings, repeated
// options, bad values and the usage errors, with the exit status each answer ends with.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "checker/options.h"

namespace quorbin::checker {
namespace {

using Action = CommandLine::Action;

// Builds the argv that main would receive: the program name in slot zero, then the given
// arguments, then a terminating null. The count passed leaves out that null; for example,
// Parse({"-j4", "d"}) gives argc 3 and argv {"quorbin32-check", "-j4", "d", nullptr}.
CommandLine Parse(std::initializer_list<const char*> arguments) {
  std::vector<std::string> texts{"quorbin32-check"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // texts is not changed after this loop, so each pointer into its strings stays valid through the
  // ParseCommandLine call. The non-const data() gives the char* that argv needs.
  for (std::string& text : texts) argv.push_back(text.data());
  // argv[argc] is null, as it is for main.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(texts.size()), argv.data());
}

// Every field that was set, in one line, so a row of the table states all of them.
std::string Describe(const CheckerOptions& options) {
  // The directory always comes first. Each other field is added only when it differs from its
  // unset value, in this fixed order, which the expected strings in the tables follow whatever
  // order the command line used. For example, "--rescue-to=/out --retries=100" gives "retries=100
  // rescue-to=/out".
  std::string text = "dir=" + options.directory;
  // A jobs value of 0 means -j was not given; the usage-error table shows that 0 is refused as a
  // value, so 0 here can only mean unset.
  if (options.jobs != 0) text += " jobs=" + std::to_string(options.jobs);
  // progress is optional and has three states: unset adds nothing, true adds " progress" and false
  // adds " no-progress". This lets the last-one-counts rows tell an explicit off from no option at
  // all.
  if (options.progress) text += *options.progress ? " progress" : " no-progress";
  // Every checksum list is written, in stored order, so a repeated --sums shows as one word per
  // list.
  for (const std::string& list : options.verify.sums) text += " sums=" + list;
  if (options.verify.strict) text += " strict";
  if (!options.verify.write_sums.empty()) text += " write-sums=" + options.verify.write_sums;
  if (!options.verify.hash.empty()) text += " hash=" + options.verify.hash;
  if (!options.verify.compare.empty()) text += " compare=" + options.verify.compare;
  if (options.verify.json) text += " json";
  if (options.rescue.map) text += " map";
  // retries_given is checked instead of retries because 0 is an accepted count: "--retries=0" must
  // still show "retries=0".
  if (options.rescue.retries_given) text += " retries=" + std::to_string(options.rescue.retries);
  if (!options.rescue.rescue_to.empty()) text += " rescue-to=" + options.rescue.rescue_to;
  if (!options.rescue.map_file.empty()) text += " map-file=" + options.rescue.map_file;
  return text;
}

// One accepted command line: the arguments after the program name, and the Describe text its
// options must produce.
struct RunCase {
  std::initializer_list<const char*> arguments;
  const char* options;  // as Describe gives them
};

// Each row must parse to kRun with an empty error. Its Describe text must match exactly, so a
// field set that should not be appears as an extra word.
TEST(CheckerOptions, EveryOptionInEverySpelling) {
  const RunCase cases[] = {
      {{"/media/disc"}, "dir=/media/disc"},
      {{"-j", "4", "d"}, "dir=d jobs=4"},
      {{"-j7", "d"}, "dir=d jobs=7"},
      {{"--jobs", "1", "d"}, "dir=d jobs=1"},
      {{"--jobs=32", "d"}, "dir=d jobs=32"},
      {{"-j", "004", "d"}, "dir=d jobs=4"},
      {{"d", "--progress"}, "dir=d progress"},
      {{"--no-progress", "d"}, "dir=d no-progress"},
      {{"--sums", "a.md5", "d"}, "dir=d sums=a.md5"},
      {{"--sums=auto", "d"}, "dir=d sums=auto"},
      {{"--strict", "--sums", "x", "d"}, "dir=d sums=x strict"},
      {{"--write-sums", "m.txt", "d"}, "dir=d write-sums=m.txt"},
      {{"--write-sums=m.txt", "d"}, "dir=d write-sums=m.txt"},
      {{"--hash", "sha1", "d"}, "dir=d hash=sha1"},
      {{"--hash=crc32", "--json", "d"}, "dir=d hash=crc32 json"},
      {{"--compare", "/src", "d"}, "dir=d compare=/src"},
      {{"--compare=/a=b", "d"}, "dir=d compare=/a=b"},  // only the first '=' splits
      {{"--map", "d"}, "dir=d map"},
      {{"--retries", "3", "d"}, "dir=d retries=3"},
      {{"--retries=0", "d"}, "dir=d retries=0"},
      {{"--rescue-to", "/out", "--map-file=/m.json", "d"}, "dir=d rescue-to=/out map-file=/m.json"},
      {{"--rescue-to=/out", "--retries=100", "d"}, "dir=d retries=100 rescue-to=/out"},
      // The value of an option is taken whole, even when it looks like an option.
      {{"--compare", "--json", "d"}, "dir=d compare=--json"},
      {{"--sums", "-", "d"}, "dir=d sums=-"},
      // After "--" everything is DIRECTORY, and a lone "-" is one anyway.
      {{"--", "--help"}, "dir=--help"},
      {{"--json", "--", "-j4"}, "dir=-j4 json"},
      {{"-"}, "dir=-"},
  };
  for (const RunCase& c : cases) {
    const CommandLine line = Parse(c.arguments);
    // The arguments are printed as the label so that a failing expectation names its row.
    const std::string label = ::testing::PrintToString(std::vector<std::string>(
        c.arguments.begin(), c.arguments.end()));
    // The parser's error is streamed as well, so a row that is wrongly refused shows why.
    EXPECT_EQ(line.action, Action::kRun) << label << ": " << line.error;
    EXPECT_EQ(line.error, "") << label;
    EXPECT_EQ(Describe(line.options), c.options) << label;
  }
}

TEST(CheckerOptions, RepeatedOptions) {
  // Checksum lists accumulate, while switches and numbers keep the last value given; the expected
  // texts show both rules side by side.
  const RunCase cases[] = {
      // Every checksum list is used, in the order given.
      {{"--sums", "a", "--sums=b", "--sums", "auto", "d"}, "dir=d sums=a sums=b sums=auto"},
      // Switches and numbers: the last one counts.
      {{"--progress", "--no-progress", "d"}, "dir=d no-progress"},
      {{"--no-progress", "--progress", "d"}, "dir=d progress"},
      {{"-j2", "--jobs=9", "d"}, "dir=d jobs=9"},
      {{"--json", "--json", "--strict", "--strict", "d"}, "dir=d strict json"},
      {{"--map", "--map", "--retries=1", "--retries=2", "d"}, "dir=d map retries=2"},
  };
  for (const RunCase& c : cases) {
    const CommandLine line = Parse(c.arguments);
    const std::string label = ::testing::PrintToString(std::vector<std::string>(
        c.arguments.begin(), c.arguments.end()));
    EXPECT_EQ(line.action, Action::kRun) << label << ": " << line.error;
    EXPECT_EQ(Describe(line.options), c.options) << label;
  }
}

// A command line that ends without a run: the action it must give, the exact error sentence, and
// the exit status ExitStatusOf must map that action to.
struct StopCase {
  std::initializer_list<const char*> arguments;
  Action action;
  const char* error;  // the usage error's sentence, "" for help and version
  int exit_status;
};

TEST(CheckerOptions, UsageErrorsHelpAndVersionEndWithoutARun) {
  // In this table, help and version exit with 0 and every usage error with 2. Reading stops at the
  // first of --help, --version or an error, so whatever follows it never changes the outcome.
  const StopCase cases[] = {
      {{"--help"}, Action::kHelp, "", 0},
      {{"d", "--help", "--bogus"}, Action::kHelp, "", 0},  // nothing after it is read
      {{"--version"}, Action::kVersion, "", 0},
      {{"--version", "--help"}, Action::kVersion, "", 0},
      {{}, Action::kUsageError, "missing DIRECTORY", 2},
      {{"--json"}, Action::kUsageError, "missing DIRECTORY", 2},
      {{""}, Action::kUsageError, "DIRECTORY is empty", 2},
      {{"a", "b"}, Action::kUsageError, "only one DIRECTORY may be given", 2},
      {{"--", "a", "b"}, Action::kUsageError, "only one DIRECTORY may be given", 2},
      {{"--bogus", "d"}, Action::kUsageError, "unknown option '--bogus'", 2},
      {{"-x", "d"}, Action::kUsageError, "unknown option '-x'", 2},
      {{"--json=yes", "d"}, Action::kUsageError, "unknown option '--json=yes'", 2},
      {{"--map=1", "d"}, Action::kUsageError, "unknown option '--map=1'", 2},
      // The first error ends the reading: a later --help is not seen.
      {{"--bogus", "--help"}, Action::kUsageError, "unknown option '--bogus'", 2},
      // Jobs: 1 to 32 decimal digits.
      {{"-j", "0", "d"}, Action::kUsageError, "the number of jobs must be 1 to 32, not '0'", 2},
      {{"-j33", "d"}, Action::kUsageError, "the number of jobs must be 1 to 32, not '33'", 2},
      {{"--jobs=1000", "d"}, Action::kUsageError,
       "the number of jobs must be 1 to 32, not '1000'", 2},
      {{"--jobs=", "d"}, Action::kUsageError, "the number of jobs must be 1 to 32, not ''", 2},
      {{"-j", "+4", "d"}, Action::kUsageError, "the number of jobs must be 1 to 32, not '+4'", 2},
      {{"-jx", "d"}, Action::kUsageError, "the number of jobs must be 1 to 32, not 'x'", 2},
      {{"d", "-j"}, Action::kUsageError, "option '-j' needs a number", 2},
      {{"d", "--jobs"}, Action::kUsageError, "option '--jobs' needs a number", 2},
      // Options with a value: missing, empty, given twice.
      {{"d", "--sums"}, Action::kUsageError, "option '--sums' needs a value", 2},
      {{"d", "--hash"}, Action::kUsageError, "option '--hash' needs a value", 2},
      {{"--compare=", "d"}, Action::kUsageError, "option '--compare' is empty", 2},
      {{"--write-sums", "", "d"}, Action::kUsageError, "option '--write-sums' is empty", 2},
      {{"--sums=", "d"}, Action::kUsageError, "option '--sums' is empty", 2},
      {{"--write-sums=a", "--write-sums=b", "d"}, Action::kUsageError,
       "option '--write-sums' may be given only once", 2},
      {{"--hash", "md5", "--hash", "md5", "d"}, Action::kUsageError,
       "option '--hash' may be given only once", 2},
      {{"--compare=/a", "--compare", "/b", "d"}, Action::kUsageError,
       "option '--compare' may be given only once", 2},
      // The rescue options' own checks.
      {{"--retries=101", "d"}, Action::kUsageError,
       "the number of retries must be 0 to 100, not '101'", 2},
      {{"--retries", "many", "d"}, Action::kUsageError,
       "the number of retries must be 0 to 100, not 'many'", 2},
      {{"d", "--rescue-to"}, Action::kUsageError, "option '--rescue-to' needs a value", 2},
      {{"--map-file=", "d"}, Action::kUsageError, "option '--map-file' is empty", 2},
  };
  for (const StopCase& c : cases) {
    const CommandLine line = Parse(c.arguments);
    const std::string label = ::testing::PrintToString(std::vector<std::string>(
        c.arguments.begin(), c.arguments.end()));
    EXPECT_EQ(line.action, c.action) << label << ": " << line.error;
    EXPECT_EQ(line.error, c.error) << label;
    // ExitStatusOf takes only the action, so every usage error row must share the one status the
    // table gives it, here 2.
    EXPECT_EQ(ExitStatusOf(line.action), c.exit_status) << label;
  }
}

}  // namespace
}  // namespace quorbin::checker
