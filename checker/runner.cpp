#include "checker/runner.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "checker/progress_meter.h"
#include "checker/progress_report.h"
#include "checker/rescue/fan_out.h"
#include "checker/rescue/rescue_observer.h"
#include "checker/stream_surface.h"
#include "checker/verify/plan.h"
#include "checker/verify/verifier.h"
#include "engine/log_lines.h"
#include "engine/number_text.h"
#include "engine/scan_session.h"
#include "engine/work.h"

namespace quorbin::checker {
namespace {

using namespace std::chrono_literals;
// From the stop signal: how long the worker may take to wind up, and when the output must be
// written or given up. Together they keep the end within a second of the signal.
constexpr auto kWorkerPatience = 700ms;
constexpr auto kOutputPatience = 900ms;

// H:MM:SS.mmm for the closing summary; unlike the window's readout it keeps the hours.
std::string LongElapsedText(std::chrono::milliseconds elapsed) {
  const long long ms = elapsed.count();
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

// For the few lines written outside the surface; a write that fails is left at that.
void WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// What the summary line counts.
struct Counts {
  std::uint64_t files = 0;
  std::uint64_t errors = 0;
  std::uint64_t kilobytes = 0;
};

class Runner {
 public:
  Runner(const CheckerOptions& options, const StartDirectory& start, const RunnerLink& link)
      : options_(options),
        start_(start),
        link_(link),
        on_terminal_(isatty(STDERR_FILENO) == 1),
        started_(std::chrono::steady_clock::now()),
        // The first failed write ends the run: the output is what the run is for.
        surface_(STDOUT_FILENO, [this] { TerminateWorker(); }),
        session_(surface_) {}

  int Run() {
    if (options_.verify.Any() && !PlanVerification()) return kExitUsage;
    if (!PrepareOutput()) return kExitUsage;
    if (rescue_ && rescue_->FillingIn()) return FillIn();
    Walk();
    return Finish();
  }

 private:
  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
  }
  double Seconds() const { return std::chrono::duration<double>(Elapsed()).count(); }

  void TerminateWorker() {
    if (running_work_ != nullptr) running_work_->Terminate();
  }

  // The lists are read here, where a stop is obeyed as during the walk: a list on a medium that
  // does not answer is a read like any other. False after a usage error.
  bool PlanVerification() {
    std::string error, warnings;
    std::atomic<bool> planned{false};
    bool plan_usable = false;
    std::thread planner([&] {
      plan_usable = verify::BuildPlan(options_.verify, start_.path, plan_, error, warnings);
      planned.store(true, std::memory_order_release);
    });
    while (!planned.load(std::memory_order_acquire)) {
      if (link_.StopPending()) {
        // The planner may be held by a read that no signal ends: end without it.
        std::string stopped;
        if (options_.verify.json) {
          verify::VerifyPlan json_only;
          json_only.json = true;
          stopped = verify::Verifier(std::move(json_only), nullptr)
                        .SummaryText({0, 0, Seconds(), true});
        } else {
          stopped = std::string(log_lines::kStopped) + "\n";
        }
        WriteWhole(STDOUT_FILENO, stopped);
        std::fprintf(stderr, "%s: files 0, errors 0, kilobytes 0, elapsed %s (stopped)\n",
                     kProgram, LongElapsedText(Elapsed()).c_str());
        link_.EndHeld();
      }
      std::this_thread::sleep_for(20ms);
    }
    planner.join();
    std::fputs(warnings.c_str(), stderr);
    if (!plan_usable) ReportUsageError(error);
    return plan_usable;
  }

  // The surface, the session and the observers, before the worker exists. False after a usage
  // error.
  bool PrepareOutput() {
    // A person watching a slow run sees each line as it comes, not a 64 KiB batch at the end.
    if (isatty(STDOUT_FILENO) == 1) surface_.WriteEachLine(on_terminal_ ? kClearLine : "");
    session_.thousands_separator = LocaleThousandsSeparator();
    // Nothing shows the readouts per file here: the progress line and the summary format the
    // counts.
    session_.readouts_shown = false;
    surface_.CountsFrom(session_.progress, session_.thousands_separator);
    request_.directory = start_.path;
    // A drive's medium: the run refuses to check whatever stands at its root once it is
    // unmounted.
    request_.mount = start_.mount;
    request_.read_ahead = options_.jobs;
    const auto emit = [this](std::string_view text) { surface_.AppendOutput(text); };
    if (options_.verify.Any()) {
      // With --json the verifier writes every event; the log's lines would only be in the way.
      if (options_.verify.json) surface_.DropLogLines();
      verifier_.emplace(std::move(plan_), emit);
      std::string error;
      if (!verifier_->Prepare(error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return false;
      }
      request_.observer = &*verifier_;
    }
    // --map, --retries, --rescue-to: beside the verification, each with its own sinks.
    if (options_.rescue.Any()) {
      rescue::RescueSettings settings;
      settings.start = start_.path;
      settings.request = options_.rescue;
      settings.json = options_.verify.json;
      settings.thousands_separator = session_.thousands_separator;
      rescue_.emplace(std::move(settings), emit, [this] { TerminateWorker(); });
      std::string error;
      if (!rescue_->Prepare(error)) {
        ReportUsageError(error);
        return false;
      }
      if (verifier_) {
        both_.emplace(*verifier_, *rescue_);
        request_.observer = &*both_;
      } else {
        request_.observer = &*rescue_;
      }
    }
    const bool progress_line = options_.progress.value_or(on_terminal_);
    const bool progress_json = options_.verify.json && options_.progress.value_or(false);
    // The total the line measures against: the walk then takes every file's size as it finds it.
    session_.count_total = progress_line || progress_json;
    progress_.emplace(progress_line, progress_json, session_.progress,
                      session_.thousands_separator);
    return true;
  }

  // A second pass onto a rescue: only the ranges its map lists as missing are read.
  int FillIn() {
    bool stopped = false;
    rescue_->FillIn([&] {
      stopped = stopped || link_.StopPending();
      return stopped;
    });
    std::string error;
    const bool map_written = rescue_->Finish(error);
    if (!map_written) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    std::string summary =
        verifier_ ? verifier_->SummaryText({0, rescue_->Errors(), Seconds(), stopped})
                  : std::string();
    rescue_->AddToJsonSummary(summary);
    surface_.AppendOutput(summary);
    surface_.Finish();
    std::fprintf(stderr, "%s: errors %llu%s, elapsed %s\n", kProgram,
                 static_cast<unsigned long long>(rescue_->Errors()),
                 rescue_->SummaryPart().c_str(), LongElapsedText(Elapsed()).c_str());
    if (stopped) return kExitStopped;
    if (surface_.WriteError() != 0 || !map_written || rescue_->WriteFailed()) return kExitUsage;
    return rescue_->Errors() > 0 || rescue_->UnreadableBytes() > 0 ? kExitErrors : kExitClean;
  }

  // The worker's run, watched from here: the elapsed time and the progress every quarter of a
  // second, and a stop signal obeyed at once.
  void Walk() {
    TWork work(session_);
    running_work_ = &work;
    session_.log.BeginRun();
    work.Start(request_);
    for (int round = 0; !work.WaitFinished(50ms); ++round) {
      if (link_.StopPending()) {
        stopped_by_signal_ = true;
        break;
      }
      if (round % 5 == 0) {
        session_.ElapsedTime.store(Elapsed().count(), std::memory_order_relaxed);
        progress_->Show(surface_, Elapsed());
      }
    }
    if (stopped_by_signal_) Stop(work);
    work.Join();
    running_work_ = nullptr;
    progress_->Finish(surface_, Elapsed());
  }

  // Stops the worker; when it does not come back in time, ends the runner without it.
  void Stop(TWork& work) {
    const auto signalled = std::chrono::steady_clock::now();
    surface_.Abandon(signalled + kOutputPatience);
    work.Terminate();
    // A call the signal did not reach (it came between two calls) is interrupted again.
    while (!work.WaitFinished(50ms)) {
      if (std::chrono::steady_clock::now() - signalled >= kWorkerPatience) EndWithoutWorker();
      work.Terminate();
    }
  }

  // The worker is held by a wait that no signal ends; ending the process ends it.
  [[noreturn]] void EndWithoutWorker() {
    progress_->Clear();
    const RunProgress& progress = session_.progress;
    Counts counts{progress.Files(), progress.Errors(), progress.Kilobytes()};
    if (verifier_) {
      // The worker still owns the verifier's state: only its thread-safe parts are used.
      verifier_->AbandonManifest();
      counts.errors += verifier_->Errors();
      surface_.AppendFinalLine(log_lines::kStopped);
      surface_.AppendFinalOutput(
          verifier_->SummaryText({counts.files, counts.errors, Seconds(), true}));
    } else {
      surface_.AppendFinalLine(log_lines::kStopped);
    }
    PrintSummary(counts, true);
    link_.EndHeld();
  }

  // After the worker: the observers' endings, the manifest, the summary and the exit status.
  int Finish() {
    const ScanCounters& counters = session_.counters;
    std::uint64_t errors = counters.ErrorCount;
    bool rescue_map_written = true;
    if (rescue_) {
      std::string error;
      rescue_map_written = rescue_->Finish(error);
      if (!rescue_map_written) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      errors += rescue_->Errors();
    }
    if (verifier_) {
      errors += verifier_->Errors();
      std::string summary =
          verifier_->SummaryText({counters.FileCount, errors, Seconds(), stopped_by_signal_});
      if (rescue_) rescue_->AddToJsonSummary(summary);
      surface_.AppendOutput(summary);
    }
    surface_.Finish();
    const int write_error = surface_.WriteError();
    const bool manifest_failed = !PutManifest(write_error);
    // A reader that went away (| head): the run ends as any program ends that writes to a closed
    // pipe, now that nothing is left behind.
    if (write_error == EPIPE && !stopped_by_signal_) {
      std::fflush(stderr);
      std::signal(SIGPIPE, SIG_DFL);
      raise(SIGPIPE);
    }
    PrintSummary({counters.FileCount, errors, counters.TotalKB}, stopped_by_signal_,
                 rescue_ ? rescue_->SummaryPart() : std::string());
    // A stop may have cost the output its end (a reader that stopped reading): still a stop.
    if (stopped_by_signal_) return kExitStopped;
    if (write_error != 0) {
      std::fprintf(stderr, "%s: cannot write standard output (%s): the run was stopped there\n",
                   kProgram, std::strerror(write_error));
      return kExitUsage;
    }
    if (manifest_failed) return kExitUsage;
    // A copy that could not be written: the run ended there, and no copy looks whole.
    if (rescue_ && (rescue_->WriteFailed() || !rescue_map_written)) return kExitUsage;
    return errors > 0 ? kExitErrors : kExitClean;
  }

  // The manifest is put in place only after the output is known to be whole: a run that ended
  // any other way leaves no list that looks complete. False when a manifest that should have
  // been written was not.
  bool PutManifest(int write_error) {
    if (!verifier_) return true;
    std::string incomplete;
    if (stopped_by_signal_) {
      incomplete = "the run was stopped";
    } else if (write_error != 0) {
      incomplete = "the run ended at a failed write of standard output";
    } else if (session_.counters.ErrorCount > 0) {
      incomplete = "files that could not be opened, read or listed are not in it";
    }
    std::string error;
    if (verifier_->Finish(incomplete, error)) return true;
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return !incomplete.empty();
  }

  void PrintSummary(const Counts& counts, bool stopped, const std::string& rescue_part = {}) {
    // With lists, what the run proved of them follows.
    const std::string verified = verifier_ ? verifier_->VerifiedText() : std::string();
    const double seconds = Seconds();
    const std::string speed =
        seconds > 0 ? SpeedText(static_cast<double>(session_.progress.BytesRead()) / seconds)
                    : std::string("-- MB/s");
    const std::string& separator = session_.thousands_separator;
    std::fprintf(stderr, "%s: files %s, errors %s, kilobytes %s%s, elapsed %s, %s%s%s%s\n",
                 kProgram, ThousandsText(counts.files, separator).c_str(),
                 ThousandsText(counts.errors, {}).c_str(),
                 ThousandsText(counts.kilobytes, separator).c_str(), rescue_part.c_str(),
                 LongElapsedText(Elapsed()).c_str(), speed.c_str(), stopped ? " (stopped)" : "",
                 verified.empty() ? "" : "; ", verified.c_str());
  }

  const CheckerOptions& options_;
  const StartDirectory& start_;
  const RunnerLink& link_;
  const bool on_terminal_;
  const std::chrono::steady_clock::time_point started_;
  verify::VerifyPlan plan_;
  TWork* running_work_ = nullptr;
  StreamSurface surface_;
  ScanSession session_;
  RunRequest request_;
  std::optional<verify::Verifier> verifier_;
  std::optional<rescue::RescueObserver> rescue_;
  std::optional<rescue::FanOut> both_;
  std::optional<ProgressReport> progress_;
  bool stopped_by_signal_ = false;
};

}  // namespace

int RunCheck(const CheckerOptions& options, const StartDirectory& start, const RunnerLink& link) {
  return Runner(options, start, link).Run();
}

}  // namespace quorbin::checker
