// Sign-in, registration, e-mail confirmation and the device registration
// that follows them: the account's UI command bodies. Each copies its inputs
// out of the state, makes its calls without any lock held, and writes its
// results (and the configuration file) back under the save and state locks.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cloud/account_inputs.hpp"
#include "cloud/device_label.hpp"
#include "cloud/service_call.hpp"
#include "config/config_store.hpp"
#include "ports/cloud_flows.hpp"
#include "ports/vault.hpp"
#include "state/app_state.hpp"

namespace orvex::client::cloud {

using LabelSource = std::function<std::optional<std::string>()>;

class AccountService {
 public:
  AccountService(ConfigStore& config, Vault& vault, ServiceLimits limits = {}, LabelSource label = device_label)
      : config_(config), vault_(vault), limits_(limits), label_(std::move(label)) {}

  FlowResult register_account(AppState& state, const std::string& email, const std::string& password);
  FlowResult sign_in(AppState& state, const std::string& email, const std::string& password,
                     const std::string& success_message);
  FlowResult confirm_email_verification_code(AppState& state, const std::string& code);
  FlowResult register_device(AppState& state);

 private:
  FlowResult verification_pending(AppState& state, const std::string& base_url, const std::string& email,
                                  std::string token);
  // Runs the device registration with the session token and stores the id;
  // `finish` writes the command's own fields under the same lock.
  FlowResult register_and_store(AppState& state, const AccountInputs& inputs, const std::string& token,
                                const std::optional<std::string>& label, const std::function<void(AppFields&)>& finish);
  // Takes the save lock, then the state's; writes the configuration the
  // state then holds after `change`, ignoring a failed save.
  void write_back(AppState& state, const std::function<void(AppFields&)>& change);

  ConfigStore& config_;
  Vault& vault_;
  ServiceLimits limits_;
  LabelSource label_;
};

}  // namespace orvex::client::cloud
