// What the account flows copy out of the state before any request.
#pragma once

#include <optional>
#include <string>

#include "state/app_state.hpp"

namespace orvex::client::cloud {

struct AccountInputs {
  std::string base_url;
  std::optional<std::string> session_token;
  std::optional<std::string> client_id;  // the remembered client to check
};

// The client id in use when set and not empty, else the trimmed remembered
// one when not empty, else none. The caller holds the lock.
std::optional<std::string> remembered_client_id(const AppFields& state);

// Copies the inputs under the state's lock.
AccountInputs account_inputs(AppState& state);

}  // namespace orvex::client::cloud
