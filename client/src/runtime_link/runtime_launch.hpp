// Starting an `orvex-runtime` child: its headless command line, the spawn
// through the platform's child layer (own process group, killed with the
// client, nothing inherited), and the ready probe's request.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "ports/runtime_link.hpp"
#include "protocol/json.hpp"
#include "runtime_link/sandbox_choice.hpp"

namespace orvex::client::runtime_link {

struct LaunchSpec;

// "--headless", "--workspace", W, "--permission", "bridge"|"deny",
// "--sandbox", "os"|"software", "--shutdown-on-eof".
std::vector<std::string> runtime_arguments(const std::string& workspace, bool bridge_permission, SandboxMode sandbox);

// Makes the workspace folder (and its parents) and starts the child with
// three pipes, the client's environment and working folder.
std::expected<orvex::platform::ChildHandle, RuntimeChildError> spawn_runtime(const LaunchSpec& spec, SandboxMode sandbox);

// The probe's directory.list request of ".".
protocol::Json ready_probe_request(const std::string& command_id, const std::string& request_id);

}  // namespace orvex::client::runtime_link
