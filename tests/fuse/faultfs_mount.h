// One running faultfs: a fresh mount point, the file system process serving it, and a teardown
// that leaves no mount, no process and no directory behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorbin::testing {

class FaultFsMount {
 public:
  FaultFsMount() = default;
  FaultFsMount(const FaultFsMount&) = delete;
  FaultFsMount& operator=(const FaultFsMount&) = delete;
  ~FaultFsMount() { Unmount(); }

  // Starts `program` on a new mount point with the faultfs options in `options`
  // ("--bad-at=40000" …) and waits up to ten seconds for the mount to show. On failure returns
  // false with the reason in `error` and has already cleaned up. `single_threaded` false lets
  // faultfs serve an interrupt while another of its requests is still running.
  bool Mount(const std::string& program, const std::vector<std::string>& options,
             std::string& error, bool single_threaded = true);

  // Unmounts (fusermount3 -u, then umount -l), reaps the process (terminating it if it lingers)
  // and removes the mount point. Returns false with a reason when a mount was left behind.
  bool Unmount(std::string* error = nullptr);

  const std::string& Root() const { return root_; }
  // The file system's process: killing it is how a test takes the medium out from under a run.
  pid_t Pid() const { return child_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // True while /proc/self/mountinfo lists a mount at `path`.
  static bool IsMountPoint(const std::string& path);

 private:
  bool ChildExited(int& status);

  std::string root_;
  pid_t child_ = -1;
};

}  // namespace quorbin::testing
