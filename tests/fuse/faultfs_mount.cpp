/*
 * Starts a FUSE file system program on a fresh temporary directory, waits until the kernel's mount
 * table lists that directory, and later removes the mount, the process and the directory. Mount
 * forks and execs the program, then polls IsMountPoint and ChildExited every 10 ms for up to ten
 * seconds. Unmount asks fusermount3, then umount -l, to unmount, and waits for the child to end,
 * escalating to SIGTERM and then SIGKILL. root_ and child_ are the shared state: Mount refuses
 * while root_ is set, and Unmount does nothing once both are cleared.
 */
#include "tests/fuse/faultfs_mount.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so the command runs with this process's environment.
extern char** environ;

namespace quorbin::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// mountinfo writes space, tab, newline and backslash in a path as \ and three octal digits.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Example: "/tmp/a\040b" becomes "/tmp/a b", since octal 040 is 32, a space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Runs a command to its end; true when it exited with status 0.
bool RunCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0]; a nonzero result means nothing was started, so there
  // is no child to wait for.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal interrupting the wait is not the child's end, so the wait is retried.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

}  // namespace

bool FaultFsMount::IsMountPoint(const std::string& path) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    // id, parent id, major:minor, root, mount point, …
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    // The mount point is the fifth field; it is unescaped before comparing, since `path` is a
    // plain path.
    if (fields >> id >> parent >> device >> root >> mount_point &&
        UnescapeMountField(mount_point) == path) {
      return true;
    }
  }
  return false;
}

bool FaultFsMount::ChildExited(int& status) {
  if (child_ < 0) return true;
  const pid_t got = waitpid(child_, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for; treating it as exited keeps child_ from
  // staying set forever.
  if (got == child_ || (got < 0 && errno == ECHILD)) {
    child_ = -1;
    return true;
  }
  return false;
}

bool FaultFsMount::Mount(const std::string& program, const std::vector<std::string>& options,
                         std::string& error, bool single_threaded) {
  if (!root_.empty()) {
    error = "faultfs is already mounted at " + root_;
    return false;
  }
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the XXXXXX in place, so pattern
  // then holds the created directory.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/quorbin-fuse-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "mkdtemp failed: " + std::string(std::strerror(errno));
    return false;
  }
  // Set before forking so that every failure path's Unmount also removes the directory.
  root_ = pattern;

  std::vector<std::string> words{program, root_, "-f"};
  if (single_threaded) words.push_back("-s");
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  // Built before fork so the child needs no allocation after a failed exec, only write and _exit.
  const std::string exec_failed = "faultfs_mount: cannot run " + program + "\n";
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error = "fork failed: " + std::string(std::strerror(errno));
    Unmount();
    return false;
  }
  if (pid == 0) {
    // Should this test process die without its teardown, faultfs gets SIGTERM and unmounts.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will come, so the child quits
    // instead of serving an orphan mount.
    if (getppid() != parent) _exit(127);
    execv(argv[0], argv.data());
    if (write(STDERR_FILENO, exec_failed.data(), exec_failed.size()) < 0) _exit(126);
    _exit(127);
  }
  child_ = pid;

  const auto deadline = Clock::now() + 10s;
  for (;;) {
    if (IsMountPoint(root_)) return true;
    int status = 0;
    // Example error: "faultfs exited with status 1 before the mount at /tmp/quorbin-fuse-abc123
    // appeared".
    if (ChildExited(status)) {
      error = program + " " + DescribeStatus(status) + " before the mount at " + root_ +
              " appeared";
      Unmount();
      return false;
    }
    if (Clock::now() >= deadline) {
      error = "no mount at " + root_ + " within 10 s of starting " + program;
      Unmount();
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
}

bool FaultFsMount::Unmount(std::string* error) {
  // Makes repeated calls, and the destructor after a failed Mount, return true without acting.
  if (root_.empty() && child_ < 0) return true;
  // umount -l runs only when fusermount3 fails or cannot be started.
  if (!root_.empty() && IsMountPoint(root_) && !RunCommand({"fusermount3", "-u", "-q", root_})) {
    RunCommand({"umount", "-l", root_});
  }

  // With the mount gone the file system's loop ends on its own; give it a moment, then insist.
  int status = 0;
  // Polls every 10 ms; returns true once ChildExited has reaped the child and filled status.
  const auto patience = [&](std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!ChildExited(status)) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  };
  // When child_ is already -1, ChildExited returns true at once, so kill is never reached with -1.
  if (!patience(5000ms)) {
    kill(child_, SIGTERM);
    if (!patience(2000ms)) {
      kill(child_, SIGKILL);
      // SIGKILL cannot be caught, so a blocking wait here ends.
      waitpid(child_, &status, 0);
      child_ = -1;
    }
  }

  bool clean = true;
  if (!root_.empty()) {
    // The process is gone; a mount still listed now is a dead one that only a lazy unmount ends.
    if (IsMountPoint(root_)) RunCommand({"umount", "-l", root_});
    if (IsMountPoint(root_)) {
      clean = false;
      if (error != nullptr) *error = "a mount is left at " + root_;
    } else if (rmdir(root_.c_str()) != 0) {
      clean = false;
      if (error != nullptr) *error = "cannot remove " + root_ + ": " + std::strerror(errno);
    }
  }
  // Cleared even when clean is false, so a later Mount can start; the leftover is only reported.
  root_.clear();
  return clean;
}

}  // namespace quorbin::testing
