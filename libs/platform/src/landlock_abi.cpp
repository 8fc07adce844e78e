/*
 * Asks the kernel for its supported Landlock ABI version, folding any failure of the query, such
 * as an unknown system call, into 0.
 */
#include "platform/landlock_abi.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace orvex::platform {
namespace {

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
#endif
// With a null attribute and size 0, this flag requests the version instead of creating a ruleset.
constexpr unsigned kCreateRulesetVersion = 1U << 0;

}  // namespace

int landlock_abi_version() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

}  // namespace orvex::platform
