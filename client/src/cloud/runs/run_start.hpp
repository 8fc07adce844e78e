// Starting an agent run: the task text, the connection and the workspace are
// checked, the workspace is registered with the service the first time a
// run starts in it, the run is created and the run view reset to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/service_call.hpp"
#include "ports/cloud_flows.hpp"
#include "state/app_state.hpp"

namespace orvex::client::cloud {

// The start action of a mode: none, blank or "agent" gives "agent_task",
// "ask" gives "ask_task" (exact, after trimming); anything else fails with
// "invalid interaction mode: {}".
std::expected<std::string, std::string> start_action_of_mode(const std::optional<std::string>& mode);

// The folder's last name as UTF-8 (ill-formed bytes replaced), or
// "local-workspace" when the path has none.
std::string workspace_display_name(std::string_view path);

// On success the run view shows the new run and the message "run queued {}".
// The phase and the health flag are not written: a disconnect while the
// requests were out stands.
FlowResult start_run_core(AppState& state, const std::string& message, const std::optional<std::string>& start_action,
                          const ServiceLimits& limits);

FlowResult start_agent_task(AppState& state, const std::string& message, const std::optional<std::string>& mode,
                            const ServiceLimits& limits);

}  // namespace orvex::client::cloud
