// The table of the twelve command types: name, default timeout, kind and the
// permission category each needs. Read-only static data.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/permission_types.hpp"

namespace orvex::protocol {

enum class CommandKind : std::uint8_t {
  FileRead,
  FileWrite,
  FilePatch,
  FileDelete,
  DirectoryList,
  TerminalRun,
  ProcessStart,
  ProcessStop,
  GitStatus,
  GitDiff,
  GitCommit,
  CodeSearch,
};

struct CommandTypeInfo {
  std::string_view type_name;
  std::uint64_t default_timeout_ms;
  CommandKind command_kind;
  PermissionCategory permission_category;
};

// The row whose name equals `name` byte for byte, or nullptr.
const CommandTypeInfo* command_type_info(std::string_view name);

// The effective timeout: the request's value or the row's default, capped by
// `timeout_cap_ms`, then by 60 s for code.search and 600 s for the others.
std::uint64_t effective_timeout_ms(const CommandTypeInfo& info,
                                   const std::uint64_t* requested_timeout_ms,
                                   std::uint64_t timeout_cap_ms);

}  // namespace orvex::protocol
