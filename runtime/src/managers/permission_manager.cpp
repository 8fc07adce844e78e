/*
 * Builds a PermissionManager that takes ownership of the prompter and root; this factory never
 * returns an error.
 */
#include "managers/permission_manager.hpp"

namespace orvex::runtime {

Result<std::unique_ptr<PermissionManager>> permission_manager_new(
    PermissionDefaults defaults, std::shared_ptr<PermissionPrompter> prompter, std::string root) {
  return std::make_unique<PermissionManager>(defaults, std::move(prompter), std::move(root));
}

}  // namespace orvex::runtime
