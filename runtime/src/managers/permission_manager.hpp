// PermissionManager: the decision settings of a session and the prompter
// through which "ask" decisions reach the user.
#pragma once

#include <memory>
#include <string>

#include "managers/permission_channel.hpp"
#include "runtime_error.hpp"
#include "session_settings.hpp"

namespace orvex::runtime {

class PermissionManager {
 public:
  PermissionManager(PermissionDefaults settings, std::shared_ptr<PermissionPrompter> prompter,
                    std::string root)
      : settings_(settings), prompter_(std::move(prompter)), root_(std::move(root)) {}

  const PermissionDefaults& settings() const { return settings_; }
  PermissionPrompter& prompter() const { return *prompter_; }
  const std::string& root() const { return root_; }

 private:
  PermissionDefaults settings_;
  std::shared_ptr<PermissionPrompter> prompter_;
  std::string root_;
};

Result<std::unique_ptr<PermissionManager>> permission_manager_new(
    PermissionDefaults defaults, std::shared_ptr<PermissionPrompter> prompter, std::string root);

}  // namespace orvex::runtime
