// spawn_child: everything the child needs is built before it starts, so the
// child only makes system calls until it execs or _exits.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "platform/child_process.hpp"
#include "platform/child_registry.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawner_thread.hpp"

namespace orvex::platform {

namespace {

// NUL-terminated texts and the pointer array execve wants.
struct CStrings {
  std::vector<std::string> texts;
  std::vector<char*> pointers;

  void finish() {
    pointers.clear();
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
};

// Everything the child reads.
struct ExecPlan {
  std::string path;  // the file execve runs
  CStrings argv;
  CStrings envp;
  const char* cwd = nullptr;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int error_fd = -1;  // write end of the close-on-exec error pipe
  pid_t parent = 0;
  int max_fd = 0;     // for the fallback when close_range is missing
  ChildConfineHook confine;  // run before the chdir, when set
};

// What a child that could not exec writes to the error pipe.
struct ChildReport {
  int error = 0;
  int step = 0;  // the confinement hook's failed step, 0 for any other failure
};

// The file to run: the program itself when it names a path (taken from the
// child's working folder when relative), else the program looked up in the
// PATH of the child's environment.
OsResult<std::string> exec_path(const ChildSpec& spec) {
  if (spec.program.find('/') != std::string::npos) return spec.program;
  std::optional<std::string_view> path_variable;
  for (const auto& [name, value] : spec.env)
    if (name == "PATH") path_variable = value;
  return find_program(spec.program, path_variable);
}

// `fd` moved to a number above 2, so the child's dup2 onto 0..2 never
// overwrites another of its descriptors.
OsResult<UniqueFd> above_std_streams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(errno);
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

OsResult<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
  auto read = above_std_streams(std::move(pipe.read));
  if (!read) return std::unexpected(read.error());
  auto write = above_std_streams(std::move(pipe.write));
  if (!write) return std::unexpected(write.error());
  return Pipe{std::move(*read), std::move(*write)};
}

// The child's standard input: `read` is what it gets (/dev/null, or the read
// end of a fresh pipe whose write end the parent keeps).
OsResult<Pipe> child_stdin(bool pipe) {
  if (pipe) return make_pipe();
  UniqueFd opened(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!opened.valid()) return std::unexpected(errno);
  auto null_fd = above_std_streams(std::move(opened));
  if (!null_fd) return std::unexpected(null_fd.error());
  return Pipe{std::move(*null_fd), UniqueFd()};
}

// ---------------------------------------------------------------------------
// The child. Only system calls from here to execve or _exit, made through
// syscall(2): an unconfined child shares the parent's memory until its
// exec, so no libc wrapper that keeps state (or that a sanitizer intercepts)
// may run in it.

// The kernel's struct sigaction, as rt_sigaction takes it.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// Code that runs in the child is left out of the sanitizers: an unconfined
// child runs on the spawner thread's sanitizer state, which it shares until
// its exec, and never returns from its functions.
#if defined(__clang__)
#define ORVEX_CHILD_CODE [[clang::no_sanitize("address", "thread")]]
#else
#define ORVEX_CHILD_CODE [[gnu::no_sanitize("address", "thread")]]
#endif

constexpr long kKernelSigsetBytes = sizeof(std::uint64_t);
constexpr int kKernelSignals = 64;

ORVEX_CHILD_CODE [[noreturn]] void child_exit() {
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

ORVEX_CHILD_CODE [[noreturn]] void child_fail(const ExecPlan& plan, int error, int step = 0) {
  const ChildReport report{error, step};
  while (::syscall(SYS_write, plan.error_fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
  child_exit();
}

// Every signal back to its default, then the mask emptied.
ORVEX_CHILD_CODE void reset_signals() {
  const KernelSigaction action{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig <= kKernelSignals; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP)
      (void)::syscall(SYS_rt_sigaction, sig, &action, nullptr, kKernelSigsetBytes);
  }
  const std::uint64_t none = 0;
  (void)::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSigsetBytes);
}

// Every descriptor from 3 up closes at exec; the error pipe stays usable
// until then.
ORVEX_CHILD_CODE void close_on_exec_from_3(const ExecPlan& plan) {
  if (::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < plan.max_fd; ++fd) (void)::syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
}

// The plan's descriptors onto 0, 1 and 2 (each lies above 2, so dup3 can
// take it).
ORVEX_CHILD_CODE bool standard_streams(const ExecPlan& plan) {
  const int sources[3] = {plan.stdin_fd, plan.stdout_fd, plan.stderr_fd};
  for (int target = 0; target < 3; ++target)
    if (::syscall(SYS_dup3, sources[target], target, 0) < 0) return false;
  return true;
}

ORVEX_CHILD_CODE [[noreturn]] void run_child(const ExecPlan& plan) {
  if (::syscall(SYS_setpgid, 0, 0) != 0) child_fail(plan, errno);
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_fail(plan, errno);
  if (::syscall(SYS_getppid) != plan.parent) child_exit();  // the parent is already gone
  reset_signals();
  if (!standard_streams(plan)) child_fail(plan, errno);
  close_on_exec_from_3(plan);
  if (plan.confine.run != nullptr) {
    const int failed = plan.confine.run(plan.confine.context, plan.error_fd);
    if (failed != 0) child_fail(plan, errno, failed);
  }
  // After the confinement, whose mounts may cover the folder.
  if (::syscall(SYS_chdir, plan.cwd) != 0) child_fail(plan, errno);
  ::syscall(SYS_execve, plan.path.c_str(), plan.argv.pointers.data(), plan.envp.pointers.data());
  child_fail(plan, errno);
}

ORVEX_CHILD_CODE int run_cloned_child(void* plan) { run_child(*static_cast<const ExecPlan*>(plan)); }

// The stack of a child started with clone: one serves every child, since
// only the spawner thread starts children and CLONE_VFORK holds it until the
// child has exec'd or exited. A guard page lies below it.
class CloneStack {
 public:
  static constexpr std::size_t kBytes = 256 * 1024;

  // The stack's top, or null when it could not be mapped.
  void* top() {
    if (base_ == nullptr) map();
    return base_ == nullptr ? nullptr : static_cast<char*>(base_) + kGuard + kBytes;
  }

 private:
  static constexpr std::size_t kGuard = 4096;

  void map() {
    void* mapped = ::mmap(nullptr, kGuard + kBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    (void)::mprotect(mapped, kGuard, PROT_NONE);
    base_ = mapped;
  }

  void* base_ = nullptr;
};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot follow a child that runs on the spawner thread's
// state until its exec: under it every child is forked.
constexpr bool kCloneChildren = false;
#else
constexpr bool kCloneChildren = true;
#endif

// On the spawner thread: starts the child, returning its pid or -1 with
// errno. A child with a confinement hook is forked, as a confinement needs
// memory of its own (it may unshare and fork again); any other shares the
// parent's memory
// until its exec (CLONE_VM | CLONE_VFORK), so no copy of the parent's
// address space is made and torn down again for each child.
pid_t start_child(const ExecPlan& plan) {
  if (plan.confine.run != nullptr || !kCloneChildren) {
    const pid_t pid = ::fork();
    if (pid == 0) run_child(plan);
    return pid;
  }
  static CloneStack stack;
  void* top = stack.top();
  if (top == nullptr) return -1;
  return ::clone(run_cloned_child, top, CLONE_VM | CLONE_VFORK | SIGCHLD,
                 const_cast<ExecPlan*>(&plan));
}

// ---------------------------------------------------------------------------
// The parent.

int open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return limit.rlim_cur > 1'048'576 ? 1'048'576 : static_cast<int>(limit.rlim_cur);
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The child's report: no error once it has exec'd (the pipe closed).
ChildReport read_child_report(const UniqueFd& error_read) {
  ChildReport report;
  while (true) {
    const ssize_t got = ::read(error_read.get(), &report, sizeof report);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof report) ? report : ChildReport{};
  }
}

}  // namespace

OsResult<ChildHandle> spawn_child(const ChildSpec& spec, int* failed_step) {
  ExecPlan plan;
  auto path = exec_path(spec);
  if (!path) return std::unexpected(path.error());
  plan.path = std::move(*path);
  plan.argv.texts.push_back(spec.program);
  plan.argv.texts.insert(plan.argv.texts.end(), spec.args.begin(), spec.args.end());
  plan.argv.finish();
  for (const auto& [name, value] : spec.env) plan.envp.texts.push_back(name + "=" + value);
  plan.envp.finish();
  plan.cwd = spec.cwd.c_str();
  plan.parent = ::getpid();
  plan.max_fd = open_file_limit();
  plan.confine = spec.confine;

  auto in = child_stdin(spec.stdin_pipe);
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  plan.stdin_fd = in->read.get();
  plan.stdout_fd = out->write.get();
  plan.stderr_fd = err->write.get();
  plan.error_fd = report->write.get();

  pid_t pid = -1;
  int fork_error = 0;
  run_on_spawner_thread([&] {
    pid = start_child(plan);
    if (pid < 0) fork_error = errno;
  });
  if (pid < 0) return std::unexpected(fork_error);

  // Only the child may hold the write ends, or the reads never see the end.
  in->read.reset();
  out->write.reset();
  err->write.reset();
  report->write.reset();
  if (const ChildReport failed = read_child_report(report->read); failed.error != 0) {
    reap(pid);
    if (failed_step != nullptr) *failed_step = failed.step;
    return std::unexpected(failed.error);
  }
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    reap(pid);
    return std::unexpected(error);
  }
  register_child_group(pid);
  return ChildHandle(pid, std::move(pidfd), std::move(out->read), std::move(err->read),
                     std::move(in->write));
}

}  // namespace orvex::platform
