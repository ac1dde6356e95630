// The run goes on in a child process, the runner; the process the caller started only supervises
// it. Why: a stop must end the program within a second whatever the worker is waiting on. SIGINT
// and SIGTERM are blocked in every thread and taken by the runner's main thread, which then stops
// the worker (TWork::Terminate interrupts a blocked read or write) and waits for it a little. A
// worker that a read still holds cannot be waited for, and not even ending the process ends
// every such wait: a FUSE read that its file system has taken on is waited out by the kernel,
// exit or not. So the runner can leave, and the caller's process ends without waiting for it:
//
//   caller's process (supervisor)        runner (child)
//   forwards SIGINT/SIGTERM as SIGTERM   stops the worker, waits for it up to 0.7 s
//                                        worker ended: flushes, summary, exits 130
//   exits with the runner's status  <-   (plain exit)
//                                        worker held: writes the stopped line and summary,
//   exits 130 at once               <-   sends SIGUSR1 (EndHeld), closes its output and ends;
//                                        the kernel lets it go when the read does
//
//   runner ended by a signal (SIGPIPE)   the supervisor ends by the same signal
//   supervisor killed outright           the runner gets SIGTERM: a stop like any other
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace quorbin::checker {

// The runner's side of the protocol.
class RunnerLink {
 public:
  // True once SIGINT or SIGTERM is pending; takes it. The signals are blocked, so this is where
  // they arrive.
  bool StopPending() const;
  // For a runner that a read holds past its end, once its last words are written: tells the
  // supervisor to exit 130 now, closes the output (the ending process may wait for the held
  // read) and ends.
  [[noreturn]] void EndHeld() const;

 private:
  friend int StartRunner(RunnerLink& link);
  pid_t supervisor_ = 0;
  sigset_t stop_signals_{};
};

// StartRunner's answer in the runner.
constexpr int kInRunner = -1;

// Blocks the stop signals (the runner and its threads inherit the mask) and forks. In the
// caller's process, supervises the runner to its end and returns the status to exit with; in the
// runner, returns kInRunner with `link` set.
int StartRunner(RunnerLink& link);

}  // namespace quorbin::checker
