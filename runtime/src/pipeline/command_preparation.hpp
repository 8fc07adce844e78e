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

#include "commands/command_support/command_context.hpp"
#include "pipeline/command_params.hpp"
#include "pipeline/dispatcher.hpp"
#include "policy/risk_classifier.hpp"
#include "protocol/command_types.hpp"
#include "protocol/protocol.hpp"

namespace orvex::runtime {

// The paths of the command's row, each resolved for its category; the first
// failure names its parameter in "field".
protocol::Result<RequestPaths> resolve_request_paths(const Dispatcher& dispatcher, const protocol::CommandTypeInfo& info,
                                                     const CommandParams& params);

// The four path flags ORed over all entries: git_dir in the lowest byte, then
// env_file, secret_file, runtime_dir.
std::uint32_t request_path_flags(const RequestPaths& paths);
std::vector<std::string> request_display_paths(const RequestPaths& paths);

// The assessment of terminal.run and process.start lines; none for other
// kinds; PERMISSION_DENIED for a deny-level line.
protocol::Result<std::optional<RiskAssessment>> risk_precheck(const Dispatcher& dispatcher,
                                                              const protocol::CommandTypeInfo& info,
                                                              const CommandParams& params);

// The timeout and the defaults, then the row's own limits; file.write's
// content is decoded into its bytes here.
protocol::Result<CommandLimits> command_limits(const Dispatcher& dispatcher, const protocol::Request& request,
                                               const protocol::CommandTypeInfo& info, CommandParams& params);

}  // namespace orvex::runtime
