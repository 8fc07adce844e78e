// Textual rules for request paths and the flags that mark protected names.
//
// A request path is relative to the workspace root, uses "/" as separator and
// never names anything above the root. Windows forms (drive letters, "\",
// ":" streams, trailing dots or spaces, device names) are refused as well,
// because the agent may send them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

inline constexpr std::size_t kMaxPathBytes = 4096;

// PATH_OUTSIDE_WORKSPACE, not retryable, details {"reason": reason}.
protocol::RuntimeError outside_workspace_error(std::string_view reason, std::string message);

// The names of a request path after "." and ".." are applied; empty for the
// root itself. Pure: the file system is not consulted.
protocol::Result<std::vector<std::string>> validate_relative_path(std::string_view text);

struct PathFlags {
  bool git_dir = false;      // a ".git" component
  bool env_file = false;     // last component ".env" or ".env.*"
  bool secret_file = false;  // a ".ssh" component, or a key-like last name
  bool runtime_dir = false;  // a ".orvex" component (audit log, policy file)

  bool operator==(const PathFlags&) const = default;
  PathFlags& operator|=(const PathFlags& other);
};

PathFlags operator|(PathFlags left, const PathFlags& right);

// One flag per byte: git_dir lowest, then env_file, secret_file, runtime_dir.
// The flags of several paths combine by OR of their words.
std::uint32_t pack_path_flags(const PathFlags& flags);
PathFlags unpack_path_flags(std::uint32_t word);

// Flags of `components`, compared after full Unicode lower-casing.
PathFlags path_flags(const std::vector<std::string>& components);

}  // namespace orvex::runtime
