// Child processes over clone/fork and execve, with the guarantees of a
// kill-on-close job: every child leads a process group of its own, dies with
// the program (PR_SET_PDEATHSIG from the long-lived spawner thread, and the
// registry's sweep at exit), and is killed with its whole group when its
// handle goes.
//
// In the child: standard input is /dev/null (or, when asked for, a fresh
// pipe whose write end the handle holds), standard output and error are
// fresh pipes, every other descriptor is closed at exec, every signal is back
// to its default and the mask is empty. A failed exec is reported back through
// a close-on-exec pipe. The program is looked up once, in the parent. A
// child without a confinement hook shares the parent's memory until its exec
// (clone with CLONE_VM | CLONE_VFORK); one with a hook is forked. The exit is watched
// through a pidfd and read without reaping, so the group id cannot be reused
// while the handle may still kill it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd_path.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::platform {

// Runs in the forked child between its setup (process group, signals,
// standard streams, close-on-exec from 3 up) and its chdir and exec. It must
// be async-signal-safe: system calls only. `error_fd` is the pipe that
// reports a failed start and must stay open. Returns 0, or a nonzero step
// number (which spawn_child reports) with errno set.
using ChildConfineFn = int (*)(const void* context, int error_fd);

struct ChildConfineHook {
  ChildConfineFn run = nullptr;  // null: no confinement
  const void* context = nullptr;  // kept alive by the caller until spawn_child returns
};

struct ChildSpec {
  // A path (containing "/"; a relative one is taken from `cwd`), or a bare
  // name looked up by find_program in the PATH of `env`; argv[0] is this
  // text as given.
  std::string program;
  std::vector<std::string> args;  // argv[1..], each one argument
  std::string cwd;
  // The child's whole environment; names must be valid (non-empty, no "=").
  std::vector<std::pair<std::string, std::string>> env;
  // Standard input: a pipe whose write end the handle holds, else /dev/null.
  bool stdin_pipe = false;
  // Applied in the child just before its chdir and exec.
  ChildConfineHook confine = {};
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
  ChildHandle(pid_t pid, UniqueFd pidfd, UniqueFd stdout_read, UniqueFd stderr_read,
              UniqueFd stdin_write = UniqueFd());
  ChildHandle(ChildHandle&& other) noexcept;
  ChildHandle& operator=(ChildHandle&& other) noexcept;
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  ~ChildHandle() { release(); }

  // Process id, which is also the id of the child's process group.
  pid_t pid() const { return pid_; }
  // Readable once the child has ended.
  int pidfd() const { return pidfd_.get(); }

  // The read ends of the child's pipes and the write end of its input pipe
  // (empty unless asked for); each can be taken once.
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }
  UniqueFd take_stdin() { return std::move(stdin_); }

  // Whether the child has ended, without waiting.
  bool has_exited() const;

  // Waits for the child's end and reads its status, leaving it unreaped.
  OsResult<ExitStatus> wait() const;

  // SIGKILL to the child's whole process group, without waiting. A group
  // with nothing left in it (ESRCH) counts as killed.
  OsResult<void> kill_tree() const;

  // Kills the group and reaps the child; the handle is empty afterwards.
  void release();

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  UniqueFd stdin_;
};

// Starts a child as described above. Error: the errno of the failed step
// (the exec's for a program that cannot be run, chdir's for a bad cwd); when
// the confinement hook failed, `failed_step` (if given) receives its number.
OsResult<ChildHandle> spawn_child(const ChildSpec& spec, int* failed_step = nullptr);

}  // namespace orvex::platform
