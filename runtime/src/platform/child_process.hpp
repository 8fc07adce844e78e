// Child processes over clone/fork and execve, with the guarantees of a
// kill-on-close job: every child leads a process group of its own, dies with
// the runtime (PR_SET_PDEATHSIG from the long-lived spawner thread, and the
// registry's sweep at exit), and is killed with its whole group when its
// handle goes.
//
// In the child: standard input is /dev/null, standard output and error are
// fresh pipes, every other descriptor is closed at exec, every signal is back
// to its default and the mask is empty. A failed exec is reported back through
// a close-on-exec pipe. The program is looked up once, in the parent. An
// unconfined child shares the runtime's memory until its exec (clone with
// CLONE_VM | CLONE_VFORK); a confined one is forked. The exit is watched
// through a pidfd and read without reaping, so the group id cannot be reused
// while the handle may still kill it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/child_confinement.hpp"
#include "platform/fd_path.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::runtime {

struct ChildSpec {
  // A path (containing "/"; a relative one is taken from `cwd`), or a bare
  // name looked up by find_program in the PATH of `env`; argv[0] is this
  // text as given.
  std::string program;
  std::vector<std::string> args;  // argv[1..], each one argument
  std::string cwd;
  // The child's whole environment; names must be valid (non-empty, no "=").
  std::vector<std::pair<std::string, std::string>> env;
  // Applied in the child just before the exec (sandboxed children only).
  std::optional<ChildConfinement> confinement = std::nullopt;
};

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> exit_code;
  std::optional<int> signal;

  bool operator==(const ExitStatus&) const = default;
};

// Sole owner of one started child. Releasing it (destruction or release())
// kills the child's process group, then reaps the child.
//
// kill_tree(), wait() and has_exited() may run on several threads at once;
// taking the pipes, moving and releasing need exclusive access.
class ChildHandle {
 public:
  ChildHandle() = default;
  ChildHandle(pid_t pid, platform::UniqueFd pidfd, platform::UniqueFd stdout_read, platform::UniqueFd stderr_read);
  ChildHandle(ChildHandle&& other) noexcept;
  ChildHandle& operator=(ChildHandle&& other) noexcept;
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  ~ChildHandle() { release(); }

  // Process id, which is also the id of the child's process group.
  pid_t pid() const { return pid_; }
  // Readable once the child has ended.
  int pidfd() const { return pidfd_.get(); }

  // The read ends of the child's pipes; each can be taken once.
  platform::UniqueFd take_stdout() { return std::move(stdout_); }
  platform::UniqueFd take_stderr() { return std::move(stderr_); }

  // Whether the child has ended, without waiting.
  bool has_exited() const;

  // Waits for the child's end and reads its status, leaving it unreaped.
  platform::OsResult<ExitStatus> wait() const;

  // SIGKILL to the child's whole process group, without waiting. A group
  // with nothing left in it (ESRCH) counts as killed.
  platform::OsResult<void> kill_tree() const;

  // Kills the group and reaps the child; the handle is empty afterwards.
  void release();

 private:
  pid_t pid_ = -1;
  platform::UniqueFd pidfd_;
  platform::UniqueFd stdout_;
  platform::UniqueFd stderr_;
};

// Starts a child as described above. Error: the errno of the failed step
// (the exec's for a program that cannot be run, chdir's for a bad cwd); when
// a step of the confinement failed, `failed_stage` (if given) names it.
platform::OsResult<ChildHandle> spawn_child(const ChildSpec& spec, ConfineStage* failed_stage = nullptr);

}  // namespace orvex::runtime
