/*
 * Holds the fixed table of command types, each with its default timeout, kind and permission
 * category. It also derives the timeout a command runs under from that table, the requested value
 * and the caller's cap.
 */
#include "protocol/command_types.hpp"

#include <algorithm>
#include <array>

namespace orvex::protocol {

namespace {

using C = PermissionCategory;
using K = CommandKind;

constexpr std::array<CommandTypeInfo, 12> kTable = {{
    {"file.read", 10000, K::FileRead, C::FsRead},
    {"file.write", 10000, K::FileWrite, C::FsWrite},
    {"file.patch", 10000, K::FilePatch, C::FsWrite},
    {"file.delete", 10000, K::FileDelete, C::FsDelete},
    {"directory.list", 10000, K::DirectoryList, C::FsRead},
    {"terminal.run", 60000, K::TerminalRun, C::Exec},
    {"process.start", 10000, K::ProcessStart, C::Process},
    {"process.stop", 10000, K::ProcessStop, C::Process},
    {"git.status", 30000, K::GitStatus, C::GitRead},
    {"git.diff", 30000, K::GitDiff, C::GitRead},
    {"git.commit", 30000, K::GitCommit, C::GitWrite},
    {"code.search", 10000, K::CodeSearch, C::FsRead},
}};

constexpr std::uint64_t kSearchTimeoutCapMs = 60000;
constexpr std::uint64_t kCommandTimeoutCapMs = 600000;

}  // namespace

// Linear search by exact name; an unknown type gives nullptr, which the caller must check before
// use.
const CommandTypeInfo* command_type_info(std::string_view name) {
  for (const CommandTypeInfo& row : kTable) {
    if (row.type_name == name) return &row;
  }
  return nullptr;
}

std::uint64_t effective_timeout_ms(const CommandTypeInfo& info,
                                   const std::uint64_t* requested_timeout_ms,
                                   std::uint64_t timeout_cap_ms) {
  // Example: file.read with nothing requested and a cap of 30000 gives min(10000, 30000, 600000) =
  // 10000; code.search asking 120000 under a cap of 600000 is held to 60000 by its kind cap.
  std::uint64_t timeout = requested_timeout_ms ? *requested_timeout_ms : info.default_timeout_ms;
  timeout = std::min(timeout, timeout_cap_ms);
  const std::uint64_t kind_cap =
      info.command_kind == CommandKind::CodeSearch ? kSearchTimeoutCapMs : kCommandTimeoutCapMs;
  return std::min(timeout, kind_cap);
}

}  // namespace orvex::protocol
