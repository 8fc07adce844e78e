// Command preparation: between registering a command and running it, its
// paths are resolved inside the workspace, a deny-level command line is
// refused before anybody is asked, and (after the permission checks) its
// effective limits are computed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/command_types.hpp"
#include "pipeline/dispatcher.hpp"
#include "commands/search/search_limits.hpp"
#include "policy/risk_classifier.hpp"
#include "protocol/protocol.hpp"
#include "workspace/resolve_path.hpp"

namespace orvex::runtime {

struct RequestPath {
  ResolvedPath resolved;
  std::string name;  // "path", "path_read", "cwd" or "paths"
};

using RequestPaths = std::vector<RequestPath>;

struct CommandLimits {
  SearchLimits search;
  std::uint64_t read_max_bytes = 0;
  std::uint64_t output_max_bytes = 0;
  std::uint64_t content_max_bytes = 0;
  std::uint64_t max_entries = 0;
  std::uint64_t max_depth = 0;
  std::chrono::milliseconds timeout{0};
};

protocol::Result<RequestPaths> resolve_request_paths(const Dispatcher& dispatcher, const protocol::Request& request,
                                           const protocol::CommandTypeInfo& info);

// The four path flags ORed over all entries: git_dir in the lowest byte, then
// env_file, secret_file, runtime_dir.
std::uint32_t request_path_flags(const RequestPaths& paths);
const RequestPath* find_request_path(const RequestPaths& paths, std::string_view name);
std::vector<std::string> request_display_paths(const RequestPaths& paths);
std::vector<const RequestPath*> request_paths_named(const RequestPaths& paths, std::string_view name);

// The assessment of terminal.run and process.start lines; none for other
// kinds; PERMISSION_DENIED for a deny-level line.
protocol::Result<std::optional<RiskAssessment>> risk_precheck(const Dispatcher& dispatcher,
                                                    const protocol::Request& request,
                                                    const protocol::CommandTypeInfo& info);

protocol::Result<CommandLimits> command_limits(const Dispatcher& dispatcher, const protocol::Request& request,
                                     const protocol::CommandTypeInfo& info);

}  // namespace orvex::runtime
