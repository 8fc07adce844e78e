#include "sandbox/child_confinement.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/securebits.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "sandbox/landlock.hpp"

namespace orvex::runtime {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the socket filter knows x86-64 and arm64 only"
#endif

#if defined(__x86_64__)
constexpr std::uint32_t kX32SyscallBit = 0x40000000U;
#else
constexpr std::uint32_t kX32SyscallBit = 0xFFFFFFFFU;  // no such numbers
#endif

#ifndef SYS_io_uring_setup
constexpr long SYS_io_uring_setup = 425;
#endif

// Writes all of `text` to the file `path`; false with errno on failure.
bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t wrote = ::write(fd, text.data(), text.size());
  const int error = errno;
  ::close(fd);
  errno = error;
  return wrote == static_cast<ssize_t>(text.size());
}

bool enter_user_namespace(const ChildConfinement& confinement) {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  return write_file("/proc/self/setgroups", "deny") &&
         write_file("/proc/self/uid_map", confinement.uid_map) &&
         write_file("/proc/self/gid_map", confinement.gid_map);
}

// Root keeps no power: the securebits make uid 0 and set-user-id programs
// grant no capability and are locked, the bounding set is emptied.
bool lock_root() {
  constexpr unsigned long kBits =
      SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
      SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE |
      SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
  if (::prctl(PR_SET_SECUREBITS, kBits, 0, 0, 0) != 0) return false;
  for (unsigned long cap = 0;; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0) continue;
    if (errno == EINVAL) break;  // past the last capability the kernel knows
    return false;
  }
  return true;
}

bool drop_capabilities() {
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, data) == 0;
}

// socket() is allowed for AF_UNIX only; io_uring, which could open sockets
// behind the filter's back, is refused, and so are the x32 numbers of every
// call, which share the x86-64 architecture value but not the numbers.
bool install_socket_filter() {
  constexpr std::uint32_t kErrno = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kErrno),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kErrno),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, kErrno),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

