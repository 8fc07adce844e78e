// Landlock from user space: the system calls and the constants of every ABI
// this build knows. Debian 12's kernel headers stop at ABI 2, so the newer
// values are defined here; the kernel is always asked which ABI it has and
// only what that ABI knows is handed to it.
#pragma once

#include <cstdint>

namespace orvex::runtime::landlock {

// Access rights on files and folders (ABI 1 unless noted).
inline constexpr std::uint64_t kExecute = 1ULL << 0;
inline constexpr std::uint64_t kWriteFile = 1ULL << 1;
inline constexpr std::uint64_t kReadFile = 1ULL << 2;
inline constexpr std::uint64_t kReadDir = 1ULL << 3;
inline constexpr std::uint64_t kRemoveDir = 1ULL << 4;
inline constexpr std::uint64_t kRemoveFile = 1ULL << 5;
inline constexpr std::uint64_t kMakeChar = 1ULL << 6;
inline constexpr std::uint64_t kMakeDir = 1ULL << 7;
inline constexpr std::uint64_t kMakeReg = 1ULL << 8;
inline constexpr std::uint64_t kMakeSock = 1ULL << 9;
inline constexpr std::uint64_t kMakeFifo = 1ULL << 10;
inline constexpr std::uint64_t kMakeBlock = 1ULL << 11;
inline constexpr std::uint64_t kMakeSym = 1ULL << 12;
inline constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
inline constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
inline constexpr std::uint64_t kIoctlDev = 1ULL << 15;  // ABI 5

// Rights a rule on a single file may carry.
inline constexpr std::uint64_t kFileRights =
    kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

// TCP rights (ABI 4).
inline constexpr std::uint64_t kNetBindTcp = 1ULL << 0;
inline constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;

// Scopes (ABI 6): abstract unix sockets and signals of other domains.
inline constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
inline constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// Every file right the kernel of `abi` knows.
std::uint64_t handled_fs_rights(int abi);

// The kernel's Landlock ABI version; 0 when Landlock is missing or disabled.
int abi_version();

// landlock_create_ruleset for the rights and scopes given (0: not handled);
// the descriptor is close-on-exec. -1 with errno on failure.
int create_ruleset(std::uint64_t fs_rights, std::uint64_t net_rights, std::uint64_t scopes);

// Allows `rights` beneath the object open at `parent_fd` (an O_PATH
// descriptor). -1 with errno on failure.
int add_path_rule(int ruleset_fd, int parent_fd, std::uint64_t rights);

// Confines the calling thread (the forked child) to the ruleset; no_new_privs
// must be set first. -1 with errno on failure. Async-signal-safe.
int restrict_self(int ruleset_fd);

}  // namespace orvex::runtime::landlock
