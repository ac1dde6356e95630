#include "checker/supervisor.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "checker/options.h"

namespace quorbin::checker {
namespace {

// The runner's word to the supervisor that a read holds it past its end. A signal, not a pipe,
// so that the runner has every descriptor it may open for the walk.
constexpr int kHeldSignal = SIGUSR1;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Ends the way the runner ended when a signal ended it (SIGPIPE from a reader that went away,
// say); returns only if that signal does not end this process.
int EndLike(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  return 128 + signal_number;
}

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
      return WIFEXITED(status) ? WEXITSTATUS(status) : EndLike(WTERMSIG(status));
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

}  // namespace

bool RunnerLink::StopPending() const {
  const timespec now{0, 0};
  return sigtimedwait(&stop_signals_, nullptr, &now) > 0;
}

void RunnerLink::EndHeld() const {
  std::fflush(stderr);
  kill(supervisor_, kHeldSignal);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  _exit(kExitStopped);
}

int StartRunner(RunnerLink& link) {
  link.stop_signals_ = StopSignals();
  sigset_t blocked = link.stop_signals_;
  sigaddset(&blocked, kHeldSignal);
  sigaddset(&blocked, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  std::fflush(nullptr);
  const pid_t runner = fork();
  if (runner < 0) {
    std::fprintf(stderr, "%s: cannot start the run: %s\n", kProgram, std::strerror(errno));
    return kExitUsage;
  }
  if (runner > 0) return Supervise(runner, link.stop_signals_);
  link.supervisor_ = getppid();
  // A supervisor that is killed outright takes the run with it, as a stop.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != link.supervisor_) return kExitStopped;
  // A closed output is a failed write like any other, so that the run can clean up after it (a
  // manifest's unfinished file) before it ends the way SIGPIPE ends a program.
  std::signal(SIGPIPE, SIG_IGN);
  return kInRunner;
}

}  // namespace quorbin::checker