// "/proc/self/fd/N" into `out` (at least 32 bytes), without allocating.
void fd_link(int fd, char* out) {
  constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  std::memcpy(out, kPrefix, sizeof kPrefix - 1);
  char* at = out + sizeof kPrefix - 1;
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

bool set_read_only(const char* path, bool read_only) {
  mount_attr attr{};
  (read_only ? attr.attr_set : attr.attr_clr) = MOUNT_ATTR_RDONLY;
  return ::syscall(SYS_mount_setattr, AT_FDCWD, path, AT_RECURSIVE, &attr, sizeof attr) == 0;
}

// A private mount namespace: the hidden folders covered by empty ones, the
// writable folders bound back where they were, everything read-only but them.
bool make_private_view(const ChildConfinement& confinement) {
  const std::size_t writable = confinement.writable_folders.size();
  if (writable > kMaxWritableFolders) {
    errno = E2BIG;
    return false;
  }
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  int fds[kMaxWritableFolders];
  for (std::size_t i = 0; i < writable; ++i) {
    fds[i] = ::open(confinement.writable_folders[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fds[i] < 0) return false;
  }
  for (const std::string& folder : confinement.hidden_folders) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      return false;
  }
  for (const std::string& parent : confinement.writable_parents) {
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  for (std::size_t i = 0; i < writable; ++i) {
    char source[32];
    fd_link(fds[i], source);
    const char* target = confinement.writable_folders[i].c_str();
    if (::mount(source, target, nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    ::close(fds[i]);
  }
  if (!set_read_only("/", true)) return false;
  for (const std::string& folder : confinement.writable_folders) {
    if (!set_read_only(folder.c_str(), false)) return false;
  }
  return true;
}

ConfineStage leave_network(const ChildConfinement& confinement) {
  switch (confinement.network) {
    case ChildConfinement::Network::OwnNamespace:
      if (::unshare(CLONE_NEWNET) != 0) return ConfineStage::NetworkNamespace;
      break;
    case ChildConfinement::Network::UserNamespace:
      if (!enter_user_namespace(confinement)) return ConfineStage::UserNamespace;
      break;
    default: return ConfineStage::None;
  }
  if (!make_private_view(confinement)) return ConfineStage::ReadOnlyMounts;
  if (confinement.own_pid_namespace && ::unshare(CLONE_NEWPID) != 0)
    return ConfineStage::PidNamespace;
  return ConfineStage::None;
}

// Closes the descriptors from `from` to `to`, both included.
void close_span(unsigned from, unsigned to) {
  if (from > to) return;
  if (::close_range(from, to, 0) == 0) return;
  // Without close_range (before Linux 5.9): one close per number below the
  // descriptor limit.
  rlimit limit{};
  unsigned last = to;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur - 1 < last)
    last = static_cast<unsigned>(limit.rlim_cur - 1);
  for (unsigned fd = from; fd <= last; ++fd) (void)::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up but `first` and `second` (-1: none).
void keep_only(int first, int second) {
  const int low = first < second ? first : second;
  const int high = first < second ? second : first;
  unsigned next = 3;
  for (const int keep : {low, high}) {
    if (keep < static_cast<int>(next)) continue;
    close_span(next, static_cast<unsigned>(keep) - 1);
    next = static_cast<unsigned>(keep) + 1;
  }
  close_span(next, ~0U);
}

// Ends the calling process as `status` says the command ended: with its exit
// code, or by its signal.
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  const rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);
  (void)::kill(::getpid(), signal);  // every signal is at its default here
  ::_exit(128 + signal);
}

// Waits for `pid`, reaping every other child on the way (the namespace's
// orphans); its status, or a plain failure when the wait fails.
int wait_reaping(pid_t pid) {
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return 127 << 8;
  }
}

// The namespace's first process: starts the command, reaps orphans, hands
// the command's status to the relay and ends, which ends the namespace.
[[noreturn]] void run_init(pid_t command, int status_fd) {
  const int status = wait_reaping(command);
  while (::write(status_fd, &status, sizeof status) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

}  // namespace

std::string_view confine_stage_name(ConfineStage stage) {
  switch (stage) {
    case ConfineStage::None: return "";
    case ConfineStage::NetworkNamespace: return "unshare(CLONE_NEWNET)";
    case ConfineStage::UserNamespace: return "unshare(CLONE_NEWUSER)";
    case ConfineStage::ReadOnlyMounts: return "mount_setattr(MOUNT_ATTR_RDONLY)";
    case ConfineStage::PidNamespace: return "unshare(CLONE_NEWPID)";
    case ConfineStage::Capabilities: return "capset";
    case ConfineStage::NoNewPrivs: return "prctl(PR_SET_NO_NEW_PRIVS)";
    case ConfineStage::SocketFilter: return "seccomp(socket)";
    case ConfineStage::LandlockRestrict: return "landlock_restrict_self";
  }
  return "";
}

ConfineStage confine_child(const ChildConfinement& confinement) {
  if (const ConfineStage failed = leave_network(confinement); failed != ConfineStage::None)
    return failed;
  if (confinement.lock_root && !lock_root()) return ConfineStage::Capabilities;
  if (!drop_capabilities()) return ConfineStage::Capabilities;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return ConfineStage::NoNewPrivs;
  if (confinement.network == ChildConfinement::Network::SocketFilter && !install_socket_filter())
    return ConfineStage::SocketFilter;
  if (confinement.landlock_ruleset >= 0 &&
      landlock::restrict_self(confinement.landlock_ruleset) != 0)
    return ConfineStage::LandlockRestrict;
  return ConfineStage::None;
}

void close_inherited_descriptors(int error_fd, int ruleset_fd) { keep_only(error_fd, ruleset_fd); }

bool start_in_pid_namespace() {
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return false;
  const pid_t init = ::fork();
  if (init < 0) return false;
  if (init == 0) {
    ::close(status_pipe[0]);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    const pid_t command = ::fork();
    if (command < 0) return false;
    if (command == 0) return true;  // on to the exec
    keep_only(status_pipe[1], -1);  // only the command reports its exec
    run_init(command, status_pipe[1]);
  }
  // The relay, outside the namespace: it alone can end by the command's
  // signal (a namespace's first process cannot signal itself).
  keep_only(status_pipe[0], -1);
  int status = 0;
  ssize_t got = -1;
  while ((got = ::read(status_pipe[0], &status, sizeof status)) < 0 && errno == EINTR) {
  }
  int init_status = 0;
  while (::waitpid(init, &init_status, 0) < 0 && errno == EINTR) {
  }
  end_as(got == static_cast<ssize_t>(sizeof status) ? status : init_status);
}

namespace {

// In the forked child; async-signal-safe.
int apply_confinement(const void* context, int error_fd) {
  const auto& confinement = *static_cast<const ChildConfinement*>(context);
  close_inherited_descriptors(error_fd, confinement.landlock_ruleset);
  const ConfineStage failed = confine_child(confinement);
  if (failed != ConfineStage::None) return static_cast<int>(failed);
  if (confinement.own_pid_namespace && !start_in_pid_namespace())
    return static_cast<int>(ConfineStage::PidNamespace);
  return 0;
}

}  // namespace

platform::OsResult<platform::ChildHandle> spawn_confined(
    platform::ChildSpec spec, const std::optional<ChildConfinement>& confinement,
    ConfineStage* failed_stage) {
  if (confinement) spec.confine = {apply_confinement, &*confinement};
  int step = 0;
  auto child = platform::spawn_child(spec, &step);
  if (!child && step != 0 && failed_stage != nullptr) *failed_stage = static_cast<ConfineStage>(step);
  return child;
}

}  // namespace orvex::runtime
