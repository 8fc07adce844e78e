// spawn_child: everything the child needs is built before the fork, so the
// forked child only makes system calls until it execs or _exits.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/child_process.hpp"
#include "platform/child_registry.hpp"
#include "platform/spawner_thread.hpp"

namespace orvex::runtime {

namespace {

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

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

// Everything the forked child reads.
struct ExecPlan {
  CStrings candidates;  // the paths execve tries, in order
  CStrings argv;
  CStrings envp;
  const char* cwd = nullptr;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int error_fd = -1;  // write end of the close-on-exec error pipe
  pid_t parent = 0;
  int max_fd = 0;     // for the fallback when close_range is missing
  const ChildConfinement* confinement = nullptr;  // sandboxed children only
};

// What a child that could not exec writes to the error pipe.
struct ChildReport {
  int error = 0;
  ConfineStage stage = ConfineStage::None;
};

std::string_view search_path(const ChildSpec& spec) {
  for (const auto& [name, value] : spec.env)
    if (name == "PATH") return value;
  if (const char* own = std::getenv("PATH")) return own;
  return kDefaultPath;
}

// The execve candidates: the program itself when it names a path, else one
// per PATH entry (an empty entry meaning the working folder).
CStrings exec_candidates(const ChildSpec& spec) {
  CStrings candidates;
  if (spec.program.find('/') != std::string::npos) {
    candidates.texts.push_back(spec.program);
  } else if (!spec.program.empty()) {
    std::string_view path = search_path(spec);
    while (true) {
      const std::size_t colon = path.find(':');
      const std::string_view dir = path.substr(0, colon);
      candidates.texts.push_back(dir.empty() ? spec.program
                                             : std::string(dir) + "/" + spec.program);
      if (colon == std::string_view::npos) break;
      path.remove_prefix(colon + 1);
    }
  }
  candidates.finish();
  return candidates;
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

// ---------------------------------------------------------------------------
// The forked child. Only system calls from here to execve or _exit.

[[noreturn]] void child_fail(const ExecPlan& plan, int error,
                             ConfineStage stage = ConfineStage::None) {
  const ChildReport report{error, stage};
  while (::write(plan.error_fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void reset_signals() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) (void)::sigaction(sig, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Every descriptor from 3 up closes at exec; the error pipe stays usable
// until then.
void close_on_exec_from_3(const ExecPlan& plan) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < plan.max_fd; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void run_child(const ExecPlan& plan) {
  if (::setpgid(0, 0) != 0) child_fail(plan, errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(plan, errno);
  if (::getppid() != plan.parent) ::_exit(127);  // the runtime is already gone
  reset_signals();
  if (::dup2(plan.stdin_fd, 0) < 0 || ::dup2(plan.stdout_fd, 1) < 0 ||
      ::dup2(plan.stderr_fd, 2) < 0)
    child_fail(plan, errno);
  close_on_exec_from_3(plan);
  if (plan.confinement != nullptr) {
    close_inherited_descriptors(plan.error_fd, plan.confinement->landlock_ruleset);
    const ConfineStage failed = confine_child(*plan.confinement);
    if (failed != ConfineStage::None) child_fail(plan, errno, failed);
    if (plan.confinement->own_pid_namespace && !start_in_pid_namespace(plan.error_fd))
      child_fail(plan, errno, ConfineStage::PidNamespace);
  }
  // After the confinement, whose mounts may cover the folder.
  if (::chdir(plan.cwd) != 0) child_fail(plan, errno);
  // As execvp: a path that exists but may not be run wins over later misses.
  int error = ENOENT;
  bool denied = false;
  for (char* const* candidate = plan.candidates.pointers.data(); *candidate != nullptr;
       ++candidate) {
    ::execve(*candidate, plan.argv.pointers.data(), plan.envp.pointers.data());
    error = errno;
    if (error == EACCES) denied = true;
    else if (error != ENOENT && error != ENOTDIR && error != ELOOP && error != ENAMETOOLONG) break;
  }
  child_fail(plan, denied && error != ENOEXEC ? EACCES : error);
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

OsResult<ChildHandle> spawn_child(const ChildSpec& spec, ConfineStage* failed_stage) {
  ExecPlan plan;
  plan.candidates = exec_candidates(spec);
  plan.argv.texts.push_back(spec.program);
  plan.argv.texts.insert(plan.argv.texts.end(), spec.args.begin(), spec.args.end());
  plan.argv.finish();
  for (const auto& [name, value] : spec.env) plan.envp.texts.push_back(name + "=" + value);
  plan.envp.finish();
  plan.cwd = spec.cwd.c_str();
  plan.parent = ::getpid();
  plan.max_fd = open_file_limit();
  if (spec.confinement) plan.confinement = &*spec.confinement;

  UniqueFd opened(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!opened.valid()) return std::unexpected(errno);
  auto null_fd = above_std_streams(std::move(opened));
  if (!null_fd) return std::unexpected(null_fd.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  plan.stdin_fd = null_fd->get();
  plan.stdout_fd = out->write.get();
  plan.stderr_fd = err->write.get();
  plan.error_fd = report->write.get();

  pid_t pid = -1;
  int fork_error = 0;
  run_on_spawner_thread([&] {
    pid = ::fork();
    if (pid == 0) run_child(plan);
    if (pid < 0) fork_error = errno;
  });
  if (pid < 0) return std::unexpected(fork_error);

  // Only the child may hold the write ends, or the reads never see the end.
  null_fd->reset();
  out->write.reset();
  err->write.reset();
  report->write.reset();
  if (const ChildReport failed = read_child_report(report->read); failed.error != 0) {
    reap(pid);
    if (failed_stage != nullptr) *failed_stage = failed.stage;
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
  return ChildHandle(pid, std::move(pidfd), std::move(out->read), std::move(err->read));
}

}  // namespace orvex::runtime
