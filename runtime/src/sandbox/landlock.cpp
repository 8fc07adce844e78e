#include "sandbox/landlock.hpp"

#include "platform/landlock_abi.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvex::runtime::landlock {

namespace {

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif

constexpr int kRulePathBeneath = 1;

// The newest form of the ruleset attribute; the kernel is told how much of it
// to read, so an older kernel sees only the fields it knows.
struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // ABI 4
  std::uint64_t scoped;              // ABI 6
};

struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

}  // namespace

std::uint64_t handled_fs_rights(int abi) {
  if (abi <= 0) return 0;
  std::uint64_t rights = (kMakeSym << 1) - 1;  // ABI 1: bits 0 to 12
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

int abi_version() { return platform::landlock_abi_version(); }

int create_ruleset(std::uint64_t fs_rights, std::uint64_t net_rights, std::uint64_t scopes) {
  RulesetAttr attr{fs_rights, net_rights, scopes};
  std::size_t size = offsetof(RulesetAttr, handled_access_net);
  if (scopes != 0) size = sizeof attr;
  else if (net_rights != 0) size = offsetof(RulesetAttr, scoped);
  return static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
}

int add_path_rule(int ruleset_fd, int parent_fd, std::uint64_t rights) {
  PathBeneathAttr attr{rights, parent_fd};
  return static_cast<int>(
      ::syscall(SYS_landlock_add_rule, ruleset_fd, kRulePathBeneath, &attr, 0));
}

int restrict_self(int ruleset_fd) {
  return static_cast<int>(::syscall(SYS_landlock_restrict_self, ruleset_fd, 0));
}

}  // namespace orvex::runtime::landlock
