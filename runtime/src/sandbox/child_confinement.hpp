// What a sandboxed child does to itself between fork and exec, in this order:
// it leaves the network (an empty network namespace, entered directly or
// through a user namespace, or else a filter that refuses every socket but
// local ones); inside a namespace it also takes a mount namespace in which
// the folders that hold other programs' sockets and the user's files (/tmp,
// /run, /home, ...) are covered by empty ones, so a socket there cannot be
// reached by its path, and everything but its writable folders is
// read-only, which stops what Landlock does not cover (chmod, utime,
// extended attributes); it drops every
// capability and locks the securebits so that running as root gains nothing
// back, sets no_new_privs, and confines itself with a Landlock ruleset built
// by the parent. Inside a namespace the command also runs in a PID namespace
// of its own, under a small init, with a relay outside that ends as the
// command ended: when the command ends or is killed, every process it left
// behind ends with it, even one that left its process group.
//
// Everything here is prepared before the fork; the child makes only system
// calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"

namespace orvex::runtime {

// The step of the confinement that failed in the child.
enum class ConfineStage : int {
  None = 0,
  NetworkNamespace,
  UserNamespace,
  ReadOnlyMounts,
  PidNamespace,
  Capabilities,
  NoNewPrivs,
  SocketFilter,
  LandlockRestrict,
};

// The stage's name as the error reports it ("unshare(CLONE_NEWNET)", ...).
std::string_view confine_stage_name(ConfineStage stage);

inline constexpr std::size_t kMaxWritableFolders = 4;

struct ChildConfinement {
  enum class Network {
    Open,            // no change
    OwnNamespace,    // unshare(CLONE_NEWNET): needs CAP_SYS_ADMIN
    UserNamespace,   // unshare(CLONE_NEWUSER | CLONE_NEWNET), own ids mapped to themselves
    SocketFilter,    // seccomp: only AF_UNIX sockets, no io_uring
  };
  Network network = Network::Open;
  // Lock the securebits and empty the bounding set first; needs CAP_SETPCAP
  // (root, or inside the new user namespace). Every capability is dropped in
  // any case.
  bool lock_root = false;
  int landlock_ruleset = -1;  // -1: no Landlock
  // With a namespace: the folders covered by empty ones, the folders that
  // stay writable (at most kMaxWritableFolders) and every folder on the way
  // to them, made again where a covered folder hid them.
  std::vector<std::string> hidden_folders;
  std::vector<std::string> writable_folders;
  std::vector<std::string> writable_parents;
  bool own_pid_namespace = false;  // with a namespace only
  std::string uid_map;        // UserNamespace: "uid uid 1"
  std::string gid_map;
};

// In the forked child: applies `confinement`. Returns None, or the failed
// stage with errno set. Async-signal-safe.
ConfineStage confine_child(const ChildConfinement& confinement);

// In the forked child, first thing after its standard streams are set:
// closes every descriptor from 3 up except `error_fd` and `ruleset_fd` (-1:
// none), so a child that never execs (the relay, the init) holds nothing of
// the runtime's or of a child started beside it. Async-signal-safe.
void close_inherited_descriptors(int error_fd, int ruleset_fd);

// In the confined child, last before the exec, when it asked for its own PID
// namespace: forks the namespace's first process, a small init, which forks
// the command's process; only that one returns (true), on to the exec. The
// init reaps orphans and reports the command's status; the calling process
// stays behind as the relay and ends as the command ended. Both keep only
// their standard streams and the pipe between them (the error pipe too is
// closed). False with errno when a fork fails. Async-signal-safe.
bool start_in_pid_namespace();

// spawn_child of `spec` with `confinement` (none: unconfined) applied in the
// forked child: the inherited descriptors closed, confine_child, then the PID
// namespace when asked for. When a step of the confinement failed,
// `failed_stage` (if given) names it.
platform::OsResult<platform::ChildHandle> spawn_confined(
    platform::ChildSpec spec, const std::optional<ChildConfinement>& confinement,
    ConfineStage* failed_stage = nullptr);

}  // namespace orvex::runtime
