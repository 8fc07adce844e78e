// The permission decision of a command: the policy decision of its category
// (defaults overlaid by the workspace policy file), the risk level of its
// command text, the protected-path flags of its paths and the workspace
// grants. "ask" goes to the user through the prompter, raced against the ask
// timeout and the command's cancellation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "permission/permission_channel.hpp"
#include "kit/cancel_token.hpp"
#include "protocol/runtime_error.hpp"
#include "session/session_settings.hpp"

namespace orvex::runtime {

struct PermissionQuery {
  std::vector<std::string> paths;  // display paths
  std::string command_id;
  std::string request_id;
  std::string command_type;
  std::vector<std::string> risk_reasons;
  std::optional<std::string> command_text;
  std::optional<std::string> cwd;
  std::uint32_t path_flags = 0;  // git_dir, env_file, secret_file, runtime_dir bytes
  std::uint8_t risk_level = 1;   // 0 allowlist .. 3 deny_pattern
  protocol::PermissionCategory category = protocol::PermissionCategory::FsRead;
};

struct Decision {
  protocol::PolicyDecision decision = protocol::PolicyDecision::Deny;
  std::optional<std::string> reason;  // "policy", "allowlist", "danger_pattern", "protected_path"
  bool operator==(const Decision&) const = default;
};

struct PermissionGranted {
  bool asked = false;  // true when the user's answer allowed it
};

class PermissionManager {
 public:
  PermissionManager(PermissionDefaults settings, std::shared_ptr<PermissionPrompter> prompter,
                    std::set<protocol::PermissionCategory> workspace_grants)
      : settings_(settings),
        prompter_(std::move(prompter)),
        workspace_grants_(std::move(workspace_grants)) {}

  const PermissionDefaults& settings() const { return settings_; }

  Decision decide(protocol::PermissionCategory category, std::uint32_t path_flags,
                  std::uint8_t risk_level) const;
  bool is_granted(protocol::PermissionCategory category) const {
    return workspace_grants_.contains(category);
  }

  // Blocks while the user is asked.
  protocol::Result<PermissionGranted> check(const PermissionQuery& query, const CancelToken& cancel) const;

 private:
  PermissionDefaults settings_;
  std::shared_ptr<PermissionPrompter> prompter_;
  std::set<protocol::PermissionCategory> workspace_grants_;
};

// Reads the workspace policy file under `root` and builds the manager.
protocol::Result<std::unique_ptr<PermissionManager>> permission_manager_new(
    PermissionDefaults defaults, std::shared_ptr<PermissionPrompter> prompter,
    const std::string& root);

// PERMISSION_DENIED "izin verilmedi: {category}", details {"required", "reason"}.
protocol::RuntimeError permission_denied(protocol::PermissionCategory category, std::string_view reason);

// "allow", "ask", "danger", "deny" by risk level.
std::string_view risk_class_name(std::uint8_t risk_level);

}  // namespace orvex::runtime
